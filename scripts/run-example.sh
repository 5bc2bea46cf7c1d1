#!/usr/bin/env bash
# Installs what the build needs, builds and installs Brindle, Snipwell and
# Vaultlink (Release, into out/), clips the bundled example's elevation points
# with Snipwell and runs Brindle on the example. Shows the programs' own output
# and exit codes, then says plainly what was and was not built. Exits 0 only
# when the programs behaved as this version is expected to.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
cmake --install build-release --prefix "$root/out" >/dev/null

# Work on a copy, so that nothing is written inside examples/.
rm -rf out/square
cp -r examples/square out/square

echo
echo "\$ cd out/square && ../bin/snipwell ./dgm dgm_clipped square.def/areas.xml"
set +e
(cd out/square && ../bin/snipwell ./dgm dgm_clipped square.def/areas.xml)
src=$?
set -e
echo "Snipwell exit code: $src"
if [ "$src" -ne 0 ]; then
    echo "RESULT: Snipwell failed on the example; see its output above."
    exit 1
fi
echo "out/square/dgm_clipped holds: $(ls out/square/dgm_clipped | tr '\n' ' ')(total $(cat out/square/dgm_clipped/total_node_count.txt) points)"

control=out/square/control.xml
output=square                 # the model directory becomes out/square/square.model
log=$(mktemp)
notes=$(mktemp)
trap 'rm -f "$log" "$notes"' EXIT

echo
echo "\$ out/bin/brindle $control $output"
echo "--- Brindle's log (standard output) ---"
set +e
out/bin/brindle "$control" "$output" 2>"$notes" | tee "$log"
rc=${PIPESTATUS[0]}
set -e
echo "--- messages to the host (standard error, console mode) ---"
sed 's/^/    /' "$notes"
echo "---"
echo "Brindle exit code: $rc"
echo "Model directory out/square/square.model holds:"
ls -1 out/square/square.model 2>/dev/null | sed 's/^/    /' || echo "    (nothing: it was not created)"
echo

if [ "$rc" -eq 0 ]; then
    echo "RESULT: Brindle built the model into out/square/square.model."
    exit 0
fi
stage=$(grep -o "the [A-Za-z0-9 ]* stage is not available in this version" "$log" | head -1 || true)
if [ -n "$stage" ]; then
    echo "RESULT: no model was built. Brindle read and checked the control file, created the"
    echo "model directory, and built the model as far as this version goes; then it stopped:"
    echo "    $stage"
    echo "This is the expected outcome for now."
    exit 0
fi
echo "RESULT: Brindle failed in an unexpected way (exit code $rc); see its output above."
exit 1
