#!/usr/bin/env bash
# What two builds of brindle do with links, mounts, namespaces and kills at
# and beside the model folder: for each case a fresh copy of the example town
# (coarse mesh: maxtrianglesize 1000, the Triangle library), run by each
# program in turn; per run the exit code, the warnings and faults, what is
# left beside the inputs, and what changed outside the run's folder.
#
#   bench/model_folder_links.sh OLD_BRINDLE NEW_BRINDLE MAPPED_NAMESPACE
#
# MAPPED_NAMESPACE: the test program that runs a command as root of a user
# namespace with the maps given (build/tests/mapped_namespace). Needs root
# (bind mounts, marks, other users), strace (a kill just before the exchange)
# and a file system that keeps marks (ext4).
set -euo pipefail
old=$(readlink -f "$1")
new=$(readlink -f "$2")
mapped=$(readlink -f "$3")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/model-folder-links.XXXXXX)
chmod 755 "$work"
cleanup() {
    { grep -o " $work[^ ]*" /proc/self/mounts || true; } | sort -r | while read -r m; do umount -l "$m" 2>/dev/null || true; done
    chattr -R -i -a "$work" 2>/dev/null || true
    chmod -R u+rwx "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. "$root/bench/coarse_example.sh"
coarseExample "$work" "$new"
model=$work/base/built.model

# What the run said to the host (warnings and faults) and whether it built.
said() {
    python3 -c '
import json, sys
built = False
for line in open(sys.argv[1], errors="replace"):
    try: note = json.loads(line)
    except ValueError: continue
    if note.get("text") == "Reading node file": built = True
    if note.get("type") in ("caution", "fault") and "target area" not in note.get("text", "") \
            and "mesh generator" not in note.get("text", ""):
        print("    " + note["type"] + ": " + note.get("text", ""))
print("    (the inputs were read)" if built else "    (nothing was read)")
' "$1"
}

left() {
    (cd "$1" && for e in town.model* out out/town.model* models/town.model* scratch/town.model* drop/town.model*; do
        [ -e "$e" ] || [ -L "$e" ] || continue
        if [ -L "$e" ]; then echo "    $e -> $(readlink "$e")"
        elif [ -d "$e" ]; then echo "    $e/ ($(ls "$e" 2>/dev/null | wc -l) entries)"
        else echo "    $e ($(stat -c %s "$e") bytes)"; fi
    done)
}

# setup <case> <dir> <outside>: what is at and beside town.model before the run.
setup() {
    local d=$2 o=$3 m=$2/town.model
    case $1 in
    lock-link-own) echo secret >"$o/secret"; chmod 600 "$o/secret"; ln -s "$o/secret" "$m.lock" ;;
    lock-link-dangling) ln -s "$o/new-file" "$m.lock" ;;
    lock-link-planted) echo secret >"$o/secret"; chmod 600 "$o/secret"; ln -s "$o/secret" "$m.lock"
        chown -h 65534:65534 "$m.lock"; chown 0:65534 "$d"; chmod 2770 "$d" ;;
    lock-hardlink) echo secret >"$o/secret"; chmod 600 "$o/secret"; ln "$o/secret" "$m.lock" ;;
    bind-photos | bind-gdb)
        local at=photos; [ "$1" = bind-gdb ] && at=Model2D.gdb
        cp -r "$model" "$m"; rm -rf "${m:?}/$at"; mkdir "$m/$at"
        mkdir -p "$o/mine"; echo photo >"$o/mine/photo.jpg"; mount --bind "$o/mine" "$m/$at" ;;
    gdb-notes) cp -r "$model" "$m"; echo "my notes" >"$m/Model2D.gdb/notes.txt" ;;
    kill-exchange) cp -r "$model" "$m"; echo previous >"$m/PREVIOUS" ;;
    rootless) chmod -R a+rX "$d"; chmod a+rwx "$d"; mkdir -p "$d/scratch"; cp -r "$model" "$d/scratch/town.model"
        chown -R 200000:200000 "$d/scratch/town.model"; chmod 1777 "$d/scratch" ;;
    link-append) mkdir "$d/models"; cp -r "$model" "$d/models/town.model"; ln -s models "$d/out"; chattr +a "$d/models" ;;
    mark-nobody) cp -r "$model" "$m"; chown -R 65534:65534 "$d"; chattr +i "$m/X.dat" ;;
    esac
}

# run <program> <case>: one row (two or three runs for the cases that need them).
run() {
    local program=$1 c=$2 d o
    d=$(mktemp -d "$work/run.XXXXXX")
    o=$(mktemp -d "$work/outside.XXXXXX")
    chmod 755 "$d"
    cp -r "$work/base/." "$d/"
    rm -rf "$d/built.model"
    setup "$c" "$d" "$o"
    local before
    before=$(cd "$o" && find . -printf '%p %m %s\n' | sort)
    local out=town prefix=() runs=1
    case $c in
    rootless) prefix=("$mapped" "0 100000 65536" "0 100000 65536"); out=scratch/town ;;
    link-append) out=out/town ;;
    mark-nobody) prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups) ;;
    kill-exchange) runs=3
        # strace kills the run just before the exchange: at its third
        # renameat2 (the new program renames the previous model to check it
        # and back first), at its first (the old one).
        local when=3; [ "$program" = "$old" ] && when=1
        prefix=(strace -qq -f -o /dev/null -e trace=renameat2 -e "inject=renameat2:signal=KILL:when=$when") ;;
    esac
    echo "  $(basename "$(dirname "$(dirname "$program")")")/$(basename "$program"):"
    local i
    for ((i = 1; i <= runs; i++)); do
        local rc=0
        (cd "$d" && "${prefix[@]}" "$program" control.xml "$out" -pipe >log.txt 2>notes.txt) || rc=$?
        echo "   run $i: exit $rc"
        said "$d/notes.txt"
        prefix=()
    done
    left "$d"
    local after
    after=$(cd "$o" && find . -printf '%p %m %s\n' | sort)
    if [ "$before" != "$after" ]; then
        echo "    outside the run's folder, before: $(echo "$before" | tr '\n' ';')"
        echo "    outside the run's folder, after:  $(echo "$after" | tr '\n' ';')"
    else
        echo "    outside the run's folder: unchanged"
    fi
    { grep -o " $d[^ ]*" /proc/self/mounts || true; } | sort -r | while read -r m; do umount -l "$m"; done
    chattr -R -i -a "$d" 2>/dev/null || true
}

for c in lock-link-own lock-link-dangling lock-link-planted lock-hardlink bind-photos bind-gdb gdb-notes \
         kill-exchange rootless link-append mark-nobody; do
    echo "== $c"
    run "$old" "$c"
    run "$new" "$c"
done
