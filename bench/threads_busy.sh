#!/usr/bin/env bash
# Whole builds by the brindle program on all threads against one thread, on
# a quiet machine and with every core busy (one busy loop per core, started
# by this script and ended by it): the example town and a district town of
# 1 x 1 km (towngen --size district), optionally the city town with both
# triangulators on 1, 2 and all threads. Runs of the settings compared take
# turns, round after round (the first setting alternates); the medians of
# the rounds are printed with their ratio. The example and the district
# town are built with their own triangulator (the cm2 layer, the default).
#
#   bash bench/threads_busy.sh [--rounds N] [--quiet-only | --busy-only] [--city]
#
# Builds brindle and towngen in Release into build-bench/ (towns are kept in
# build-bench/threads_busy/).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=7
modes=(quiet busy)
city=0
while [ $# -gt 0 ]; do
    case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --quiet-only) modes=(quiet); shift ;;
    --busy-only) modes=(busy); shift ;;
    --city) city=1; shift ;;
    *) echo "unknown option $1" >&2; exit 1 ;;
    esac
done

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BENCH=ON -DBRINDLE_TESTS=OFF > /dev/null
cmake --build build-bench -j 4 --target brindle towngen > /dev/null
brindle="$PWD/build-bench/brindle"
work="$PWD/build-bench/threads_busy"
mkdir -p "$work"
cores=$(nproc)

# A town folder with its control file set to the given triangulator (empty:
# the town's own, the default path), no geodatabase export.
prepare() { # name source triangulator
    local folder="$work/$1"
    if [ ! -d "$folder" ]; then
        if [ "$2" = example ]; then
            cp -r examples/town "$folder"
        else
            build-bench/towngen --out "$folder" --size "$2" > /dev/null
        fi
    fi
    if [ -n "$3" ]; then
        sed -i "s#<triangulator>[^<]*</triangulator>#<triangulator>$3</triangulator>#" "$folder/control.xml"
    fi
    sed -i "s#<geodatabase_export>[^<]*</geodatabase_export>#<geodatabase_export>0</geodatabase_export>#" \
        "$folder/control.xml"
    echo "$folder"
}

# Seconds of one build of the town in folder on the given threads ("all":
# OMP_NUM_THREADS unset).
build_once() { # folder threads
    local start end
    start=$(date +%s.%N)
    if [ "$2" = all ]; then
        (cd "$1" && env -u OMP_NUM_THREADS "$brindle" control.xml town > /dev/null 2>&1)
    else
        (cd "$1" && OMP_NUM_THREADS="$2" "$brindle" control.xml town > /dev/null 2>&1)
    fi
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

busy_pids=()
start_busy() {
    for _ in $(seq "$cores"); do
        bash -c 'while :; do :; done' &
        busy_pids+=($!)
    done
}
stop_busy() {
    for pid in "${busy_pids[@]}"; do
        kill "$pid" 2> /dev/null || true
    done
    for pid in "${busy_pids[@]}"; do
        wait "$pid" 2> /dev/null || true
    done
    busy_pids=()
}
trap stop_busy EXIT

# Medians of the settings (thread counts) on one town, rounds interleaved.
compare() { # label folder settings...
    local label="$1" folder="$2"
    shift 2
    local settings=("$@")
    declare -A times
    for ((r = 0; r < rounds; r++)); do
        local order=("${settings[@]}")
        if ((r % 2 == 1)); then
            order=()
            for ((k = ${#settings[@]} - 1; k >= 0; k--)); do order+=("${settings[$k]}"); done
        fi
        for s in "${order[@]}"; do
            times[$s]+="$(build_once "$folder" "$s") "
        done
    done
    local base="" line="$label:"
    for s in "${settings[@]}"; do
        local m
        m=$(echo "${times[$s]}" | tr ' ' '\n' | grep . | median)
        [ -z "$base" ] && base=$m
        line+="  threads=$s median ${m} s (x$(echo "scale=2; $m / $base" | bc))"
    done
    echo "$line"
}

example=$(prepare example example "")
district=$(prepare district district "")
echo "cores $cores, $rounds rounds, medians; ratios against the first setting"
for mode in "${modes[@]}"; do
    [ "$mode" = busy ] && start_busy
    compare "$mode example" "$example" 1 all
    compare "$mode district of 1 km2" "$district" 1 all
    [ "$mode" = busy ] && stop_busy
done
if [ "$city" = 1 ]; then
    for path in 1 2; do
        city=$(prepare "city$path" city "$path")
        compare "city, triangulator $path" "$city" 1 2 all
    done
fi
