#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs all tests twice:
# once in an optimised build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

# The time of each step, printed at the end.
times=""
step_start=$SECONDS
step_done() {
    times="$times${times:+, }$1 $((SECONDS - step_start)) s"
    step_start=$SECONDS
}

bash scripts/setup.sh
jobs=$(nproc)
step_done setup

# At the end, whatever the outcome: the tests each build skipped, and why, and the times.
finish() {
    echo
    echo "Tests skipped in the optimised build:"
    bash scripts/skipped-tests.sh build
    echo "Tests skipped under the sanitizers:"
    bash scripts/skipped-tests.sh build-asan
    echo "Times: $times"
}
trap finish EXIT

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
step_done "optimised build"
ctest --test-dir build --output-on-failure -j "$jobs"
step_done "optimised tests"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
step_done "sanitizer build"
# A new sanitizer build has no test times of its own yet; the optimised
# build's tell ctest which test programs to start first (the longest), so
# that the longest does not start last.
costs=Testing/Temporary/CTestCostData.txt
if [ ! -f "build-asan/$costs" ] && [ -f "build/$costs" ]; then
    mkdir -p "build-asan/$(dirname "$costs")"
    cp "build/$costs" "build-asan/$costs"
fi
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
step_done "sanitizer tests"
