#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: all of them (every program
# bench/<name>.cpp), or those named on the command line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BENCH=ON -DBRINDLE_TESTS=OFF
cmake --build build-bench -j "$(nproc)"

names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
    for src in bench/*.cpp; do
        names+=("$(basename "$src" .cpp)")
    done
fi
for name in "${names[@]}"; do
    echo "== $name"
    "build-bench/bench/$name"
done
