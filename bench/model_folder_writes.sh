#!/usr/bin/env bash
# How two builds of brindle reach the files of the model they build, and what
# another member of a group that shares the model's folder can make of it.
#
#   bench/model_folder_writes.sh OLD_BRINDLE NEW_BRINDLE [--rounds N] [--in FOLDER] [--only calls|swap]
#
# --in FOLDER: runs in a fresh folder below FOLDER (default /tmp), so that
# they can run on another file system (a FUSE share); --only: the calls or
# the swap loop alone.
#
# First, where strace is there (Debian package strace), the calls of a whole
# run of the example town (geodatabases and shapefiles) that reach an entry
# in the run's unfinished folder, by how they reach it: by a path through
# the folder's name, relative to the descriptor of the folder (or of one
# inside it), or through /proc/self/fd/<n> (a library given a path).
#
# Then the swap loop (needs root): the town with a coarse mesh in a folder
# of mode 2770 that root and the group 4321 share; the user 1234, a member,
# exchanges (renameat2 with RENAME_EXCHANGE; where the file system cannot,
# three renames) the run's unfinished folder,
# for a millisecond and a half each way, with a link of theirs to a folder of
# root's elsewhere, or with a folder of theirs that the group may write.
# Per program and round: the exit code, the first fault, the files that
# landed where the link leads or in the member's folder, and what is at the
# model's name.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 OLD_BRINDLE NEW_BRINDLE [--rounds N] [--in FOLDER] [--only calls|swap]" >&2; exit 2; }
programs=("$(readlink -f "$1")" "$(readlink -f "$2")")
shift 2
rounds=5
in=/tmp
only=""
while [ $# -gt 0 ]; do
    case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --in) in="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
work=$(mktemp -d "$in/model-folder-writes.XXXXXX")
chmod 755 "$work"
swapper=0
cleanup() {
    [ "$swapper" -gt 0 ] && kill "$swapper" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

[ "$only" = swap ] || echo "== The calls of a whole run that reach an entry of its unfinished folder"
if [ "$only" = swap ]; then
    :
elif command -v strace >/dev/null; then
    for exe in "${programs[@]}"; do
        dir="$work/strace"
        rm -rf "$dir"
        cp -r "$root/examples/town" "$dir"
        sed -i 's|<shapefile_export>0<|<shapefile_export>1<|' "$dir/control.xml"
        (cd "$dir" && strace -f -qq -o "$work/calls" \
            -e trace=openat,open,creat,mkdir,mkdirat,rename,renameat2,unlink,unlinkat,close \
            "$exe" control.xml town >/dev/null 2>&1) || echo "  (the run of $exe failed)"
        echo "$exe:"
        python3 - "$work/calls" <<'EOF'
import re, sys
# Descriptors open on the unfinished folder or on an entry inside it.
inside = set()
counts = {}
def count(kind):
    counts[kind] = counts.get(kind, 0) + 1
call = re.compile(r'^\d+\s+(openat|open|creat|mkdir|mkdirat|rename|renameat2|unlink|unlinkat|close)\((.*)$')
for line in open(sys.argv[1]):
    m = call.match(line)
    if not m or 'resumed>' in line:
        continue
    name, args = m.groups()
    result = re.search(r'= (-?\d+)', line.rsplit(')', 1)[-1])
    fd = int(result.group(1)) if result else -1
    if name == 'close':
        inside.discard(args.split(')')[0])
        continue
    at = re.match(r'(\d+|AT_FDCWD), "([^"]*)"', args) if name in ('openat', 'mkdirat', 'unlinkat', 'renameat2') \
        else None
    folder, path = (at.group(1), at.group(2)) if at else ('AT_FDCWD', re.match(r'"([^"]*)"', args).group(1))
    if 'unfinished-' in path:
        if '/' in path.split('unfinished-', 1)[1]:
            count('by a path through the unfinished folder\'s name')
        elif name == 'openat':
            count('the unfinished folder itself opened by its name')
            if fd >= 0:
                inside.add(str(fd))
        else:
            count('the unfinished folder itself made, renamed or removed by its name')
    elif path.startswith('/proc/self/fd/'):
        count('through /proc/self/fd/<n> (a library given a path)')
    elif folder in inside:
        count('relative to the descriptor of the folder or of an entry inside it')
        if name == 'openat' and fd >= 0:
            inside.add(str(fd))
for kind, n in sorted(counts.items()):
    print(f'  {n:5d}  {kind}')
EOF
    done
else
    echo "  (no strace)"
fi

[ "$only" = calls ] && exit 0
echo
echo "== The swap loop, $rounds rounds per program and decoy"
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "  (needs root and setpriv)"
    exit 0
fi
. "$root/bench/coarse_example.sh"
mkdir "$work/town"
coarseExample "$work/town" "${programs[1]}"
# The member: exchanges the entry whose name starts with the unfinished
# folder's with the decoy, back and forth, until it is ended.
cat >"$work/swap.py" <<'EOF'
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
folder, decoy = sys.argv[1], sys.argv[2]
fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
def swap(a, b):
    # In one step; where the file system cannot (FUSE, EINVAL), in three.
    if libc.renameat2(fd, a, fd, b, 2) == 0:
        return True
    if ctypes.get_errno() != 22:
        return False
    try:
        os.rename(a, b'swap-hold', src_dir_fd=fd, dst_dir_fd=fd)
        os.rename(b, a, src_dir_fd=fd, dst_dir_fd=fd)
        os.rename(b'swap-hold', b, src_dir_fd=fd, dst_dir_fd=fd)
        return True
    except OSError:
        return False
while True:
    names = [n for n in os.listdir(folder) if n.startswith('town.model.unfinished-')]
    if not names:
        time.sleep(0.0001)
        continue
    a, b = names[0].encode(), decoy.encode()
    if not swap(a, b):
        continue
    time.sleep(0.0015)
    swap(a, b)
    time.sleep(0.0015)
EOF
chmod 644 "$work/swap.py"
for exe in "${programs[@]}"; do
    for decoy in link folder; do
        for ((round = 1; round <= rounds; round++)); do
            run="$work/run"
            rm -rf "$run" "$work/elsewhere"
            cp -r "$work/town/base" "$run"
            chmod 755 "$run"
            mkdir "$work/elsewhere"
            echo "my mesh" >"$work/elsewhere/mesh.ply"
            mkdir "$run/shared"
            mv "$run/built.model" "$run/shared/town.model"
            rm -f "$run"/built.model.*
            chown root:4321 "$run/shared"
            chmod 2770 "$run/shared"
            if [ "$decoy" = link ]; then
                ln -s "$work/elsewhere" "$run/shared/decoy"
            else
                mkdir "$run/shared/decoy"
                chmod 2770 "$run/shared/decoy"
            fi
            chown -h 1234:4321 "$run/shared/decoy"
            setpriv --reuid=1234 --regid=1234 --groups=4321 /usr/bin/python3 "$work/swap.py" "$run/shared" decoy &
            swapper=$!
            rc=0
            (cd "$run" && timeout 120 "$exe" control.xml shared/town >"$work/out" 2>&1) || rc=$?
            kill "$swapper" 2>/dev/null || true
            wait "$swapper" 2>/dev/null || true
            swapper=0
            fault=$(grep -a -m 1 '^Error: ' "$work/out" | sed 's/^Error: //' | cut -c1-110 || true)
            landed=$(find -L "$work/elsewhere" -mindepth 1 ! -name mesh.ply | wc -l)
            [ "$(cat "$work/elsewhere/mesh.ply")" = "my mesh" ] || landed="$landed, mesh.ply replaced"
            member=$(find "$run/shared" -maxdepth 1 -user 1234 -type d)
            inMember=0
            [ -n "$member" ] && inMember=$(find "$member" -mindepth 1 | wc -l)
            at=$(stat -c '%F of %U' "$run/shared/town.model" 2>/dev/null || echo nothing)
            printf '  %s, %s, round %d: exit %d; landed where the link leads: %s; in the member'"'"'s folder: %s; at the model'"'"'s name: %s%s\n' \
                "$exe" "$decoy" "$round" "$rc" "$landed" "$inMember" "$at" "${fault:+; $fault}"
        done
    done
done
