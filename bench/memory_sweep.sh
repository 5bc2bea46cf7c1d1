#!/usr/bin/env bash
# The example town (geodatabase export off) at maxtrianglesize 20, 2, 0.7 and
# 0.3, each under memory limits of 20, 40, 60, 80, 100, 150, 200 and 300 MiB
# set on a cgroup below this script's own (made by the script and removed by
# it; needs a writable cgroup hierarchy with the memory controller, v1 or
# v2): how many runs build, are refused with the memory message, or are
# killed without a word (exit 137; what they leave behind is listed). The
# peak resident set of every run comes from /usr/bin/time -v; each size is
# first built without a limit, and the runs whose limit is at least 1.25
# times that peak, which must build, are counted apart. --vs runs another brindle program (e.g. a build of an earlier version) on
# the same runs, each after this one's.
#
#   bash bench/memory_sweep.sh [--brindle BRINDLE] [--vs BRINDLE]
#
# Without --brindle builds brindle in Release into build-bench/ (the runs are
# kept in build-bench/memory_sweep/).
set -euo pipefail
cd "$(dirname "$0")/.."

brindle=""
other=""
while [ $# -gt 0 ]; do
    case "$1" in
    --brindle) brindle="$(realpath "$2")"; shift 2 ;;
    --vs) other="$(realpath "$2")"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 1 ;;
    esac
done
if [ -z "$brindle" ]; then
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF > /dev/null
    cmake --build build-bench -j 4 --target brindle > /dev/null
    brindle="$PWD/build-bench/brindle"
fi
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }
work="$PWD/build-bench/memory_sweep"
rm -rf "$work"
mkdir -p "$work"

# The cgroup: v1 memory hierarchy, else the unified one.
own1=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)
own2=$(awk -F: '$1 == "0" {print $3}' /proc/self/cgroup)
if [ -n "$own1" ] && [ -w "/sys/fs/cgroup/memory${own1%/}" ]; then
    group="/sys/fs/cgroup/memory${own1%/}/memory-sweep-$$"
    limitFile=memory.limit_in_bytes
elif [ -n "$own2" ] && [ -f /sys/fs/cgroup/cgroup.controllers ]; then
    group="/sys/fs/cgroup${own2%/}/memory-sweep-$$"
    limitFile=memory.max
else
    echo "no writable cgroup hierarchy with the memory controller" >&2
    exit 1
fi
mkdir "$group"
if [ "$limitFile" = memory.max ]; then noLimit=max; else noLimit=-1; fi
trap 'rmdir "$group" 2>/dev/null || true' EXIT

# One run of program in the cgroup under limit MiB (0: none) into folder;
# sets code and peak (MiB).
runOnce() { # program folder size limit
    cp -r examples/town "$2"
    sed -i -e "s#<geodatabase_export>[^<]*<#<geodatabase_export>0<#" \
        -e "s#<maxtrianglesize>[^<]*<#<maxtrianglesize>$3<#" "$2/control.xml"
    if [ "$4" -gt 0 ]; then
        echo $(($4 * 1024 * 1024)) > "$group/$limitFile"
    else
        echo "$noLimit" > "$group/$limitFile"
    fi
    code=0
    (cd "$2" && /bin/sh -c 'echo $$ > "$0" && exec /usr/bin/time -v "$@"' "$group/cgroup.procs" \
        "$1" control.xml town > log.txt 2> err.txt) || code=$?
    peak=$(awk '/Maximum resident set size/ {printf "%.1f", $NF / 1024}' "$2/err.txt")
}

sweep() { # program tag
    local built=0 refused=0 killed=0 otherwise=0 due=0 dueBuilt=0
    declare -A free
    for size in 20 2 0.7 0.3; do
        runOnce "$1" "$work/$2-$size-free" "$size" 0
        [ "$code" -eq 0 ] || { echo "$2 at $size without a limit: exit $code" >&2; exit 1; }
        free[$size]=$peak
    done
    printf '%-6s %6s  %-8s %9s  %s\n' size limit result "peak MiB" "limit / peak without a limit"
    for size in 20 2 0.7 0.3; do
        for limit in 20 40 60 80 100 150 200 300; do
            local run="$work/$2-$size-$limit"
            runOnce "$1" "$run" "$size" "$limit"
            local result
            if [ "$code" -eq 0 ]; then
                result=built; built=$((built + 1))
            elif grep -q "Command terminated by signal 9" "$run/err.txt"; then
                result=killed; killed=$((killed + 1))
            elif grep -q "needs\? about .* of memory" "$run/err.txt"; then
                result=refused; refused=$((refused + 1))
            else
                result="exit$code"; otherwise=$((otherwise + 1))
            fi
            local ratio
            ratio=$(awk -v l="$limit" -v p="${free[$size]}" 'BEGIN {printf "%.2f", l / p}')
            if awk -v r="$ratio" 'BEGIN {exit !(r >= 1.25)}'; then
                due=$((due + 1))
                [ "$result" = built ] && dueBuilt=$((dueBuilt + 1))
            fi
            printf '%-6s %6s  %-8s %9s  %s' "$size" "$limit" "$result" "$peak" "$ratio"
            if [ "$result" = killed ]; then
                printf '  left: %s' "$(ls -A "$run" | grep -E 'unfinished|lock' | tr '\n' ' ')"
            fi
            echo
        done
    done
    echo "$2: $built build, $refused refused with the memory message, $killed killed, $otherwise otherwise;" \
        "of the $due runs whose limit is at least 1.25 times the peak without a limit, $dueBuilt build"
}

sweep "$brindle" this
if [ -n "$other" ]; then
    echo
    sweep "$other" other
fi
