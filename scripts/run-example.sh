#!/usr/bin/env bash
# Installs what the build needs, builds Brindle (Release) and runs it on the
# bundled example. Shows Brindle's own output and exit code, then says plainly
# what was and was not built. Exits 0 only when Brindle behaved as this version
# is expected to.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target brindle

control=examples/square/control.xml
mkdir -p out
output="$root/out/square"     # the model directory becomes out/square.model
log=$(mktemp)
notes=$(mktemp)
trap 'rm -f "$log" "$notes"' EXIT

echo
echo "\$ build-release/brindle $control $output"
echo "--- Brindle's log (standard output) ---"
set +e
build-release/brindle "$control" "$output" 2>"$notes" | tee "$log"
rc=${PIPESTATUS[0]}
set -e
echo "--- messages to the host (standard error, console mode) ---"
sed 's/^/    /' "$notes"
echo "---"
echo "Brindle exit code: $rc"
echo "Model directory out/square.model holds:"
ls -1 out/square.model 2>/dev/null | sed 's/^/    /' || echo "    (nothing: it was not created)"
echo

if [ "$rc" -eq 0 ]; then
    echo "RESULT: Brindle built the model into out/square.model."
    exit 0
fi
if grep -q "the 2D surface model build is not available in this version" "$log"; then
    echo "RESULT: no model was built. Brindle read and checked the control file, created the"
    echo "model directory with config.xml and copies of the inputs, and then stopped: the 2D"
    echo "surface model build (mesh, elevations, sewer coupling, model files) is not available"
    echo "in this version. This is the expected outcome for now."
    exit 0
fi
echo "RESULT: Brindle failed in an unexpected way (exit code $rc); see its output above."
exit 1
