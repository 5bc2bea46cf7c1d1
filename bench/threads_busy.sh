#!/usr/bin/env bash
# Whole builds by the brindle program on all threads against one thread, on
# a quiet machine and with every core busy (one busy loop per core, started
# by this script and ended by it): the example town and a district town of
# 1 x 1 km (towngen --size district), optionally the city town with both
# triangulators on 1, 2 and all threads. Runs of the settings compared take
# turns, round after round (the first setting alternates); the medians of
# the rounds are printed with their ratio. The example and the district
# town are built with their own triangulator (the cm2 layer, the default).
# --quota adds runs inside a CPU quota of one CPU (a cgroup made by this
# script and removed by it; needs a writable cgroup hierarchy with the cpu
# controller). --vs runs another brindle program (e.g. a build of an earlier
# version) in the same rounds, each setting after this one's; its medians
# are printed below, with their ratio to this program's.
#
#   bash bench/threads_busy.sh [--rounds N] [--quiet-only | --busy-only] [--city] [--quota] [--vs BRINDLE]
#
# Builds brindle and towngen in Release into build-bench/ (towns are kept in
# build-bench/threads_busy/).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=7
modes=(quiet busy)
city=0
quota=0
other=""
while [ $# -gt 0 ]; do
    case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --quiet-only) modes=(quiet); shift ;;
    --busy-only) modes=(busy); shift ;;
    --city) city=1; shift ;;
    --quota) quota=1; shift ;;
    --vs) other="$(realpath "$2")"; shift 2 ;;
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

# The cgroup of the quota runs (empty: none), and the command that starts a
# program in it.
group=""
in_group=()
make_group() {
    local own name=brindle-bench-$$ mount
    own=$(awk -F: '$2 ~ /(^|,)cpu(,|$)/ {print $3}' /proc/self/cgroup)
    for mount in /sys/fs/cgroup/cpu /sys/fs/cgroup/cpu,cpuacct; do
        if [ -n "$own" ] && [ -f "$mount${own%/}/cpu.cfs_quota_us" ] && mkdir "$mount${own%/}/$name" 2> /dev/null; then
            group="$mount${own%/}/$name"
            echo 100000 > "$group/cpu.cfs_period_us" && echo 100000 > "$group/cpu.cfs_quota_us" && break
            rmdir "$group"; group=""
        fi
    done
    own=$(awk -F: '$1 == 0 {print $3}' /proc/self/cgroup)
    if [ -z "$group" ] && [ -f /sys/fs/cgroup/cgroup.controllers ] && mkdir "/sys/fs/cgroup${own%/}/$name" 2> /dev/null; then
        group="/sys/fs/cgroup${own%/}/$name"
        if ! [ -f "$group/cpu.max" ] || ! echo "100000 100000" > "$group/cpu.max"; then
            rmdir "$group"; group=""
        fi
    fi
    [ -n "$group" ] && in_group=(sh -c 'echo $$ > "$0" && exec "$@"' "$group/cgroup.procs")
}
remove_group() {
    [ -n "$group" ] && rmdir "$group" 2> /dev/null || true
    group=""
    in_group=()
}

# Seconds of one build of the town in folder by the program on the given
# threads ("all": OMP_NUM_THREADS unset), inside the quota's cgroup when
# there is one.
build_once() { # program folder threads
    local start end
    start=$(date +%s.%N)
    if [ "$3" = all ]; then
        (cd "$2" && env -u OMP_NUM_THREADS "${in_group[@]}" "$1" control.xml town > /dev/null 2>&1)
    else
        (cd "$2" && OMP_NUM_THREADS="$3" "${in_group[@]}" "$1" control.xml town > /dev/null 2>&1)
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
trap 'stop_busy; remove_group' EXIT

# Medians of the settings (thread counts) on one town, rounds interleaved;
# with --vs, the other program's after each setting.
compare() { # label folder settings...
    local label="$1" folder="$2"
    shift 2
    local settings=("$@")
    local programs=("$brindle")
    [ -n "$other" ] && programs+=("$other")
    declare -A times
    for ((r = 0; r < rounds; r++)); do
        local order=("${settings[@]}")
        if ((r % 2 == 1)); then
            order=()
            for ((k = ${#settings[@]} - 1; k >= 0; k--)); do order+=("${settings[$k]}"); done
        fi
        for s in "${order[@]}"; do
            for p in "${!programs[@]}"; do
                times[$p:$s]+="$(build_once "${programs[$p]}" "$folder" "$s") "
            done
        done
    done
    declare -A medians
    for p in "${!programs[@]}"; do
        local base="" line="$label:"
        [ "$p" = 1 ] && line="  vs $other:"
        for s in "${settings[@]}"; do
            local m
            m=$(echo "${times[$p:$s]}" | tr ' ' '\n' | grep . | median)
            medians[$p:$s]=$m
            [ -z "$base" ] && base=$m
            line+="  threads=$s median ${m} s (x$(echo "scale=2; $m / $base" | bc))"
            [ "$p" = 1 ] && line+=" [this/vs x$(echo "scale=2; ${medians[0:$s]} / $m" | bc)]"
        done
        echo "$line"
    done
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
if [ "$quota" = 1 ]; then
    make_group
    if [ -n "$group" ]; then
        compare "quota of one CPU, example" "$example" 1 all
        compare "quota of one CPU, district of 1 km2" "$district" 1 all
    else
        echo "quota: no cgroup with a CPU quota can be made here (needs a writable cgroup hierarchy with the cpu controller)"
    fi
    remove_group
fi
if [ "$city" = 1 ]; then
    for path in 1 2; do
        city=$(prepare "city$path" city "$path")
        compare "city, triangulator $path" "$city" 1 2 all
    done
fi
