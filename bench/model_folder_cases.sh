#!/usr/bin/env bash
# What two builds of brindle do with what is at and beside the model folder:
# for each case a fresh copy of the example town (coarse mesh: maxtrianglesize
# 1000, the Triangle library), run by each program in turn; per run the exit
# code, the warnings and faults (their start) and what is left beside the
# inputs. The time of the checks at the start beside many kept .old- entries
# is measured by bench/model_folder_start.sh.
#
#   bench/model_folder_cases.sh OLD_BRINDLE NEW_BRINDLE [SYNC_FAILURE_LIB]
#
# SYNC_FAILURE_LIB: the test library that makes flushing a folder, and its
# file system, fail (build/tests/libfolder_sync_failure.so). Runs as another
# user (nobody, through setpriv) need root.
set -euo pipefail
old=$(readlink -f "$1")
new=$(readlink -f "$2")
syncFailure=${3:+$(readlink -f "$3")}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/model-folder-cases.XXXXXX)
chmod 755 "$work"
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
host=$(hostname)

# The town with a coarse mesh, and a model of it.
. "$root/bench/coarse_example.sh"
coarseExample "$work" "$new"
model=$work/base/built.model

deadPid() { sh -c 'echo $$'; }

# setup <case> <dir>: what is at and beside town.model before the run.
setup() {
    local d=$2 m=$2/town.model
    case $1 in
    thesis) mkdir "$m"; echo "my thesis" >"$m/thesis.txt" ;;
    config+thesis) mkdir "$m"; cp "$d/control.xml" "$m/config.xml"; echo "my thesis" >"$m/thesis.txt" ;;
    decim+thesis) mkdir "$m"; echo 1 >"$m/decim.dat"; echo "my thesis" >"$m/thesis.txt" ;;
    mesh.ply-folder) mkdir -p "$m/mesh.ply" ;;
    X.dat-folder+link) mkdir -p "$m/X.dat"; echo 1,2 >"$m/X.dat/run1.csv"; ln -s nowhere "$m/boundary.xy" ;;
    whole) cp -r "$model" "$m" ;;
    whole+notes) cp -r "$model" "$m"; echo "calibrated by hand" >"$m/my-calibration-notes.txt" ;;
    prev@unfinished | prev@removing)
        local aside=$m.${1#prev@}-$host-$(deadPid)
        cp -r "$model" "$m"; cp -r "$model" "$aside"; echo previous >"$aside/PREVIOUS" ;;
    others-model) cp -r "$model" "$m"; chown -R 65534:65534 "$d"; chown -R 1:1 "$m" ;;
    drop-0333) mkdir "$d/drop"; chown -R 65534:65534 "$d"; chown 0:0 "$d/drop"; chmod 0333 "$d/drop" ;;
    esac
}

# run <program> <case>: one row.
run() {
    local program=$1 c=$2 d
    d=$(mktemp -d "$work/run.XXXXXX")
    chmod 755 "$d"
    cp -r "$work/base/." "$d/"
    rm -rf "$d/built.model"
    setup "$c" "$d"
    local out=town prefix=() env=()
    case $c in
    others-model) prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups) ;;
    drop-0333) prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups); out=drop/town
        [ -n "$syncFailure" ] && env=(LD_PRELOAD="$syncFailure" BRINDLE_TEST_FAILING_FOLDER_SYNC="$d/drop") ;;
    esac
    local rc=0
    (cd "$d" && env "${env[@]}" "${prefix[@]}" "$program" control.xml "$out" -pipe >log.txt 2>notes.txt) || rc=$?
    [ -d "$d/drop" ] && chmod 755 "$d/drop"
    local said left
    said=$(python3 -c '
import json, sys
for line in open(sys.argv[1], errors="replace"):
    try: note = json.loads(line)
    except ValueError: continue
    if note.get("type") in ("caution", "fault") and "more than twice the target area" not in note.get("text", ""):
        print(note["type"] + ": " + note.get("text", ""))
' "$d/notes.txt" | sed 's/^/    /')
    left=$(cd "$d" && for e in town.model* drop/town.model*; do [ -e "$e" ] || continue
        if [ -d "$e" ]; then echo "$e/ ($(ls "$e" | tr '\n' ' ' | cut -c1-60)...)"; else echo "$e"; fi; done | sed 's/^/    /')
    echo "  $(basename "$(dirname "$(dirname "$program")")")/$(basename "$program"): exit $rc"
    [ -n "$said" ] && echo "$said"
    echo "$left"
}

for c in thesis config+thesis decim+thesis mesh.ply-folder X.dat-folder+link whole whole+notes \
         prev@unfinished prev@removing others-model drop-0333; do
    echo "== $c"
    run "$old" "$c"
    run "$new" "$c"
done
