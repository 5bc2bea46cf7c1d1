#!/usr/bin/env bash
# The cost of the checks at the start of a run on a model folder that holds
# many previous models kept whole (<name>.model.old-<n>, each a copy of a
# finished model of the example town): whole runs of the example town by two
# brindle programs, taking turns round after round (the first alternates),
# with none and with COUNT kept entries beside the model. Prints the median
# wall time of each program and setting and their difference, of whole runs
# and of runs that stop right after the start (the control file names an
# elevation folder that is not there: the run fails as it begins to build,
# and removes its unfinished folder), and, where
# strace is there (Debian package strace), the flushes (fsync, fdatasync,
# syncfs) and renames of each program's run: those of its start, before it
# makes its unfinished folder, and of the whole run.
#
#   bash bench/model_folder_start.sh BRINDLE OTHER_BRINDLE [--count N] [--rounds N]
#
# Works in a fresh folder below ${TMPDIR:-/tmp}, removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 BRINDLE OTHER_BRINDLE [--count N] [--rounds N]" >&2; exit 2; }
programs=("$(realpath "$1")" "$(realpath "$2")")
shift 2
count=100
rounds=15
while [ $# -gt 0 ]; do
    case "$1" in
    --count) count="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run folder per setting: the example town with a finished model, and
# the kept entries beside it.
for kept in 0 "$count"; do
    dir="$work/kept$kept"
    cp -r "$root/examples/town" "$dir"
    (cd "$dir" && "${programs[0]}" control.xml town >/dev/null 2>&1)
    for ((i = 1; i <= kept; i++)); do
        cp -r "$dir/town.model" "$dir/town.model.old-$((1000000 + i))"
    done
done

# Seconds of one run, as a decimal number; with the control file given, a
# run that fails as it begins to build.
timed() {
    local dir=$1 exe=$2 control=${3:-control.xml} start end rc=0
    start=$(date +%s%N)
    (cd "$dir" && "$exe" "$control" town >/dev/null 2>&1) || rc=$?
    end=$(date +%s%N)
    if [ "$control" = control.xml ] && [ $rc -ne 0 ]; then echo "run of $exe in $dir failed" >&2; exit 1; fi
    echo "scale=4; ($end - $start) / 1000000000" | bc
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The flushes and renames of a run: "<at the start> / <whole run>" each.
calls() {
    local dir=$1 exe=$2 trace=$work/trace
    (cd "$dir" && strace -f -qq -o "$trace" -e trace=fsync,fdatasync,syncfs,rename,renameat,renameat2,mkdir,mkdirat \
        "$exe" control.xml town >/dev/null 2>&1) || { echo "run of $exe in $dir failed" >&2; exit 1; }
    awk '/unfinished-/ && /mkdir/ && !started { started = 1 }
         /= -1 / { next }
         /(fsync|fdatasync|syncfs)\(/ { flush[started + 0]++ }
         /rename(at2?)?\(/ { move[started + 0]++ }
         END { printf "flushes %d / %d, renames %d / %d", flush[0], flush[0] + flush[1], move[0], move[0] + move[1] }' \
        "$trace"
}

if command -v strace >/dev/null; then
    for kept in 0 "$count"; do
        for p in 0 1; do
            printf '%4d kept entries: %s: %s (at the start / the whole run)\n' "$kept" "${programs[$p]}" \
                "$(calls "$work/kept$kept" "${programs[$p]}")"
        done
    done
fi

for control in control.xml start.xml; do
    for kept in 0 "$count"; do
        dir="$work/kept$kept"
        sed 's|<elevation_data_directory>[^<]*<|<elevation_data_directory>missing<|' "$dir/control.xml" >"$dir/start.xml"
        : >"$work/times0" ; : >"$work/times1"
        for ((r = 0; r < rounds; r++)); do
            for k in 0 1; do
                p=$(((r + k) % 2))
                timed "$dir" "${programs[$p]}" "$control" >>"$work/times$p"
            done
        done
        m0=$(median <"$work/times0")
        m1=$(median <"$work/times1")
        printf '%4d kept entries, %s: %s %.3f s, %s %.3f s (median of %d), difference %+.3f s\n' "$kept" \
            "$([ $control = control.xml ] && echo "whole runs" || echo "the start")" \
            "${programs[0]}" "$m0" "${programs[1]}" "$m1" "$rounds" "$(echo "$m0 - $m1" | bc)"
    done
done
