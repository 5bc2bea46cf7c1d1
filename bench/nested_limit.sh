#!/usr/bin/env bash
# A run below a parent cgroup whose memory limit another child shares, as a
# batch job's steps, a slice's services or a pod's containers share it: the
# example town (CM2 triangulator, no geodatabase) in the child "run", whose
# own limit is OWN MiB, below a parent of PARENT MiB whose child "other" holds
# HOLD MiB of anonymous memory (a small program, built here with cc, that
# touches it and waits). Every brindle given runs the same case, one after
# the other; for each the script shows the exit code, the peak resident set,
# the first fault message, what is left in the folder, whether the other
# child still holds its memory and the parent's peak usage. The cgroups are
# made below this script's own one and removed at the end; needs a writable
# cgroup hierarchy with the memory controller (v1 or v2).
#
#   bash bench/nested_limit.sh [--parent MiB] [--own MiB] [--hold MiB] [--size maxtrianglesize] BRINDLE...
#
# Defaults: a parent of 300 MiB, the run's own limit 290 MiB, 127 MiB held,
# maxtrianglesize 0.3.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

parentMiB=300
ownMiB=290
holdMiB=127
size=0.3
while [ $# -gt 0 ]; do
    case "$1" in
    --parent) parentMiB="$2"; shift 2 ;;
    --own) ownMiB="$2"; shift 2 ;;
    --hold) holdMiB="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 1 ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [options] BRINDLE..." >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }

own1=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)
own2=$(awk -F: '$1 == "0" {print $3}' /proc/self/cgroup)
if [ -n "$own1" ] && [ -w "/sys/fs/cgroup/memory${own1%/}" ]; then
    parent="/sys/fs/cgroup/memory${own1%/}/nested-limit-$$"
    limitFile=memory.limit_in_bytes
    peakFile=memory.max_usage_in_bytes
elif [ -n "$own2" ] && [ -f /sys/fs/cgroup/cgroup.controllers ]; then
    parent="/sys/fs/cgroup${own2%/}/nested-limit-$$"
    limitFile=memory.max
    peakFile=memory.peak
else
    echo "no writable cgroup hierarchy with the memory controller" >&2
    exit 1
fi

work=$(mktemp -d)
holder=""
cleanUp() {
    [ -z "$holder" ] || { kill "$holder" 2> /dev/null || true; wait "$holder" 2> /dev/null || true; }
    for g in "$parent/run" "$parent/other" "$parent"; do
        [ ! -d "$g" ] || rmdir "$g" 2> /dev/null || true
    done
    rm -rf "$work"
}
trap cleanUp EXIT

cat > "$work/holder.c" << 'EOF'
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
/* holder PROCS MIB: joins the cgroup, touches MIB MiB, says "holding", waits. */
int main(int argc, char** argv)
{
    FILE* procs = argc == 3 ? fopen(argv[1], "w") : NULL;
    if (!procs || fprintf(procs, "%d\n", (int)getpid()) < 0 || fclose(procs) != 0)
        return 1;
    size_t bytes = (size_t)atol(argv[2]) << 20;
    volatile char* block = malloc(bytes);
    if (!block)
        return 2;
    for (size_t k = 0; k < bytes; k += 4096)
        block[k] = 1;
    printf("holding\n");
    fflush(stdout);
    pause();
    return 0;
}
EOF
cc -O1 -o "$work/holder" "$work/holder.c"

mkdir "$parent"
[ "$limitFile" = memory.limit_in_bytes ] || echo +memory > "$parent/cgroup.subtree_control"
echo $((parentMiB << 20)) > "$parent/$limitFile"
mkdir "$parent/other" "$parent/run"
echo $((ownMiB << 20)) > "$parent/run/$limitFile"
"$work/holder" "$parent/other/cgroup.procs" "$holdMiB" > "$work/holder.out" &
holder=$!
until grep -q holding "$work/holder.out" 2> /dev/null; do
    kill -0 "$holder" 2> /dev/null || { echo "the holder could not hold $holdMiB MiB" >&2; exit 1; }
    sleep 0.1
done

echo "parent $parentMiB MiB ($parent/$limitFile), run's own $ownMiB MiB, other child holding $holdMiB MiB;" \
     "example town, CM2, maxtrianglesize $size, no geodatabase"
for brindle in "$@"; do
    brindle=$(realpath "$brindle")
    town="$work/town"
    rm -rf "$town" && cp -r "$root/examples/town" "$town"
    sed -i "s#<triangulator>[^<]*<#<triangulator>2<#; s#<maxtrianglesize>[^<]*<#<maxtrianglesize>$size<#;
            s#<geodatabase_export>[^<]*<#<geodatabase_export>0<#" "$town/control.xml"
    [ "$peakFile" = memory.max_usage_in_bytes ] && echo 0 > "$parent/$peakFile" || true
    set +e
    (cd "$town" && /usr/bin/time -f "%M" -o "$work/peak" sh -c 'echo $$ > "$0" && exec "$@"' \
        "$parent/run/cgroup.procs" "$brindle" control.xml out -pipe > "$work/out" 2> "$work/err")
    code=$?
    set -e
    echo "== $brindle"
    echo "exit $code, peak resident set $(( $(tail -n 1 "$work/peak" | tr -dc 0-9) / 1024 )) MiB" \
         "(the parent's peak usage $(( $(cat "$parent/$peakFile" 2> /dev/null || echo 0) >> 20 )) MiB)"
    fault=$(grep -m 1 '"type":"fault"' "$work/err" || true)
    echo "message: ${fault:-none}"
    echo "left: $(ls "$town" | tr '\n' ' ')"
    echo "the other child holds still: $(kill -0 "$holder" 2> /dev/null && echo yes || echo no)"
done
