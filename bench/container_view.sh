#!/usr/bin/env bash
# Runs under a limit that the run's own view of the cgroups does not show,
# and runs under a limit below what the reading of their points takes.
#
# The container's view: the limit sits on a parent cgroup P (LIMIT times the
# input's peak resident set without a limit, read from the first program
# given); the run lies in P's child C, which has no limit of its own, and
# sees the hierarchy either through a cgroup namespace rooted at C with the
# memory hierarchy mounted there anew (as a container sees it: "namespace"),
# with C bind-mounted over the hierarchy's mount point (as some job managers
# mount it: "bind"), or through a cgroup namespace rooted at C whose mount
# was left as it was ("kept": unshare --cgroup alone; /proc/self/cgroup reads
# "/", the mount's root "/../.." up to the hierarchy's root). Inputs: the example town (CM2, 0.7), towngen's 1 km² town of seed 2
# (CM2, 10) and the town of real layout of the shared fixtures (Triangle
# library, 2). A refusal's advice is followed under the same view: the size
# it names, and P's limit raised by the memory it asks for more.
#
# The reading: towngen's 1 km² town of seed 2 (1.18 million points in four
# node files) under cgroup limits of READING MiB on the run's own cgroup,
# the memory a refusal asks for more followed.
#
# For each program, each run: the exit code, the first fault (or "built"),
# and what it leaves beside the model (lock file, record, unfinished
# folder). Needs root (mounts in a namespace of its own) and the v1 memory
# hierarchy, writable, at /sys/fs/cgroup/memory. --views: which views run
# (all three by default); --reading "": no runs of the reading.
#
#   bash bench/container_view.sh [--towngen TOWNGEN] [--limit 0.8] [--views "namespace bind kept"]
#                                [--reading "40 45 50 55"] [--work W] BRINDLE...
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

towngen="$root/build/towngen"
factor=0.8
readingLimits="40 45 50 55"
views="namespace bind kept"
work=""
fixtures="$root/../shared/fixtures"
while [ $# -gt 0 ]; do
    case "$1" in
    --towngen) towngen="$(realpath "$2")"; shift 2 ;;
    --limit) factor="$2"; shift 2 ;;
    --reading) readingLimits="$2"; shift 2 ;;
    --views) views="$2"; shift 2 ;;
    --work) work="$(realpath -m "$2")"; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 1 ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [options] BRINDLE..." >&2; exit 1; }
programs=()
for p in "$@"; do programs+=("$(realpath "$p")"); done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "needs root: the runs mount the hierarchy in a namespace of their own" >&2; exit 1; }

hierarchy=/sys/fs/cgroup/memory
own=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)
[ -n "$own" ] && [ -w "$hierarchy${own%/}" ] || { echo "no writable v1 memory hierarchy at $hierarchy" >&2; exit 1; }
parent="$hierarchy${own%/}/container-view-$$"
child="$parent/run"
[ -n "$work" ] || work=$(mktemp -d)
mkdir -p "$work"
cleanUp() {
    for g in "$child" "$parent"; do [ ! -d "$g" ] || rmdir "$g" 2> /dev/null || true; done
}
trap cleanUp EXIT
mkdir "$parent" "$child"

setKey() { # control key value
    sed -i "s#<$2>[^<]*<#<$2>$3<#" "$1"
}

makeInput() { # id
    local d="$work/inputs/$1"
    [ -d "$d" ] && return 0
    mkdir -p "$work/inputs"
    case "$1" in
    town-cm2) cp -r examples/town "$d"; setKey "$d/control.xml" triangulator 2; setKey "$d/control.xml" maxtrianglesize 0.7 ;;
    district-cm2)
        "$towngen" --out "$d" --size district --seed 2 > /dev/null
        setKey "$d/control.xml" triangulator 2; setKey "$d/control.xml" maxtrianglesize 10 ;;
    layout-tri)
        [ -f "$fixtures/layout-town.tar.xz" ] || return 1
        tar -xJf "$fixtures/layout-town.tar.xz" -C "$work/inputs" && mv "$work/inputs/layout-town" "$d"
        setKey "$d/control.xml" triangulator 1; setKey "$d/control.xml" maxtrianglesize 2 ;;
    esac
    setKey "$d/control.xml" geodatabase_export 0
    setKey "$d/control.xml" shapefile_export 0
}

# run program input folder cgroup [view]: the input in folder, the process in
# cgroup, seeing the hierarchy as view tells (namespace, bind, kept or
# nothing). Prints the exit code, the first fault or "built", the first
# warning, what is left beside.
run() {
    local program="$1" input="$2" folder="$3" group="$4" view="${5:-}" code=0 prefix=()
    rm -rf "$folder" && cp -r "$input" "$folder"
    case "$view" in
    namespace) prefix=(unshare --cgroup --mount /bin/sh -c
                   "umount $hierarchy && mount -t cgroup -o memory cgroup $hierarchy && exec \"\$0\" \"\$@\"") ;;
    bind) prefix=(unshare --mount /bin/sh -c "mount --bind $group $hierarchy && exec \"\$0\" \"\$@\"") ;;
    kept) prefix=(unshare --cgroup) ;;
    esac
    (cd "$folder" && /bin/sh -c 'echo $$ > "$0" && exec "$@"' "$group/cgroup.procs" \
        /usr/bin/time -f '%M' -o time.txt timeout 900 "${prefix[@]}" "$program" control.xml m > log.txt 2> err.txt) ||
        code=$?
    local said left
    if [ "$code" = 0 ]; then
        said=built
    else
        said=$(grep -h -m1 -E "needs? about|Ran out of memory|cannot|Cannot" "$folder/err.txt" "$folder/log.txt" |
            head -1 || true)
        [ -n "$said" ] || said="(no message)"
    fi
    left=$(ls -A "$folder" | grep -E '^m\.model\.' | tr '\n' ' ' || true)
    named=$(grep -o "at least [0-9.e+]* here" <<< "$said" | awk '{print $3}' || true)
    more=$(grep -o "give the run [0-9.]* [MG]iB more memory" <<< "$said" | awk '{print $5 == "GiB" ? $4 * 1024 : $4}' || true)
    printf '    exit %s, peak %s MiB: %s\n' "$code" "$(tail -1 "$folder/time.txt" | awk '{printf "%.0f", $1 / 1024}')" \
        "$said"
    warned=$(grep -m1 -E "^No .* can be seen" "$folder/log.txt" || true)
    [ -z "$warned" ] || printf '      warned: %s\n' "$warned"
    printf '      left beside the model: %s\n' "${left:-nothing}"
}

echo "== the container's view: a parent limited to $factor times the peak, the run in its child without a limit"
for id in town-cm2 district-cm2 layout-tri; do
    makeInput "$id" || { echo "input $id left out (its source is missing)"; continue; }
    echo "-1" > "$parent/memory.limit_in_bytes"
    folder="$work/runs/$id"
    mkdir -p "$work/runs"
    peakKiB=$( (run "${programs[0]}" "$work/inputs/$id" "$folder" "$child" > /dev/null); tail -1 "$folder/time.txt")
    limit=$(awk -v k="$peakKiB" -v f="$factor" 'BEGIN {printf "%.0f", k * 1024 * f}')
    echo "$id: peak $((peakKiB / 1024)) MiB without a limit; P limited to $((limit / 1048576)) MiB"
    echo "$limit" > "$parent/memory.limit_in_bytes"
    for program in "${programs[@]}"; do
        for view in $views; do
            echo "  $program, $view:"
            run "$program" "$work/inputs/$id" "$folder" "$child" "$view"
            if [ -n "$named" ]; then
                echo "    followed, at maxtrianglesize $named:"
                cp -r "$work/inputs/$id" "$work/inputs/$id-named"
                setKey "$work/inputs/$id-named/control.xml" maxtrianglesize "$named"
                run "$program" "$work/inputs/$id-named" "$folder" "$child" "$view" | sed 's/^/  /'
                rm -rf "$work/inputs/$id-named"
            fi
            if [ -n "$more" ]; then
                echo "    followed, P given $more MiB more:"
                awk -v l="$limit" -v m="$more" 'BEGIN {printf "%.0f\n", l + m * 1048576}' > "$parent/memory.limit_in_bytes"
                run "$program" "$work/inputs/$id" "$folder" "$child" "$view" | sed 's/^/  /'
                echo "$limit" > "$parent/memory.limit_in_bytes"
            fi
        done
    done
    echo "-1" > "$parent/memory.limit_in_bytes"
done

if [ -n "$readingLimits" ]; then
    echo "== the reading: towngen's 1 km² town of seed 2 under a limit of the run's own cgroup"
    makeInput district-cm2
    echo "  $(cat "$work/inputs/district-cm2/dgm/total_node_count.txt" 2> /dev/null || echo '?') points in" \
        "$(ls "$work/inputs/district-cm2/dgm" | grep -vc total_node_count) node files"
    for mib in $readingLimits; do
        echo $((mib * 1048576)) > "$child/memory.limit_in_bytes"
        for program in "${programs[@]}"; do
            echo "  $mib MiB, $program:"
            run "$program" "$work/inputs/district-cm2" "$work/runs/reading" "$child"
            if [ -n "$more" ]; then
                echo "    followed, given $more MiB more:"
                awk -v l="$mib" -v m="$more" 'BEGIN {printf "%.0f\n", (l + m) * 1048576}' > "$child/memory.limit_in_bytes"
                run "$program" "$work/inputs/district-cm2" "$work/runs/reading" "$child" | sed 's/^/  /'
                echo $((mib * 1048576)) > "$child/memory.limit_in_bytes"
            fi
        done
    done
    echo "-1" > "$child/memory.limit_in_bytes"
fi
