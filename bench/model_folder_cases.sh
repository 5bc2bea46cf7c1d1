#!/usr/bin/env bash
# What two builds of brindle do with what is at and beside the model folder:
# for each case a fresh copy of the example town (coarse mesh: maxtrianglesize
# 1000, the Triangle library), run by each program in turn; per run the exit
# code, the warnings and faults (their start) and what is left beside the
# inputs. The time of the checks at the start beside many kept .old- entries
# is measured by bench/model_folder_start.sh.
#
#   bench/model_folder_cases.sh OLD_BRINDLE NEW_BRINDLE [SYNC_FAILURE_LIB] [--in FOLDER]
#
# --in FOLDER: the cases run in a fresh folder below FOLDER (default /tmp),
# so that they can run on another file system (a FUSE share: NTFS through
# ntfs-3g, with and without the option permissions).
#
# Then what a run takes for ended and whose folders it takes up: a run
# stopped while it builds whose lock file goes (a second run of the same
# program, then the first let go on), another user's folder that the run's
# own record tells of (its owner in the line), a record of mode 0000 that a
# run under the umask 0777 left, a record of three hosts' runs whose folders
# are gone and longer than 64 KiB, the record that the version before the
# previous one kept in the lock file after a killed run moved the previous
# model aside, root's record at a user's name.
#
# Then the records that another hand wrote (in the lock file, as an older
# program kept its record there, and in the user's own record file), a
# folder of the user's at a killed run's recorded inode, what bears an old
# name without a record, another user's mark, each with what changed beside
# and outside the model folder; and a reader that opens a file of the model
# during 20 runs over it.
#
# Then, each by hand as a user would: the swap loop of a member of a group
# that shares the model's folder (bench/model_folder_writes.sh, in the same
# folder); runs in a user namespace whose own id is the overflow id (65534),
# in a sticky folder that holds the model of a user it does not map, and its
# own; a run under the umask 0777 killed while it builds, then one under the
# umask 0777 and one under 022; runs of three host names (unshare -u) killed
# while they build, the other hosts' folders then removed by hand; a run of
# the version before the previous one (C79_BRINDLE, built from c79e61c)
# killed between its renames (where it checks that the model can be renamed,
# and where the new model and the previous one change places); a run of the
# same program killed between its renames. After each, the lines of the
# record by host, and where the previous model (marked PREVIOUS) is.
#
# SYNC_FAILURE_LIB: the test library that makes flushing a folder, and its
# file system, fail (build/tests/libfolder_sync_failure.so). Runs as another
# user (nobody, through setpriv) need root.
set -euo pipefail
old=$(readlink -f "$1")
new=$(readlink -f "$2")
shift 2
syncFailure="" in=/tmp
while [ $# -gt 0 ]; do
    case $1 in
    --in) in=$2; shift 2 ;;
    *) syncFailure=$(readlink -f "$1"); shift ;;
    esac
done
c79=${C79_BRINDLE:+$(readlink -f "$C79_BRINDLE")}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "$in/model-folder-cases.XXXXXX")
chmod 755 "$work"
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
host=$(hostname)

# The town with a coarse mesh, and a model of it.
. "$root/bench/coarse_example.sh"
coarseExample "$work" "$new"
model=$work/base/built.model

deadPid() { sh -c 'echo $$'; }

# True where the file system of the folder exchanges two names in one step
# (renameat2 with RENAME_EXCHANGE): a run then renames its folders once
# fewer times before its model is in place.
exchanges() {
    python3 - "$1" <<'PY'
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b = os.path.join(sys.argv[1], ".x1"), os.path.join(sys.argv[1], ".x2")
os.mkdir(a); os.mkdir(b)
ok = libc.renameat2(-100, a.encode(), -100, b.encode(), 2) == 0
os.rmdir(a); os.rmdir(b)
sys.exit(0 if ok else 1)
PY
}

# The name of a program in the table: its file name, or where that is
# brindle, the folder of its build's checkout.
label() { [ "$(basename "$1")" = brindle ] && basename "$(dirname "$(dirname "$1")")" || basename "$1"; }

# killedAt <n> <dir> <command>...: the command in dir, killed (SIGKILL) as it
# enters its n-th call of renameat2 (strace injects it; it counts each call
# apart). Where the file system refuses its flags, each renameat2 that fails
# is followed by a plain renameat.
killedAt() {
    local n=$1 d=$2
    shift 2
    (cd "$d" && strace -f -qq -o /dev/null -e trace=renameat2 -e inject=renameat2:signal=SIGKILL:when="$n" \
        "$@" >/dev/null 2>&1) || true
}

# killedBuilding <dir> <command>...: the command in dir, killed (SIGKILL) once
# it has made its unfinished folder.
killedBuilding() {
    local d=$1 pid i before
    shift
    before=$(compgen -G "$d/town.model.unfinished-*" || true)
    (cd "$d" && exec "$@" >/dev/null 2>&1) &
    pid=$!
    for ((i = 0; i < 4000; i++)); do
        [ "$(compgen -G "$d/town.model.unfinished-*" || true)" != "$before" ] && break
        sleep 0.002
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# The start of a command line: a run under another host name (in a UTS
# namespace of its own), ${asHost[@]} <host> <program>...; under a umask,
# ${withUmask[@]} <umask> <program>...
asNobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
asHost=(unshare -u sh -c 'hostname "$0" && exec "$@"')
withUmask=(sh -c 'umask "$0" && exec "$@"')

# The identity of an entry as a record gives it: "<device> <inode>" as the
# lock file's record had it, or with "<owner> <birth>" after them.
olderIdentity() { stat -c '%d %i' "$1"; }
identity() {
    python3 -c '
import os, sys
s = os.stat(sys.argv[1], follow_symlinks=False)
print(s.st_dev, s.st_ino, s.st_uid, "-")' "$1"
}
# The same with the birth time, as the runs write it.
fullIdentity() {
    local w born
    w=$(stat -c '%w' "$1"); born=$(stat -c '%W' "$1")
    [ "$born" = 0 ] || [ "$born" = - ] && born=- || born=$born.${w:20:9}
    echo "$(stat -c '%d %i %u' "$1") $born"
}

# records <dir> <tag/fate/step> <word>...: a record as a run of this host that
# has ended would have left it, each line leading to the folder the word names,
# in the lock file as the older program wrote it (mode 0666, another user's)
# and in this user's record.
records() {
    local d=$1 kind=$2 m=$1/town.model pid lock record
    pid=$(deadPid)
    lock="brindle run record 1"$'\n'
    record="brindle run record 2"$'\n'
    shift 2
    for word in "$@"; do
        local target=$word
        case $word in %2E%2E/*) target=../${word#%2E%2E/} ;; ..%2F*) target=../${word#..%2F} ;;
                      *%00*) target=${word%%%00*} ;; esac
        [ "${target:0:1}" = / ] || target=$d/$target
        IFS=/ read -r tag fate step <<<"$kind"
        lock+="$tag $step $host $pid ended $(olderIdentity "$target") $word -"$'\n'
        record+="$tag $fate $host $pid ended $(identity "$target") $word -"$'\n'
    done
    printf '%send\n' "$lock" >"$m.lock"; chown 65534:65534 "$m.lock"; chmod 666 "$m.lock"
    printf '%send\n' "$record" >"$m.record-0"
}

# setup <case> <dir> <program>: what is at and beside town.model before the
# run.
setup() {
    local d=$2 m=$2/town.model program=$3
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
    # Records that another hand wrote: lines that lead out of the run's own
    # names (to the user's folders beside the model and outside it, to an
    # empty folder by device 0 and inode 0), in the lock file and in this
    # user's record; the same in a record of another user, and in one of
    # this user's that others may write.
    record-*)
        cp -r "$model" "$m"
        mkdir -p "$d/results-A" "$d/empty" "$d/userdir" "$work/outside-$(basename "$d")/keep"
        echo results >"$d/results-A/data.csv"; echo mine >"$d/userdir/data.csv"
        echo kept >"$work/outside-$(basename "$d")/keep/data.csv"
        local out="../outside-$(basename "$d")/keep"
        case $1 in
        record-unfinished) records "$d" unfinished/remove/create results-A ;;
        record-built-outside) records "$d" built/remove/place "$out" "%2E%2E/${out#../}" "..%2F${out#../}" ;;
        record-previous) records "$d" previous/keep/aside userdir%00x ;;
        record-absolute) records "$d" discarded/remove/remove "$work/outside-$(basename "$d")/keep" ;;
        record-empty) records "$d" unfinished/remove/create empty
            sed -i 's/ [0-9]* [0-9]* 0 - empty/ 0 0 0 - empty/; s/ended [0-9]* [0-9]* empty/ended 0 0 empty/' \
                "$m.lock" "$m.record-0" ;;
        record-of-another-user) records "$d" unfinished/remove/create results-A; chown 65534:65534 "$m.record-0" ;;
        record-others-may-write) records "$d" unfinished/remove/create results-A; chmod 666 "$m.record-0" ;;
        esac ;;
    # A folder of the user's at the name of a killed run's unfinished
    # folder, at the inode that run's record tells of (as a file system gives
    # an inode again); its birth time is the recorded folder's.
    reused-inode)
        cp -r "$model" "$m"
        local pid u
        pid=$(deadPid); u=$m.unfinished-$host-$pid
        mkdir "$u"; echo "my thesis" >"$u/thesis.txt"
        read -r dev ino uid _ <<<"$(identity "$u")"
        printf 'brindle run record 1\nunfinished create %s %s running %s %s %s -\nend\n' \
            "$host" "$pid" "$dev" "$ino" "$(basename "$u")" >"$m.lock"
        # Born an hour before this folder, as the killed run's was.
        printf 'brindle run record 2\nunfinished remove %s %s running %s %s %s %s.000000000 unfinished -\nend\n' \
            "$host" "$pid" "$dev" "$ino" "$uid" "$(($(date +%s) - 3600))" >"$m.record-0"
        ;;
    # Another user's folder (nobody's) that root's own record tells of, with
    # its owner: a killed run's output, a previous model moved aside.
    foreign-unfinished | foreign-removing)
        cp -r "$model" "$m"
        local pid kind f line
        pid=$(deadPid); kind=${1#foreign-}; f=$m.$kind-$host-$pid
        mkdir "$f"; echo theirs >"$f/thesis.txt"; chown -R 65534:65534 "$f"
        case $kind in
        unfinished) line="unfinished remove $host $pid running $(fullIdentity "$f") unfinished -" ;;
        removing) line="previous keep $host $pid running $(fullIdentity "$f") model removing" ;;
        esac
        printf 'brindle run record 2\n%s\nend\n' "$line" >"$m.record-0" ;;
    # nobody's record of mode 0000, as a run under the umask 0777 left it,
    # telling of its killed run's output.
    mode-0000)
        cp -r "$model" "$m"; chown -R 65534:65534 "$d"
        local pid u
        pid=$(deadPid); u=$m.unfinished-$host-$pid
        mkdir "$u"; echo left >"$u/X.dat"; chown -R 65534:65534 "$u"
        printf 'brindle run record 2\nunfinished remove %s %s running %s unfinished -\nend\n' "$host" "$pid" \
            "$(fullIdentity "$u")" >"$m.record-65534"
        chown 65534:65534 "$m.record-65534"; chmod 0000 "$m.record-65534" ;;
    # Lines of three hosts whose folders are gone, 90 KiB of them, and one
    # of a previous model kept under an old name.
    three-hosts)
        cp -r "$model" "$m"
        local pid kept i text
        pid=$(deadPid); kept=$m.old-$pid
        cp -r "$model" "$kept"
        text="brindle run record 2"$'\n'
        for ((i = 0; i < 1200; i++)); do
            for h in "$host" ci-runner-a ci-runner-b; do
                text+="unfinished remove $h $((200000 + i)) running 2049 $((9000 + i)) 0 - unfinished -"$'\n'
            done
        done
        text+="previous keep $host $pid ended $(fullIdentity "$kept") old -"$'\n'
        printf '%send\n' "$text" >"$m.record-0" ;;
    # The version before the previous one kept its record in the lock file
    # (mode 0666): its run, killed on a file system without the exchange,
    # had moved the previous model aside, its own model not yet in place.
    lock-record)
        local pid aside built
        pid=$(deadPid); aside=$m.removing-$host-$pid; built=$m.unfinished-$host-$pid
        cp -r "$model" "$aside"; echo previous >"$aside/PREVIOUS"; cp -r "$model" "$built"
        printf 'brindle run record 1\nprevious aside %s %s running %s town.model %s\nbuilt place %s %s running %s %s town.model\nend\n' \
            "$host" "$pid" "$(olderIdentity "$aside")" "$(basename "$aside")" \
            "$host" "$pid" "$(olderIdentity "$built")" "$(basename "$built")" >"$m.lock"
        chmod 666 "$m.lock" ;;
    # Root's record (as a restored backup) at nobody's name, telling of
    # nobody's killed run's output.
    root-record)
        cp -r "$model" "$m"; chown -R 65534:65534 "$d"
        local pid u
        pid=$(deadPid); u=$m.unfinished-$host-$pid
        mkdir "$u"; echo left >"$u/X.dat"; chown -R 65534:65534 "$u"
        printf 'brindle run record 2\nunfinished remove %s %s running %s unfinished -\nend\n' "$host" "$pid" \
            "$(fullIdentity "$u")" >"$m.record-65534"
        chmod 644 "$m.record-65534" ;;
    stopped-lock-gone) cp -r "$model" "$m" ;;
    # Another user's folder (daemon's) that the record of nobody's own runs
    # tells of, with its owner, in nobody's folder.
    foreign-unfinished-user | foreign-removing-user)
        cp -r "$model" "$m"; chown -R 65534:65534 "$d"
        local pid kind f line
        pid=$(deadPid); kind=${1#foreign-}; kind=${kind%-user}; f=$m.$kind-$host-$pid
        mkdir "$f"; echo theirs >"$f/thesis.txt"; chown -R 1:1 "$f"
        case $kind in
        unfinished) line="unfinished remove $host $pid running $(fullIdentity "$f") unfinished -" ;;
        removing) line="previous keep $host $pid running $(fullIdentity "$f") model removing" ;;
        esac
        printf 'brindle run record 2\n%s\nend\n' "$line" >"$m.record-65534"; chown 65534:65534 "$m.record-65534" ;;
    # A folder with the sticky bit of the user bin, holding the model of the
    # user daemon (map-user-other) or of root (map-user-own), for a run in a
    # user namespace that maps only its own id, 65534, to root: both owners
    # show as 65534 there.
    map-user-other | map-user-own)
        mkdir "$d/sticky"; cp -r "$model" "$d/sticky/town.model"; echo previous >"$d/sticky/town.model/PREVIOUS"
        chown 2:2 "$d/sticky"; chmod 1777 "$d/sticky"
        if [ "$1" = map-user-other ]; then chown -R 1:1 "$d/sticky/town.model"; fi ;;
    # nobody's run under the umask 0777, killed while it builds.
    umask-0777)
        cp -r "$model" "$m"; chown -R 65534:65534 "$d"
        killedBuilding "$d" "${asNobody[@]}" "${withUmask[@]}" 0777 "$program" control.xml town ;;
    # Runs under the host names ci-runner-a and ci-runner-b killed while they
    # build, then one of this host; the two other hosts' folders then removed
    # by hand (as their warnings say, once their runs have ended).
    three-host-names)
        cp -r "$model" "$m"
        killedBuilding "$d" "${asHost[@]}" ci-runner-a "$program" control.xml town
        killedBuilding "$d" "${asHost[@]}" ci-runner-b "$program" control.xml town
        killedBuilding "$d" "$program" control.xml town
        rm -rf "$m".unfinished-ci-runner-* ;;
    # A run of the version before the previous one killed between its
    # renames: where it moved the model to an old name to check that it can
    # be renamed, and where the new model and the previous one have changed
    # places (where the file system exchanges two names), or the previous one
    # is moved aside (where it cannot).
    killed-c79-check | killed-c79-swap)
        cp -r "$model" "$m"; echo previous >"$m/PREVIOUS"
        # Its calls: the check (to the old name and back), then the exchange
        # and the rename to the old name; where the exchange is refused, the
        # move aside and the new model's rename to the model's name.
        local n
        if exchanges "$d"; then n=$([ "$1" = killed-c79-check ] && echo 2 || echo 4)
        else n=$([ "$1" = killed-c79-check ] && echo 2 || echo 5); fi
        killedAt "$n" "$d" "$c79" control.xml town ;;
    # A run of the same program killed between its renames: the new model in
    # place and the previous one not yet under an old name (where the file
    # system exchanges two names), or the previous one moved aside and the
    # new one not yet in place (where it cannot).
    killed-swap)
        cp -r "$model" "$m"; echo previous >"$m/PREVIOUS"
        if exchanges "$d"; then killedAt 2 "$d" "$program" control.xml town
        else killedAt 3 "$d" "$program" control.xml town; fi ;;
    # What bears the name under which a run keeps a model whole, without a
    # record.
    old-unrecorded) cp -r "$model" "$m"; cp -r "$model" "$m.old-$(deadPid)" ;;
    # nobody's run over the model of a third user with an immutable file.
    mark-third-user) cp -r "$model" "$m"; chown -R 65534:65534 "$d"; chown -R 70000:70000 "$m"
        chattr +i "$m/X.dat" 2>/dev/null || true ;;
    esac
}

# said <notes file>: the warnings and faults of a run, indented.
said() {
    python3 -c '
import json, sys
for line in open(sys.argv[1], errors="replace"):
    try: note = json.loads(line)
    except ValueError: continue
    if note.get("type") in ("caution", "fault") and "more than twice the target area" not in note.get("text", ""):
        print(note["type"] + ": " + note.get("text", ""))
' "$1" | sed 's/^/    /'
}

# left <dir>: what is at and beside the model's name (also in the folders
# drop and sticky): a folder with its first entries (and "the previous
# model" where it holds the mark PREVIOUS), a file with its mode, owner and
# lines, a record with its lines by host.
left() {
    (cd "$1" && for e in town.model* drop/town.model* sticky/town.model*; do [ -e "$e" ] || continue
        if [ -d "$e" ]; then
            echo "$e/ ($([ -e "$e/PREVIOUS" ] && echo "the previous model: ")$(ls "$e" | tr '\n' ' ' | cut -c1-60)...)"
        elif [ -s "$e" ]; then
            local hosts=""
            case $e in *.record-* | *.lock)
                hosts=$(awk 'NR > 1 && $0 != "end" { n[$3]++ } END { for (h in n) printf "%s%d of %s", (s++ ? ", " : ""), n[h], h }' "$e" 2>/dev/null || true) ;;
            esac
            echo "$e (mode $(stat -c %a "$e"), owner $(stat -c %u "$e"), $(wc -l <"$e") lines${hosts:+: $hosts})"
        else echo "$e"; fi; done | sed 's/^/    /')
}

# laterRun <label> <dir> <out> <command>...: a later run, its exit code, last
# message, warnings and faults, and what it left.
laterRun() {
    local label=$1 d=$2 out=$3 rc=0
    shift 3
    (cd "$d" && "$@" control.xml "$out" -pipe >then.log 2>then.notes) || rc=$?
    echo "    then $label: exit $rc$(grep -o '"text":"[^"]*' "$d/then.notes" | tail -1 | sed 's/"text":"/: /' | cut -c1-160)"
    said "$d/then.notes" | sed 's/^/  /'
    left "$d" | sed 's/^/  /'
}

# run <program> <case>: one row.
run() {
    local program=$1 c=$2 d
    d=$(mktemp -d "$work/run.XXXXXX")
    chmod 755 "$d"
    cp -r "$work/base/." "$d/"
    rm -rf "$d/built.model"
    setup "$c" "$d" "$program"
    local out=town prefix=() env=()
    case $c in
    others-model) prefix=("${asNobody[@]}") ;;
    drop-0333) prefix=("${asNobody[@]}"); out=drop/town
        [ -n "$syncFailure" ] && env=(LD_PRELOAD="$syncFailure" BRINDLE_TEST_FAILING_FOLDER_SYNC="$d/drop") ;;
    mark-third-user | mode-0000 | root-record | foreign-*-user) prefix=("${asNobody[@]}") ;;
    umask-0777) prefix=("${asNobody[@]}" "${withUmask[@]}" 0777) ;;
    map-user-*) prefix=(unshare -U --map-user=65534); out=sticky/town ;;
    esac
    # A first run of the same program, stopped (SIGSTOP) once it builds in
    # its unfinished folder, its lock file removed; let go on after the run.
    local first=""
    if [ "$c" = stopped-lock-gone ]; then
        (cd "$d" && exec "$program" control.xml "$out" -pipe >first.log 2>first.notes) &
        first=$!
        for ((i = 0; i < 2000; i++)); do
            compgen -G "$d/town.model.unfinished-*/config.xml" >/dev/null && break
            sleep 0.005
        done
        kill -STOP "$first"; rm -f "$d/town.model.lock"
    fi
    local outside=$work/outside-$(basename "$d") before=""
    local listing=(-path "*/town.model*" -prune -o -name log.txt -prune -o -name notes.txt -prune -o -print)
    [ -d "$outside" ] && before=$(cd "$work" && find "outside-$(basename "$d")" "run.${d##*.}" "${listing[@]}" | sort)
    # The records before the run, where the setup left some.
    local records
    records=$(left "$d" | grep -E '\.(record-[0-9]+|lock) ' || true)
    local rc=0
    (cd "$d" && env "${env[@]}" "${prefix[@]}" "$program" control.xml "$out" -pipe >log.txt 2>notes.txt) || rc=$?
    local firstEnd=""
    if [ -n "$first" ]; then
        kill -CONT "$first"; local frc=0; wait "$first" || frc=$?
        firstEnd="    the first run, let go on: exit $frc$(grep -o '"text":"[^"]*' "$d/first.notes" | tail -1 | sed 's/"text":"/: /' | cut -c1-160)"
    fi
    [ -d "$d/drop" ] && chmod 755 "$d/drop"
    for e in "$d"/town.model.old-*/X.dat; do [ -e "$e" ] && chattr -i "$e" 2>/dev/null || true; done
    local changed=""
    if [ -n "$before" ]; then
        changed=$(diff <(echo "$before") <(cd "$work" && find "outside-$(basename "$d")" "run.${d##*.}" \
            "${listing[@]}" | sort) | grep '^[<>]' | sed 's/^</    gone: /; s/^>/    new:  /' || true)
    fi
    echo "  $(label "$program"): exit $rc after $(grep -c '"type":"phase"' "$d/notes.txt" || true) of the build's 6 phases$(grep -o '"text":"[^"]*' "$d/notes.txt" | tail -1 | sed 's/"text":"/: /' | cut -c1-100)"
    [ -n "$records" ] && echo "$records" | sed 's/^    /    before the run: /'
    said "$d/notes.txt"
    [ -n "$firstEnd" ] && echo "$firstEnd"
    left "$d"
    if [ -n "$before" ]; then
        [ -n "$changed" ] && { echo "    beside and outside the model folder:"; echo "$changed"; } ||
            echo "    beside and outside the model folder: nothing changed"
    fi
    # Later runs.
    case $c in
    umask-0777) laterRun "a run under the umask 022" "$d" "$out" "${asNobody[@]}" "$program" ;;
    three-host-names | killed-*) laterRun "a second run" "$d" "$out" "$program" ;;
    esac
}

# reader <program> (the case "reader"): 20 runs over a previous model, a
# reader opening a file of the model all the while; how often it found none.
reader() {
    local program=$1 d
    d=$(mktemp -d "$work/run.XXXXXX")
    cp -r "$work/base/." "$d/"
    rm -rf "$d/built.model"
    cp -r "$model" "$d/town.model"
    python3 - "$d/town.model/config.xml" "$d/stop" >"$d/reader.txt" <<'PY' &
import os, sys, time
path, stop = sys.argv[1], sys.argv[2]
opened = failed = 0
worst = 0.0
gone = None
while not os.path.exists(stop):
    try:
        os.close(os.open(path, os.O_RDONLY))
        opened += 1
        if gone is not None:
            worst = max(worst, time.monotonic() - gone)
            gone = None
    except OSError:
        failed += 1
        if gone is None:
            gone = time.monotonic()
print("%d opened, %d found no model (the longest for %.0f us)" % (opened, failed, worst * 1e6))
PY
    local pid=$! rc=0 failures=0
    for ((i = 0; i < 20; i++)); do
        (cd "$d" && "$program" control.xml town >/dev/null 2>&1) || failures=$((failures + 1))
    done
    touch "$d/stop"
    wait "$pid"
    echo "  $(label "$program"): 20 runs, $failures failed; the reader: $(cat "$d/reader.txt")"
}

# CASES: the cases to run (all by default).
for c in ${CASES:-thesis config+thesis decim+thesis mesh.ply-folder X.dat-folder+link whole whole+notes \
         prev@unfinished prev@removing others-model drop-0333 \
         stopped-lock-gone foreign-unfinished foreign-removing mode-0000 three-hosts lock-record root-record \
         record-unfinished record-built-outside record-previous record-absolute record-empty \
         record-of-another-user record-others-may-write reused-inode old-unrecorded mark-third-user \
         foreign-unfinished-user foreign-removing-user map-user-other map-user-own umask-0777 three-host-names \
         killed-c79-check killed-c79-swap killed-swap swap-loop reader}; do
    if [ "$c" = swap-loop ]; then
        echo "== the swap loop of a group member (bench/model_folder_writes.sh)"
        bash "$root/bench/model_folder_writes.sh" "$old" "$new" --rounds "${ROUNDS:-3}" --in "$work" --only swap |
            sed -n '/round/p'
        continue
    fi
    if [[ $c == killed-c79-* ]] && [ -z "$c79" ]; then
        echo "== $c: (no C79_BRINDLE)"
        continue
    fi
    if [ "$c" = reader ]; then
        echo "== a reader of the model during 20 runs"
        reader "$old"
        reader "$new"
        continue
    fi
    echo "== $c"
    run "$old" "$c"
    run "$new" "$c"
done
