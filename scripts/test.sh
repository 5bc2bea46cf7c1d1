#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs all tests twice:
# once in an optimised build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

# At the end, whatever the outcome: the tests each build skipped, and why.
skipped() {
    echo
    echo "Tests skipped in the optimised build:"
    bash scripts/skipped-tests.sh build
    echo "Tests skipped under the sanitizers:"
    bash scripts/skipped-tests.sh build-asan
}
trap skipped EXIT

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
