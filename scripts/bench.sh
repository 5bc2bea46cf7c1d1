#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: all of them, or those named
# on the command line (geometry_bench, mesh_bench, node_file_bench, snipwell_bench, vaultlink_bench, river_bench).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BENCH=ON -DBRINDLE_TESTS=OFF
cmake --build build-bench -j "$(nproc)"

names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
    names=(geometry_bench mesh_bench node_file_bench snipwell_bench vaultlink_bench river_bench)
fi
for name in "${names[@]}"; do
    echo "== $name"
    "build-bench/bench/$name"
done
