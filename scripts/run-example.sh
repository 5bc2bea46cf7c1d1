#!/usr/bin/env bash
# Installs what the build needs, builds and installs Brindle, Snipwell and
# Vaultlink (Release, into out/), clips the bundled example town's elevation
# points to its model boundary with Snipwell and runs Brindle on the clipped
# points. Shows the programs' own output and exit codes, then says plainly how
# far the build got. Exits 0 only when the model was built and its files,
# geodatabases included, are there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
cmake --install build-release --prefix "$root/out" >/dev/null

example=town
work=out/$example
model_dir=$work/$example.model

# Work on a copy, so that nothing is written inside examples/.
rm -rf "$work"
cp -r "examples/$example" "$work"

echo
echo "\$ cd $work && ../bin/snipwell ./dgm dgm_clipped $example.def/boundary.xml"
set +e
(cd "$work" && ../bin/snipwell ./dgm dgm_clipped "$example.def/boundary.xml")
src=$?
set -e
echo "Snipwell exit code: $src"
if [ "$src" -ne 0 ] || [ ! -f "$work/dgm_clipped/total_node_count.txt" ]; then
    echo "RESULT: Snipwell failed on the example; see its output above."
    exit 1
fi
echo "Snipwell kept $(cat "$work/dgm_clipped/total_node_count.txt") of $(cat "$work/dgm/total_node_count.txt")" \
     "elevation points (those inside or on the model boundary) in $work/dgm_clipped:" \
     "$(ls "$work/dgm_clipped" | tr '\n' ' ')"

# Brindle reads the clipped points: the copy's control file is pointed at them.
sed -i 's|<elevation_data_directory>dgm</elevation_data_directory>|<elevation_data_directory>dgm_clipped</elevation_data_directory>|' \
    "$work/control.xml"
if ! grep -q "<elevation_data_directory>dgm_clipped</elevation_data_directory>" "$work/control.xml"; then
    echo "RESULT: could not point the example's control file at the clipped points."
    exit 1
fi
echo "($work/control.xml now names dgm_clipped as its elevation data directory.)"

control=$work/control.xml
output=$example               # the model directory becomes out/town/town.model
notes=$(mktemp)
trap 'rm -f "$notes"' EXIT

echo
echo "\$ out/bin/brindle $control $output"
echo "--- Brindle's log (standard output) ---"
set +e
out/bin/brindle "$control" "$output" 2>"$notes"
rc=$?
set -e
echo "--- messages to the host (standard error, console mode) ---"
sed 's/^/    /' "$notes"
echo "---"
echo "Brindle exit code: $rc"
echo "Model directory $model_dir holds:"
ls -1 "$model_dir" 2>/dev/null | sed 's/^/    /' || echo "    (nothing: it was not created)"
echo

first_error=$(grep -m 1 '^Error: ' "$notes" | sed 's/^Error: //' || true)
warnings=$(grep -c '^Warning: ' "$notes" || true)
if [ "$warnings" -gt 0 ]; then
    echo "Note: Brindle sent $warnings warning(s) to the host; they are listed above."
fi

missing=""
for f in config.xml city.xml table.xml polyg.xml boundary.xy HYDROMODEL.DAT SEWER-SURF_NODES.dat \
         SURF-SEWER_NODES.dat X.dat Ztriang.dat TRIMOD1.dat TRIMOD2.dat decim.dat TRIBOUNDARY.dat \
         kalvor.dat control_sections.dat mesh.ply; do
    [ -f "$model_dir/$f" ] || missing="$missing $f"
done
for g in Model2D.gdb Result2D.gdb; do
    [ -d "$model_dir/$g" ] || missing="$missing $g"
done

if [ "$rc" -eq 0 ]; then
    if [ -z "$missing" ] && grep -q "Model generation ready." "$notes"; then
        echo "RESULT: Brindle built the model of the example town into $model_dir."
        exit 0
    fi
    echo "RESULT: Brindle ended with exit code 0, but the model is not complete:"
    [ -n "$missing" ] && echo "        missing in $model_dir:$missing"
    grep -q "Model generation ready." "$notes" || echo "        Brindle did not report \"Model generation ready.\""
    echo "        This is a failure."
    exit 1
fi

echo "RESULT: no model was built: Brindle failed (exit code $rc): ${first_error:-no error message}."
echo "See its output above."
exit 1
