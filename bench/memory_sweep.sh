#!/usr/bin/env bash
# Builds under memory limits: varied inputs, each under cgroup memory limits
# of 0.5 to 1.5 times its peak resident set without a limit, set on a cgroup
# below this script's own (made by the script and removed by it; needs a
# writable cgroup hierarchy with the memory controller, v1 or v2).
#
# Every run builds, is refused with the memory message, or is killed without
# a word (what it leaves behind is listed). A refusal that names a
# maxtrianglesize is followed: the same input at that size under the same
# limit, and again at the size a refusal of that run names, up to five times.
# The memory a refusal asks for more is given once, under the same limit
# otherwise (the run at its own size under the limit raised by that much),
# and so are the points a refusal says would fit (the first of the node
# files' points, as many as it names, the count file saying as many).
# A refusal that names none ("no maxtrianglesize ... makes the build fit",
# the estimate's figures at 1000, or "... may fit" of earlier programs) is
# set against the same run, and the same at 1000, with the check switched
# off:
# run in a mount namespace of its own without the cgroup hierarchies, where
# the process can find no limit (it is still enforced), so that a build that
# would fit builds and one that would not is killed. Every model built under
# a limit is compared byte for byte with the same build without one.
#
#   bash bench/memory_sweep.sh [--brindle BRINDLE] [--vs BRINDLE] [--inputs "ID ..." | --inputs held-out
#                              | --inputs crowded] [--factors "0.8 ..."] [--address-space "MiB ..."]
#                              [--address-factors "1.0 ..."] [--threads "1 2 8"] [--work FOLDER]
#                              [--fixtures FOLDER] [--towngen TOWNGEN] [--reference BRINDLE]
#                              [--peaks FILE] [--estimates BRINDLE] [--namespace-factors "0.8 ..."]
#                              [--wide-cpus LIST]
#
# The inputs (ID: what, triangulator, maxtrianglesize):
#   town-cm2       the example town, CM2, 0.7
#   town-tri-gdb   the example town, Triangle library, 2, geodatabase export on
#   coarse-cm2     the example town at resolution 5 (a raster of 500 m cells,
#                  segments split every 20 m), CM2, 5
#   river-cm2      the example town with a reach of a 1D river, CM2, 2
#   dense-cm2      the example town with ten times its elevation points, CM2, 2
#   doubled-tri    towngen's small town of seed 4 with doubled streets
#                  (bench/doubled_streets.py), Triangle library, 1
#   small-cm2      towngen's small town of seed 5, CM2, 200 (its nodes make
#                  the mesh)
#   layout-tri     the town of real layout of the shared fixtures (if
#                  ../shared/fixtures/layout-town.tar.xz is there), Triangle
#                  library, 2
#   layout-cm2     the same, CM2, 50
#   district-cm2   towngen's 1 km² town of seed 2, CM2, 10
#   district-rows-cm2 towngen's 1 km² town of seed 2 with row houses
#                  (--houses rows: 2,600 houses 0.4 to 1 m apart), CM2, 50
#   rows-small-tri towngen's small town with row houses (120), Triangle
#                  library, 20
#   strip-tri      towngen's town along one road (--size strip: 4 km x 110 m,
#                  590,000 points), Triangle library, 5
# None of them is among the builds the memory check's figures were fitted on
# (the example town at resolution 1 and 5 at other sizes, towngen's small
# town of seed 2, its 1 km² town of seed 1).
# Held out of the development of the estimate of the mesh, towns of
# another generator (../shared/fixtures/other-generator-towns.tar.xz;
# --inputs held-out runs these six):
#   other-small-tri   small-21 (0.08 km², 49,000 points), Triangle library, 0.5
#   other-small-cm2   small-21, CM2, 20
#   other-walls-tri   walls-22 (walls), Triangle library, 2
#   other-walls-cm2   walls-22, CM2, 500 (its nodes make the mesh)
#   other-wide-tri    wide-23 (0.22 km², 300,000 points), Triangle library, 5
#   other-wide-cm2    wide-23, CM2, 2
# and two towns of a third generator (../shared/fixtures/ring-towns.tar.xz:
# ring and radial roads, a lake, a river strip, resolution areas, walls;
# 250,000 and 300,000 points):
#   ring-81-tri       ring-81, Triangle library, 10
#   ring-81-cm2       ring-81, CM2, 10
#   ring-82-tri       ring-82, Triangle library, 10
#   ring-82-cm2       ring-82, CM2, 10
# Towns where houses crowd (--inputs crowded runs the first six): the two of
# ../shared/fixtures/crowded-towns.tar.xz, each with the CM2 triangulator at
# 40 as its control file sets it, and four of layouts that bench/layouts.py
# writes (seed 1); the estimate of the mesh was developed on the two, none
# of the four was among the towns it was made on:
#   crowded-many      many: 10,489 houses of many sizes, shared walls
#   crowded-rows      rows: 7,500 row houses 0.4 to 1 m apart, garden walls
#   huts-cm2          huts: an informal settlement, 10,000 huts 0.3 to 2 m
#                     apart at any angle, CM2, 20
#   blocks-cm2        blocks: perimeter blocks, row buildings sharing their
#                     walls round courtyards, CM2, 10
#   halls-cm2         halls: an industrial estate, halls with service gaps of
#                     0.8 to 3 m, docks, fences, CM2, 8
#   campus-cm2        campus: curved buildings drawn every 0.3 to 0.6 m, CM2, 12
#   huts-tri, blocks-tri, halls-tri, campus-tri: the same with the Triangle
#                     library at the same sizes
#
# With --address-space every input is also run under ulimit -v of each of the
# sizes given, on the threads the script may use: a refusal there names them
# and the size that fits on one thread, which is followed on one. With
# --address-factors the limits are those factors of each input's peak of
# address space on one thread without a limit (VmPeak, read while it runs);
# --threads runs them on each of the thread counts given.
#
# Without --brindle builds brindle and towngen in Release into build-bench/;
# the runs are kept in build-bench/memory_sweep/ (--work: elsewhere). --vs
# runs another brindle program (e.g. a build of an earlier version) on the
# same runs, after this one's. Runs use the CPUs the script may use (run it
# under taskset to choose them). With --brindle and --towngen nothing is
# built, so that several sweeps may run at once (each with its own --work);
# --reference: the program whose peaks without a limit set the limits, the
# same for every program swept (by default each program's own); --peaks: the
# peaks.tsv of an earlier sweep instead, so that a later sweep faces the very
# same limits. With --threads the cgroup limits are also run on each of the
# thread counts given, each limit a factor of the peak on that many threads.
#
# The sweep writes, beside its console lines, results.tsv (a line for every
# run: the input, the kind of limit, the threads, the factor, what the run
# was for, the limit, the result, the advice and the run's peaks of resident
# set and address space), peaks.tsv (each input's peaks without a limit on
# each thread count) and estimates.tsv (the memory check's figures against
# the mesh's counts, from a run at debuglevel 1 of --estimates, by default
# the program swept, where its log holds them; else the triangles that its
# refusals state). bench/memory_table.py makes the tables of one sweep or of
# two side by side out of them.
#
# --namespace-factors: the run in a child cgroup without a limit below a
# parent limited to each factor times the peak, after unshare --cgroup with
# the hierarchy's mount left as it was (the run's /proc/self/cgroup reads /,
# the mount's root lies above the namespace's), on each thread count; a
# refusal's advice is followed under the same view.
#
# A build runs on no more threads than the CPUs it may use: runs on more
# threads than the script may use run on the CPUs of --wide-cpus (a taskset
# list, e.g. 0-7), the others on the script's. results.tsv holds the threads
# each run ran on.
#
# Under either kind of limit the sizes named are to grow finer as the limit
# grows: a size named (or named for one thread) larger than the one named
# under a lower limit of the same input and threads is counted as named
# against the room.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

brindle=""
other=""
inputs="town-cm2 town-tri-gdb coarse-cm2 river-cm2 dense-cm2 doubled-tri small-cm2 layout-tri layout-cm2 district-cm2"
factors="0.5 0.6 0.7 0.8 0.9 1.0 1.1 1.25 1.5"
work="$root/build-bench/memory_sweep"
spaces=""
fixtures="$root/../shared/fixtures"
spaceFactors=""
threadCounts=""
towngen=""
reference=""
peaksFile=""
estimator=""
namespaceFactors=""
wideCpus=""
while [ $# -gt 0 ]; do
    case "$1" in
    --brindle) brindle="$(realpath "$2")"; shift 2 ;;
    --vs) other="$(realpath "$2")"; shift 2 ;;
    --inputs) inputs="$2"; shift 2 ;;
    --factors) factors="$2"; shift 2 ;;
    --work) work="$(realpath -m "$2")"; shift 2 ;;
    --address-space) spaces="$2"; shift 2 ;;
    --address-factors) spaceFactors="$2"; shift 2 ;;
    --threads) threadCounts="$2"; shift 2 ;;
    --fixtures) fixtures="$(realpath "$2")"; shift 2 ;;
    --towngen) towngen="$(realpath "$2")"; shift 2 ;;
    --reference) reference="$(realpath "$2")"; shift 2 ;;
    --peaks) peaksFile="$(realpath "$2")"; shift 2 ;;
    --estimates) estimator="$(realpath "$2")"; shift 2 ;;
    --namespace-factors) namespaceFactors="$2"; shift 2 ;;
    --wide-cpus) wideCpus="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 1 ;;
    esac
done
[ "$inputs" = held-out ] &&
    inputs="other-small-tri other-small-cm2 other-walls-tri other-walls-cm2 other-wide-tri other-wide-cm2
            ring-81-tri ring-81-cm2 ring-82-tri ring-82-cm2"
[ "$inputs" = crowded ] && inputs="crowded-many crowded-rows huts-cm2 blocks-cm2 halls-cm2 campus-cm2"
if [ -z "$brindle" ] || [ -z "$towngen" ]; then
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF > /dev/null
    cmake --build build-bench -j 3 --target towngen $([ -z "$brindle" ] && echo brindle) > /dev/null
    [ -n "$towngen" ] || towngen="$root/build-bench/towngen"
    [ -n "$brindle" ] || brindle="$root/build-bench/brindle"
fi
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }
command -v unshare > /dev/null || { echo "needs unshare (util-linux)" >&2; exit 1; }
# The peaks without a limit that set the limits: input/threads -> MiB of
# resident set (rssPeak) and of address space (vmPeak); threads "all" for a
# run on every CPU the script may use.
declare -A rssPeak vmPeak
if [ -n "$peaksFile" ]; then
    [ -f "$peaksFile" ] || { echo "no peaks file $peaksFile" >&2; exit 1; }
    while IFS=$'\t' read -r id peakThreads rss vm; do
        [ "$id" = input ] && continue
        rssPeak[$id/$peakThreads]=$rss
        vmPeak[$id/$peakThreads]=$vm
    done < "$peaksFile"
fi
rm -rf "$work"
mkdir -p "$work/inputs"
results="$work/results.tsv"
printf 'program\tinput\tkind\tthreads\tfactor\trole\tlimit\tsize\tresult\tnamed\tmore\tfitPoints\toneThread\trss\tvm\tstated\tran\tat1000\n' \
    > "$results"

# ---- The cgroup: v1 memory hierarchy, else the unified one. ----
own1=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)
own2=$(awk -F: '$1 == "0" {print $3}' /proc/self/cgroup)
if [ -n "$own1" ] && [ -w "/sys/fs/cgroup/memory${own1%/}" ]; then
    group="/sys/fs/cgroup/memory${own1%/}/memory-sweep-$$"
    limitFile=memory.limit_in_bytes
    noLimit=-1
elif [ -n "$own2" ] && [ -f /sys/fs/cgroup/cgroup.controllers ]; then
    group="/sys/fs/cgroup${own2%/}/memory-sweep-$$"
    limitFile=memory.max
    noLimit=max
else
    echo "no writable cgroup hierarchy with the memory controller" >&2
    exit 1
fi
mkdir "$group"
# The namespace case: a parent with the limit, the run in its child.
nsParent="$group-parent"
nsChild="$nsParent/run"
mkdir "$nsParent" "$nsChild"
removeGroups() {
    local g
    for g in "$group" "$nsChild" "$nsParent"; do [ ! -d "$g" ] || rmdir "$g" 2> /dev/null || true; done
}
trap removeGroups EXIT

# ---- The inputs ----
setKey() { # control key value
    if grep -q "<$2>" "$1"; then
        sed -i "s#<$2>[^<]*<#<$2>$3<#" "$1"
    else
        sed -i "s#</TavuSurfFlag>#</TavuSurfFlag>\n      <$2>$3</$2>#" "$1"
    fi
}

makeInput() { # id
    local d="$work/inputs/$1"
    case "$1" in
    town-cm2 | town-tri-gdb | coarse-cm2 | river-cm2 | dense-cm2) cp -r examples/town "$d" ;;
    doubled-tri)
        "$towngen" --out "$work/inputs/small4" --size small --seed 4 > /dev/null
        python3 bench/doubled_streets.py "$work/inputs/small4" "$d" --seed 1 > /dev/null ;;
    small-cm2) "$towngen" --out "$d" --size small --seed 5 > /dev/null ;;
    district-cm2) "$towngen" --out "$d" --size district --seed 2 > /dev/null ;;
    district-rows-cm2) "$towngen" --out "$d" --size district --seed 2 --houses rows > /dev/null ;;
    rows-small-tri) "$towngen" --out "$d" --size small --houses rows > /dev/null ;;
    strip-tri) "$towngen" --out "$d" --size strip > /dev/null ;;
    layout-tri | layout-cm2)
        local fixture="$fixtures/layout-town.tar.xz"
        [ -f "$fixture" ] || return 1
        mkdir -p "$work/inputs/layout" && tar -xJf "$fixture" -C "$work/inputs/layout"
        mv "$work/inputs/layout/layout-town" "$d" && rmdir "$work/inputs/layout" ;;
    other-*)
        local fixture="$fixtures/other-generator-towns.tar.xz" town
        [ -f "$fixture" ] || return 1
        case "$1" in
        other-small-*) town=small-21 ;;
        other-walls-*) town=walls-22 ;;
        other-wide-*) town=wide-23 ;;
        esac
        mkdir -p "$work/inputs/other" && tar -xJf "$fixture" -C "$work/inputs/other"
        mv "$work/inputs/other/other-towns/$town" "$d" && rm -rf "$work/inputs/other" ;;
    ring-*)
        local fixture="$fixtures/ring-towns.tar.xz" town="${1%-*}"
        [ -f "$fixture" ] || return 1
        mkdir -p "$work/inputs/ring" && tar -xJf "$fixture" -C "$work/inputs/ring"
        mv "$work/inputs/ring/$town" "$d" && rm -rf "$work/inputs/ring" ;;
    crowded-*)
        local fixture="$fixtures/crowded-towns.tar.xz"
        [ -f "$fixture" ] || return 1
        mkdir -p "$work/inputs/crowded" && tar -xJf "$fixture" -C "$work/inputs/crowded"
        mv "$work/inputs/crowded/crowded-towns/${1#crowded-}" "$d" && rm -rf "$work/inputs/crowded" ;;
    huts-* | blocks-* | halls-* | campus-*) python3 bench/layouts.py "${1%-*}" "$d" > /dev/null ;;
    *) echo "unknown input $1" >&2; exit 1 ;;
    esac
    local c="$d/control.xml"
    setKey "$c" geodatabase_export 0
    setKey "$c" shapefile_export 0
    case "$1" in
    town-cm2) setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 0.7 ;;
    town-tri-gdb) setKey "$c" triangulator 1; setKey "$c" maxtrianglesize 2; setKey "$c" geodatabase_export 1 ;;
    coarse-cm2) setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 5; setKey "$c" resolution 5 ;;
    river-cm2)
        setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 2
        setKey "$c" river1DFlag 1; setKey "$c" river1Dfile_prefix r
        setKey "$c" river1DInterpolationDistance 5; setKey "$c" river1DDesiredBankNodeDistance 5
        printf '1\n0 m0.txt l0.txt r0.txt c0.txt\n' > "$d/r.edges"
        printf '1.0\n2140 980\n2140 1220\n' > "$d/m0.txt"
        printf '2145 970\n2145 1230\n' > "$d/l0.txt"
        printf '2135 970\n2135 1230\n' > "$d/r0.txt"
        printf '1;1.02;3;;;\n0 1 -10 5 2150 1000 0.03\n1 1 0 1 2140 1000 0.04\n2 1 10 5 2130 1000\n' > "$d/c0.txt"
        printf '2;1.20;3;;;\n0 1 -10 5 2150 1180 0.03\n1 1 0 1 2140 1180 0.04\n2 1 10 5 2130 1180\n' >> "$d/c0.txt" ;;
    dense-cm2)
        setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 2
        # Each point, and nine more within 45 cm of it at its height.
        local f
        for f in "$d"/dgm/tile_*.xyz; do
            awk -F';' 'BEGIN {srand(7); OFS=";"} NR == 1 {print; next} NF >= 4 {print;
                for (k = 0; k < 9; ++k) printf "%.2f;%.2f;%s;%s\n", $1 + 0.9 * rand() - 0.45, $2 + 0.9 * rand() - 0.45, $3, $4}' \
                "$f" > "$f.ten" && mv "$f.ten" "$f"
        done
        cat "$d"/dgm/*.xyz | awk -F';' 'NF >= 4 && $1 != "x"' | wc -l > "$d/dgm/total_node_count.txt" ;;
    doubled-tri) setKey "$c" triangulator 1; setKey "$c" maxtrianglesize 1 ;;
    small-cm2) setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 200 ;;
    layout-tri) setKey "$c" triangulator 1; setKey "$c" maxtrianglesize 2 ;;
    layout-cm2) setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 50 ;;
    district-cm2) setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 10 ;;
    district-rows-cm2) setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 50 ;;
    rows-small-tri) setKey "$c" triangulator 1; setKey "$c" maxtrianglesize 20 ;;
    strip-tri) setKey "$c" triangulator 1; setKey "$c" maxtrianglesize 5 ;;
    other-small-tri) setKey "$c" triangulator 1; setKey "$c" maxtrianglesize 0.5 ;;
    other-small-cm2) setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 20 ;;
    other-walls-tri) setKey "$c" triangulator 1; setKey "$c" maxtrianglesize 2 ;;
    other-walls-cm2) setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 500 ;;
    other-wide-tri) setKey "$c" triangulator 1; setKey "$c" maxtrianglesize 5 ;;
    other-wide-cm2) setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 2 ;;
    ring-*-tri) setKey "$c" triangulator 1; setKey "$c" maxtrianglesize 10 ;;
    ring-*-cm2) setKey "$c" triangulator 2; setKey "$c" maxtrianglesize 10 ;;
    # The crowded towns as their control files and the layouts set them.
    *-tri) setKey "$c" triangulator 1 ;;
    esac
}

# ---- One run ----
# runOnce program input folder size limitMiB [view]: the input at size in
# folder under a cgroup limit of limitMiB (0: none). view "off": in a mount
# namespace of its own without the cgroup hierarchies, the check blind to
# the limit, which still holds; "namespace": in the child of a parent cgroup
# that has the limit, after unshare --cgroup with the hierarchy's mount left
# as it was. With addressSpace set (MiB), under that ulimit -v instead; with
# threads set, on that many threads (OMP_NUM_THREADS). Sets code, peak (MiB
# of resident set), vm (MiB of address space, VmPeak read while it runs),
# result (built, refused, killed, "ran out" of memory, exitN), named (the
# size a refusal names, "none", "may" or "fewer" for on fewer threads only),
# more (the MiB it asks for more), fitPoints (the points it says would fit),
# oneThread (the size a refusal names for one thread, "own" for the size the
# run had) and stated (the triangles a refusal states, "first:N" before
# meshing, "mesh:N" after the first triangulation), atLargest (where it
# names no size but the estimate's figures at 1000: "need/up to/available"
# in MiB); runLimit and runSize: the limit in effect (MiB) and the size.
addressSpace=0
threads=""
runOnce() {
    local program="$1" input="$2" folder="$3" size="$4" limit="$5" view="${6:-}"
    rm -rf "$folder"
    cp -r "$input" "$folder"
    sed -i "s#<maxtrianglesize>[^<]*<#<maxtrianglesize>$size<#" "$folder/control.xml"
    local limitGroup="$group" runGroup="$group"
    if [ "$view" = namespace ]; then
        limitGroup="$nsParent"
        runGroup="$nsChild"
    fi
    if [ "$limit" != 0 ]; then
        awk -v m="$limit" 'BEGIN {printf "%.0f\n", m * 1048576}' > "$limitGroup/$limitFile"
    else
        echo "$noLimit" > "$limitGroup/$limitFile"
    fi
    local prefix=() ulimit="" environment=()
    case "$view" in
    off) prefix=(unshare --mount /bin/sh -c 'umount -l /sys/fs/cgroup && exec "$0" "$@"') ;;
    namespace) prefix=(unshare --cgroup) ;;
    esac
    [ "$addressSpace" != 0 ] && ulimit="ulimit -v $((addressSpace * 1024)) && "
    [ -n "$threads" ] && environment=(env "OMP_NUM_THREADS=$threads")
    [ -n "$threads" ] && [ -n "$wideCpus" ] && [ "$threads" -gt "$(nproc)" ] &&
        environment=(taskset -c "$wideCpus" "${environment[@]}")
    runLimit=$([ "$addressSpace" != 0 ] && echo "$addressSpace" || echo "$limit")
    runSize="$size"
    code=0
    (cd "$folder" && exec /bin/sh -c "echo \$\$ > \"\$0\" && ${ulimit}exec \"\$@\"" "$runGroup/cgroup.procs" \
        "${environment[@]}" timeout 900 /usr/bin/time -v "${prefix[@]}" "$program" control.xml m > log.txt 2> err.txt) &
    local pid=$! name kib=0 key value rest procs p
    name="$(basename "$program" | cut -c1-15)"
    # The program's peak of address space, read while it runs (the kernel
    # keeps the highest mark: the last reading before it ends counts).
    while kill -0 "$pid" 2> /dev/null; do
        mapfile -t procs < "$runGroup/cgroup.procs" 2> /dev/null || procs=()
        for p in "${procs[@]}"; do
            read -r key < "/proc/$p/comm" 2> /dev/null || continue
            [ "$key" = "$name" ] || continue
            while read -r key value rest; do
                [ "$key" = VmPeak: ] && { [ "$value" -gt "$kib" ] && kib=$value; break; }
            done < "/proc/$p/status" 2> /dev/null || true
        done
        sleep 0.05
    done
    wait "$pid" || code=$?
    vm=$((kib / 1024))
    ran=$(grep -o "the build runs on [0-9]* threads" "$folder/log.txt" | head -1 | awk '{print $5}' || true)
    [ -n "$ran" ] || ran="${threads:-$(nproc)}"
    # What the run left beside the model, then only the model and the run's
    # output are kept.
    : > "$folder/left.txt"
    for p in "$folder"/m.model.*; do [ ! -e "$p" ] || basename "$p" >> "$folder/left.txt"; done
    find "$folder" -mindepth 1 -maxdepth 1 ! -name m.model ! -name log.txt ! -name err.txt ! -name left.txt \
        -exec rm -rf {} +
    peak=$(awk '/Maximum resident set size/ {printf "%.1f", $NF / 1024}' "$folder/err.txt")
    named=""
    more=""
    fitPoints=""
    oneThread=""
    stated=""
    atLargest=""
    if [ "$code" -eq 0 ]; then
        result=built
    elif grep -q "Command terminated by signal 9" "$folder/err.txt"; then
        result=killed
    elif grep -q "needs\? about .* of memory" "$folder/err.txt"; then
        result=refused
        named=$(grep -o "at least [0-9.e+]* here" "$folder/err.txt" | head -1 | awk '{print $3}' || true)
        if [ -z "$named" ]; then
            if grep -q "may fit" "$folder/err.txt"; then
                named=may
            elif grep -q "on fewer it does" "$folder/err.txt"; then
                named=fewer
            elif grep -q "the model preparation of" "$folder/err.txt"; then
                named=prep
            elif grep -q "fits at the top of the estimate's spread (at" "$folder/err.txt"; then
                named=figures
            else
                named=none
            fi
        fi
        more=$(grep -o "give the run [0-9.]* [MG]iB more memory" "$folder/err.txt" | head -1 |
            awk '{print $5 == "GiB" ? $4 * 1024 : $4}' || true)
        fitPoints=$(grep -o "(about [0-9]* would fit)" "$folder/err.txt" | head -1 | awk '{print $2}' || true)
        oneThread=$(grep -o "on one maxtrianglesize [0-9.e+]* fits" "$folder/err.txt" | head -1 | awk '{print $4}' || true)
        if grep -q "on one the build fits at this size" "$folder/err.txt"; then oneThread=own; fi
        stated=$(grep -o "asks for about [0-9]* triangles" "$folder/err.txt" | head -1 | awk '{print "first:" $4}' || true)
        [ -n "$stated" ] || stated=$(grep -o "the mesh of [0-9]* triangles .* from the second triangulation on" \
            "$folder/err.txt" | head -1 | awk '{print "mesh:" $4}' || true)
        # Where it names no size but the estimate's figures at 1000: the
        # need there, up to the top of the spread, and the room (MiB).
        if [ "$named" = figures ]; then
            atLargest=$(grep -o "only [0-9.]* [MG]iB are available\|the need\(, with [0-9]* % of the room to spare,\)\? at about [0-9.]* [MG]iB, up to [0-9.]* [MG]iB" \
                "$folder/err.txt" | head -2 | awk '{for (k = 1; k < NF; ++k) if ($k ~ /^[0-9.]+$/ && $(k + 1) ~ /^[MG]iB/)
                    v[++n] = $(k + 1) ~ /^GiB/ ? $k * 1024 : $k} END {if (n == 3) printf "%s/%s/%s", v[2], v[3], v[1]}' || true)
        fi
    elif grep -q "Ran out of memory" "$folder/err.txt"; then
        result="ran out"
    else
        result="exit$code"
    fi
}

# The input id with the first of its points, as many as count (the node
# files in the order they are read, by name, their lines in order; the
# count file, where there is one, saying as many): the input id-firstCOUNT.
firstPoints() { # id count
    local d="$work/inputs/$1-first$2" left="$2" f
    [ -d "$d" ] && return 0
    cp -r "$work/inputs/$1" "$d"
    local dgm
    dgm="$d/$(sed -n 's#.*<elevation_data_directory>\([^<]*\)<.*#\1#p' "$d/control.xml")"
    for f in $(cd "$dgm" && LC_ALL=C ls | grep -iE '\.(txt|xyz|csv)$' | grep -v '^total_node_count\.txt$'); do
        awk -v left="$left" 'NR == 1 {print; next} left > 0 && NF > 0 {print; --left; ++kept}
            END {print left, kept + 0 > "/dev/stderr"}' "$dgm/$f" > "$dgm/$f.first" 2> "$dgm/.left"
        read -r left kept < "$dgm/.left"
        if [ "$kept" -gt 0 ]; then mv "$dgm/$f.first" "$dgm/$f"; else rm "$dgm/$f.first" "$dgm/$f"; fi
    done
    rm -f "$dgm/.left"
    [ -f "$dgm/total_node_count.txt" ] && echo "$2" > "$dgm/total_node_count.txt"
    return 0
}

# record role: the line of results.tsv of the run just made, in the context
# the sweep sets (recTag, recId, recKind, recThreads, recFactor); role tells
# what it was run for (run, named1.., more, points, off, off1000, at1000,
# one, peak, free, estimates).
recTag="" recId="" recKind="" recThreads="" recFactor=""
record() { # role
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$recTag" "$recId" \
        "$recKind" "${recThreads:-all}" "${recFactor:--}" "$1" "$runLimit" "$runSize" "$result" "${named:--}" \
        "${more:--}" "${fitPoints:--}" "${oneThread:--}" "${peak:--}" "$vm" "${stated:--}" "$ran" \
        "${atLargest:--}" >> "$results"
}

# The peaks of an input at size without a limit that set its limits, on one
# thread and on each of the thread counts (threads "all": on every CPU the
# script may use), measured once for the program (the reference where one is
# given; none where --peaks gave them); written to peaks.tsv.
peakSource() { # program
    if [ -n "$peaksFile" ]; then echo file; elif [ -n "$reference" ]; then echo "$reference"; else echo "$1"; fi
}
ensurePeaks() { # program id size
    local source t
    source=$(peakSource "$1")
    for t in 1 ${threadCounts:-all}; do
        [ -n "${rssPeak[$2/$t]:-}" ] && [ "$source" = file ] && continue
        [ -n "${rssPeak[$source/$2/$t]:-}" ] && continue
        [ "$source" = file ] && { echo "$peaksFile holds no peak of $2 on $t threads" >&2; exit 1; }
        threads=$([ "$t" = all ] || echo "$t")
        local space="$addressSpace" tag="$recTag" kind="$recKind" th="$recThreads" fa="$recFactor"
        addressSpace=0
        recKind=peak recThreads="$t" recFactor="-" recTag=reference recId="$2"
        mkdir -p "$work/peaks"
        runOnce "$source" "$work/inputs/$2" "$work/peaks/$2-$t" "$3" 0
        record peak
        [ "$result" = built ] || { echo "$2 at $3 on $t threads without a limit: $result" >&2; exit 1; }
        rm -rf "$work/peaks/$2-$t/m.model"
        rssPeak[$source/$2/$t]="$peak"
        vmPeak[$source/$2/$t]="$vm"
        printf '%s\t%s\t%s\t%s\n' "$2" "$t" "$peak" "$vm" >> "$work/peaks.tsv"
        addressSpace="$space" recTag="$tag" recKind="$kind" recThreads="$th" recFactor="$fa"
        threads=""
    done
}
# The peak (MiB) of resident set (rss) or address space (vm) that the limits
# of an input on t threads are factors of.
peakOf() { # program rss|vm id t
    local source key
    source=$(peakSource "$1")
    key=$([ "$source" = file ] && echo "$3/$4" || echo "$source/$3/$4")
    if [ "$2" = rss ]; then echo "${rssPeak[$key]}"; else echo "${vmPeak[$key]}"; fi
}

# The memory check's figures against the mesh's counts: the input at size at
# debuglevel 1 without a limit, run by the program (or --estimates), its log
# read: the need of the preparation, the triangles the check puts the mesh
# at before meshing and after the first triangulation (up to: the top of the
# estimate's spread), the triangles of the first and of the finished mesh.
estimates() { # program tag id size
    local d="$work/inputs/$3-debug" folder="$work/estimates/$2-$3"
    [ -d "$d" ] || { cp -r "$work/inputs/$3" "$d"; setKey "$d/control.xml" debuglevel 1; }
    mkdir -p "$work/estimates"
    recTag="$2" recId="$3" recKind=estimates recThreads="" recFactor="-"
    runOnce "${estimator:-$1}" "$d" "$folder" "$4" 0
    record estimates
    rm -rf "$folder/m.model"
    awk -v tag="$2" -v id="$3" -v result="$result" '
        function mib(text,  b) { split(text, b, " "); return b[2] ~ /^GiB/ ? b[1] * 1024 : b[1] + 0 }
        /^Memory check before the model preparation/ { split($0, a, "needs about "); prep = mib(a[2]) }
        /^Memory check before the first triangulation: about/ { before = $8; beforeUp = $12 }
        /^Memory check before the second triangulation: about/ { after = $8; afterUp = $12 }
        /^ *(Triangles|Mesh triangles) *: [0-9]/ && first == "" { first = $NF }
        /^number of triangles= / { final = $NF }
        END { printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", tag, id, result, prep == "" ? "-" : prep,
                  before == "" ? "-" : before, beforeUp == "" ? "-" : beforeUp, after == "" ? "-" : after,
                  afterUp == "" ? "-" : afterUp, first == "" ? "-" : first, final == "" ? "-" : final }' \
        "$folder/log.txt" >> "$work/estimates.tsv"
}

# The model of a build without a limit at size, for the comparison; built once.
declare -A freeModel
freeBuild() { # program tag id size
    local key="$2/$3/$4"
    [ -n "${freeModel[$key]:-}" ] && return 0
    local folder="$work/$2/$3-free-$4" space="$addressSpace"
    mkdir -p "$work/$2"
    addressSpace=0
    runOnce "$1" "$work/inputs/$3" "$folder" "$4" 0
    local context="$recThreads"
    recThreads="$threads"
    record free
    recThreads="$context"
    addressSpace="$space"
    [ "$result" = built ] || { echo "$2: $3 at $4 without a limit: $result" >&2; exit 1; }
    freeModel[$key]="$folder/m.model"
}

# "same" when the model in folder has the bytes of the build without a limit;
# of the geodatabases, all but their catalogues of items (a00000004,
# a00000006), which hold ids made anew in every build.
sameBytes() { # folder key
    diff -rq -x a00000004.gdbtable -x a00000006.gdbtable "$1/m.model" "${freeModel[$2]}" > /dev/null &&
        echo same || echo DIFFERENT
}

# Whether size a is larger than size b (both numbers).
larger() { # a b
    awk -v a="$1" -v b="$2" 'BEGIN {exit !(a + 0 > b + 0)}'
}

# followMore program id folder size limit [view]: the run at its own size under
# the limit raised by the MiB a refusal asked for more (more), and with the
# first of its points, as many as it said would fit (fitPoints); adds to
# moreCount, moreBuilt, pointsCount, pointsBuilt and sets followed (what
# they gave). Under ulimit -v (addressSpace) the address space is raised,
# under a cgroup limit the cgroup's.
followMore() {
    local program="$1" id="$2" folder="$3" size="$4" limit="$5" view="${6:-}" asked="$more" points="$fitPoints"
    followed=""
    if [ -n "$asked" ]; then
        moreCount=$((moreCount + 1))
        if [ "$addressSpace" != 0 ]; then
            local space="$addressSpace"
            addressSpace=$(awk -v l="$space" -v m="$asked" 'BEGIN {v = l + m; printf "%d", v == int(v) ? v : int(v) + 1}')
            runOnce "$program" "$work/inputs/$id" "$folder-more" "$size" 0
            addressSpace="$space"
        else
            runOnce "$program" "$work/inputs/$id" "$folder-more" "$size" \
                "$(awk -v l="$limit" -v m="$asked" 'BEGIN {printf "%.2f", l + m}')" "$view"
        fi
        record more
        [ "$result" = built ] && moreBuilt=$((moreBuilt + 1))
        followed="$asked MiB more: $result; "
    fi
    if [ -n "$points" ]; then
        pointsCount=$((pointsCount + 1))
        firstPoints "$id" "$points"
        runOnce "$program" "$work/inputs/$id-first$points" "$folder-points" "$size" "$limit" "$view"
        record points
        [ "$result" = built ] && pointsBuilt=$((pointsBuilt + 1))
        followed="${followed}first $points points: $result; "
    fi
    return 0
}

leftBehind() { # folder
    tr '\n' ' ' < "$1/left.txt"
}

# follow program tag id folder size limit [view]: the input at the size a refusal
# named under the same limit, and again at the size a refusal of that run
# names, up to five times. Sets chain (what each run gave) and steps (the
# runs it took to build, 0: none did); differ counts the models that differ
# from the build without a limit.
follow() {
    local program="$1" tag="$2" id="$3" folder="$4" at="$5" limit="$6" view="${7:-}" step=0
    chain=""
    steps=0
    while [ "$step" -lt 5 ]; do
        step=$((step + 1))
        runOnce "$program" "$work/inputs/$id" "$folder-follow$step" "$at" "$limit" "$view"
        record "named$step"
        chain="$chain$at: $result"
        if [ "$result" = built ]; then
            freeBuild "$program" "$tag" "$id" "$at"
            [ "$(sameBytes "$folder-follow$step" "$tag/$id/$at")" = same ] ||
                { chain="$chain (model differs)"; differ=$((differ + 1)); }
            steps=$step
            return 0
        fi
        [ "$result" = killed ] && { chain="$chain (left: $(leftBehind "$folder-follow$step"))"; return 0; }
        if [ "$result" = refused ] && [[ "$named" =~ ^[0-9] ]]; then
            chain="$chain -> "
            at="$named"
        else
            [ -n "$named" ] && chain="$chain ($named)"
            return 0
        fi
    done
}

# ---- The sweep of one program ----
sweep() { # program tag
    local program="$1" tag="$2"
    mkdir -p "$work/$tag"
    local runs=0 built=0 refused=0 killed=0 otherwise=0 due=0 dueBuilt=0 namedCount=0 namedAtOnce=0
    local namedNext=0 none=0 noneFitsOff=0 against=0
    moreCount=0 moreBuilt=0 pointsCount=0 pointsBuilt=0
    differ=0
    printf '%-13s %3s %6s %7s  %-8s %-7s %s\n' input thr factor "MiB" result named "following it / with the check off"
    for id in $inputs; do
        [ -d "$work/inputs/$id" ] || continue
        local size runThreads
        size=$(sed -n 's#.*<maxtrianglesize>\([^<]*\)<.*#\1#p' "$work/inputs/$id/control.xml")
        freeBuild "$program" "$tag" "$id" "$size"
        ensurePeaks "$program" "$id" "$size"
        for runThreads in ${threadCounts:-all}; do
        [ "$runThreads" = all ] && runThreads=""
        local freeAt lastNamed=""
        freeAt=$(peakOf "$program" rss "$id" "${runThreads:-all}")
        for f in $factors; do
            local limit
            limit=$(awk -v f="$f" -v p="$freeAt" 'BEGIN {printf "%.1f", f * p}')
            local folder="$work/$tag/$id-$f-t$runThreads"
            recTag="$tag" recId="$id" recKind=cgroup recThreads="$runThreads" recFactor="$f"
            threads="$runThreads"
            runOnce "$program" "$work/inputs/$id" "$folder" "$size" "$limit"
            record run
            runs=$((runs + 1))
            local note="" first="$result" firstNamed="$named"
            if [[ "$named" =~ ^[0-9] ]]; then
                [ -n "$lastNamed" ] && larger "$named" "$lastNamed" && { against=$((against + 1)); note="named against the room; "; }
                lastNamed="$named"
            fi
            if awk -v f="$f" 'BEGIN {exit !(f >= 1.25)}'; then
                due=$((due + 1))
                [ "$result" = built ] && dueBuilt=$((dueBuilt + 1))
            fi
            case "$result" in
            built)
                built=$((built + 1))
                [ "$(sameBytes "$folder" "$tag/$id/$size")" = same ] || { note="model differs"; differ=$((differ + 1)); } ;;
            killed) killed=$((killed + 1)); note="left: $(leftBehind "$folder")" ;;
            refused)
                refused=$((refused + 1))
                # The memory it asks for more and the points it says would
                # fit, each given once, under the same limit otherwise.
                followMore "$program" "$id" "$folder" "$size" "$limit"
                note="$note$followed"
                named="$firstNamed"
                if ! [[ "$named" =~ ^[0-9] ]]; then
                    [ "$named" = none ] && none=$((none + 1))
                    runOnce "$program" "$work/inputs/$id" "$folder-off" "$size" "$limit" off
                    record off
                    note="${note}check off: $result"
                    local offBuilt="$result"
                    if [ "$firstNamed" = none ] || [ "$firstNamed" = figures ] || [ "$firstNamed" = may ] ||
                        [ "$firstNamed" = fewer ]; then
                        # The largest size, with the check off as well.
                        runOnce "$program" "$work/inputs/$id" "$folder-off1000" 1000 "$limit" off
                        record off1000
                        note="$note, at 1000: $result"
                        [ "$result" = built ] && offBuilt=built
                    fi
                    [ "$firstNamed" = none ] && [ "$offBuilt" = built ] && noneFitsOff=$((noneFitsOff + 1))
                else
                    namedCount=$((namedCount + 1))
                    follow "$program" "$tag" "$id" "$folder" "$named" "$limit"
                    note="$note$chain"
                    if [ "$steps" -eq 1 ]; then
                        namedAtOnce=$((namedAtOnce + 1))
                    elif [ "$steps" -eq 2 ]; then
                        namedNext=$((namedNext + 1))
                    fi
                fi ;;
            *) otherwise=$((otherwise + 1)) ;;
            esac
            threads=""
            dropModels "$tag" "$id"
            printf '%-13s %3s %6s %7s  %-8s %-7s %s\n' "$id" "${runThreads:--}" "$f" "$limit" "$first" \
                "${firstNamed:--}" "$note"
        done
        done
    done
    echo "$tag: $runs runs: $built build, $refused refused with the memory message, $killed killed," \
        "$otherwise otherwise; $due runs at 1.25 times the peak or more, $dueBuilt of them build;" \
        "$namedCount sizes named: $namedAtOnce build at once, $namedNext on the next;" \
        "$moreCount ask for more memory, $moreBuilt build with it;" \
        "$pointsCount name the points that would fit, $pointsBuilt build with them;" \
        "$none say that no size fits, $noneFitsOff of them build with the check off;" \
        "$against sizes named against the room;" \
        "$differ models built under a limit differ from the build without one"
}

# The models that runs of an input built under a limit, once compared: only
# the builds without a limit are kept.
dropModels() { # tag id
    find "$work/$1" -mindepth 2 -maxdepth 2 -name m.model -path "$work/$1/$2-*" ! -path "*-free-*" \
        -exec rm -rf {} +
}

# ---- The sweep of one program under limits of the address space ----
# Each input on the threads the script may use under ulimit -v of each of
# the sizes in $spaces (MiB); a named size is followed on those threads, and
# the size a refusal names for one thread (or the run's own) on one.
# With --address-factors the limits are factors of the input's peak of
# address space on one thread without a limit (VmPeak, read while it runs).
sweepAddressSpace() { # program tag
    local program="$1" tag="$2"
    local runs=0 built=0 refused=0 ranOut=0 otherwise=0 namedCount=0 namedAtOnce=0 namedNext=0 one=0 oneBuilt=0
    local threadNamed=0 none=0 noneBuilds=0 against=0 oneAgainst=0
    moreCount=0 moreBuilt=0 pointsCount=0 pointsBuilt=0
    differ=0
    printf '%-15s %3s %7s  %-8s %-7s %-7s %s\n' input thr "MiB" result named "one" "following it / on one thread"
    for id in $inputs; do
        [ -d "$work/inputs/$id" ] || continue
        local size runThreads limits="" space f
        size=$(sed -n 's#.*<maxtrianglesize>\([^<]*\)<.*#\1#p' "$work/inputs/$id/control.xml")
        # The limits as factor:MiB ("-" for a limit given in MiB).
        for space in $spaces; do limits="$limits -:$space"; done
        if [ -n "$spaceFactors" ]; then
            ensurePeaks "$program" "$id" "$size"
            local onePeak
            onePeak=$(peakOf "$program" vm "$id" 1)
            for f in $spaceFactors; do limits="$limits $f:$(awk -v f="$f" -v p="$onePeak" 'BEGIN {printf "%d", f * p}')"; done
        fi
        for runThreads in ${threadCounts:-all}; do
        [ "$runThreads" = all ] && runThreads=""
        local lastNamed="" lastOne=""
        for space in $limits; do
            f="${space%%:*}"
            space="${space#*:}"
            local folder="$work/$tag/$id-as$space-t$runThreads"
            recTag="$tag" recId="$id" recKind=ulimit recThreads="$runThreads" recFactor="$f"
            threads="$runThreads"
            addressSpace=$space
            runOnce "$program" "$work/inputs/$id" "$folder" "$size" 0
            record run
            runs=$((runs + 1))
            local note="" first="$result" firstNamed="$named" firstOne="$oneThread"
            grep -q "threads ran" "$folder/err.txt" && threadNamed=$((threadNamed + 1))
            if [[ "$firstNamed" =~ ^[0-9] ]]; then
                [ -n "$lastNamed" ] && larger "$firstNamed" "$lastNamed" && { against=$((against + 1)); note="named against the room; "; }
                lastNamed="$firstNamed"
            fi
            if [ -n "$firstOne" ]; then
                local oneAt="$firstOne"
                [ "$oneAt" = own ] && oneAt="$size"
                [ -n "$lastOne" ] && larger "$oneAt" "$lastOne" && { oneAgainst=$((oneAgainst + 1)); note="${note}named for one against the room; "; }
                lastOne="$oneAt"
            fi
            case "$result" in
            built)
                built=$((built + 1))
                freeBuild "$program" "$tag" "$id" "$size"
                [ "$(sameBytes "$folder" "$tag/$id/$size")" = same ] || { note="model differs"; differ=$((differ + 1)); } ;;
            "ran out") ranOut=$((ranOut + 1)) ;;
            refused)
                refused=$((refused + 1))
                followMore "$program" "$id" "$folder" "$size" 0
                note="$note$followed"
                if [ "$firstNamed" = none ] || [ "$firstNamed" = figures ] || [ "$firstNamed" = may ] ||
                    [ "$firstNamed" = fewer ]; then
                    # False where the largest size builds under the same limit.
                    [ "$firstNamed" = none ] && none=$((none + 1))
                    runOnce "$program" "$work/inputs/$id" "$folder-1000" 1000 0
                    record at1000
                    note="${note}at 1000: $result; "
                    [ "$firstNamed" = none ] && [ "$result" = built ] && noneBuilds=$((noneBuilds + 1))
                fi
                if [[ "$firstNamed" =~ ^[0-9] ]]; then
                    namedCount=$((namedCount + 1))
                    follow "$program" "$tag" "$id" "$folder" "$firstNamed" 0
                    note="$note$chain"
                    if [ "$steps" -eq 1 ]; then
                        namedAtOnce=$((namedAtOnce + 1))
                    elif [ "$steps" -eq 2 ]; then
                        namedNext=$((namedNext + 1))
                    fi
                fi
                if [ -n "$firstOne" ]; then
                    one=$((one + 1))
                    local at="$firstOne"
                    [ "$at" = own ] && at="$size"
                    threads=1
                    runOnce "$program" "$work/inputs/$id" "$folder-one" "$at" 0
                    record one
                    threads="$runThreads"
                    note="$note; one thread at $at: $result"
                    if [ "$result" = built ]; then
                        oneBuilt=$((oneBuilt + 1))
                        freeBuild "$program" "$tag" "$id" "$at"
                        [ "$(sameBytes "$folder-one" "$tag/$id/$at")" = same ] ||
                            { note="$note (model differs)"; differ=$((differ + 1)); }
                    fi
                fi ;;
            *) otherwise=$((otherwise + 1)) ;;
            esac
            addressSpace=0
            threads=""
            dropModels "$tag" "$id"
            printf '%-15s %3s %7s  %-8s %-7s %-7s %s\n' "$id" "${runThreads:--}" "$space" "$first" "${firstNamed:--}" \
                "${firstOne:--}" "$note"
        done
        done
    done
    echo "$tag under ulimit -v: $runs runs: $built build, $refused refused with the memory message" \
        "($threadNamed naming the threads), $ranOut ran out of memory, $otherwise otherwise; $namedCount sizes named:" \
        "$namedAtOnce build at once, $namedNext on the next; $one sizes named for one thread, $oneBuilt of them" \
        "build on one; $moreCount ask for more memory, $moreBuilt build with it;" \
        "$pointsCount name the points that would fit, $pointsBuilt build with them;" \
        "$none say that no size fits, $noneBuilds of them build at 1000;" \
        "$against sizes named against the room, $oneAgainst for one thread;" \
        "$differ models built differ from the build without a limit"
}

# ---- The namespace case ----
# Each input in the child of a parent cgroup limited to each of the
# namespace factors times its peak, after unshare --cgroup with the
# hierarchy's mount left as it was, on each thread count: built, refused
# (the size named and the memory asked for more followed under the same
# view) or killed.
sweepNamespace() { # program tag
    local program="$1" tag="$2" runs=0 built=0 refused=0 killed=0 otherwise=0
    printf '%-13s %3s %6s %7s  %-8s %-7s %s\n' input thr factor "MiB" result named "following it"
    for id in $inputs; do
        [ -d "$work/inputs/$id" ] || continue
        local size runThreads f
        size=$(sed -n 's#.*<maxtrianglesize>\([^<]*\)<.*#\1#p' "$work/inputs/$id/control.xml")
        ensurePeaks "$program" "$id" "$size"
        for runThreads in ${threadCounts:-all}; do
        [ "$runThreads" = all ] && runThreads=""
        for f in $namespaceFactors; do
            local limit folder="$work/$tag/$id-ns$f-t$runThreads" note=""
            limit=$(awk -v f="$f" -v p="$(peakOf "$program" rss "$id" "${runThreads:-all}")" 'BEGIN {printf "%.1f", f * p}')
            recTag="$tag" recId="$id" recKind=namespace recThreads="$runThreads" recFactor="$f"
            threads="$runThreads"
            runOnce "$program" "$work/inputs/$id" "$folder" "$size" "$limit" namespace
            record run
            runs=$((runs + 1))
            local first="$result" firstNamed="$named"
            case "$result" in
            built) built=$((built + 1)) ;;
            killed) killed=$((killed + 1)); note="left: $(leftBehind "$folder")" ;;
            refused)
                refused=$((refused + 1))
                followMore "$program" "$id" "$folder" "$size" "$limit" namespace
                note="$followed"
                if [[ "$firstNamed" =~ ^[0-9] ]]; then
                    follow "$program" "$tag" "$id" "$folder" "$firstNamed" "$limit" namespace
                    note="$note$chain"
                fi ;;
            *) otherwise=$((otherwise + 1)) ;;
            esac
            threads=""
            echo "$noLimit" > "$nsParent/$limitFile"
            dropModels "$tag" "$id"
            printf '%-13s %3s %6s %7s  %-8s %-7s %s\n' "$id" "${runThreads:--}" "$f" "$limit" "$first" \
                "${firstNamed:--}" "$note"
        done
        done
    done
    echo "$tag behind a cgroup namespace: $runs runs: $built build, $refused refused with the memory message," \
        "$killed killed, $otherwise otherwise"
}

for id in $inputs; do
    makeInput "$id" || echo "input $id left out (its source is missing)" >&2
done
printf 'program\tinput\tresult\tpreparation\tbefore\tbeforeUp\tafter\tafterUp\tfirst\tfinal\n' > "$work/estimates.tsv"
printf 'input\tthreads\trss\tvm\n' > "$work/peaks.tsv"
# Peaks given are written as they are, for the next sweep.
for key in "${!rssPeak[@]}"; do
    printf '%s\t%s\t%s\t%s\n' "${key%/*}" "${key##*/}" "${rssPeak[$key]}" "${vmPeak[$key]}"
done | sort >> "$work/peaks.tsv"
for program in "$brindle" $other; do
    tag=$([ "$program" = "$brindle" ] && echo this || echo other)
    [ "$tag" = other ] && echo
    for id in $inputs; do
        [ -d "$work/inputs/$id" ] || continue
        estimates "$program" "$tag" "$id" "$(sed -n 's#.*<maxtrianglesize>\([^<]*\)<.*#\1#p' "$work/inputs/$id/control.xml")"
    done
    sweep "$program" "$tag"
    if [ -n "$spaces$spaceFactors" ]; then
        echo
        sweepAddressSpace "$program" "$tag"
    fi
    if [ -n "$namespaceFactors" ]; then
        echo
        sweepNamespace "$program" "$tag"
    fi
done
