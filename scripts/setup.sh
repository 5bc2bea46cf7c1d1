#!/usr/bin/env bash
# Installs every Debian package that Brindle's build, tests and benchmarks need.
# Idempotent; run as root (or through sudo) on Debian 12.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then exec sudo -E bash "$0" "$@"; fi
    echo "setup.sh: must run as root" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
NONFREE_LIST=/etc/apt/sources.list.d/brindle-non-free.sources

# Triangle lives in Debian's non-free component. Enable it by reusing the URI
# and suites of the machine's own main Debian source, whatever mirror that is.
enable_non_free() {
    if apt-cache policy 2>/dev/null | grep -q 'bookworm.*/non-free '; then
        return 0
    fi
    [ -f "$NONFREE_LIST" ] && return 0
    local uri="" suites=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        # deb822: take the first stanza whose suites include the release itself.
        read -r uri suites < <(awk '
            /^URIs:/    { u=$2 }
            /^Suites:/  { s=""; for (i=2;i<=NF;i++) s=s" "$i }
            /^$/        { if (u!="" && s ~ / [a-z]+( |$)/ && s !~ /security/) { print u, s; exit } u=""; s="" }
            END         { if (u!="" && s !~ /security/) print u, s }' /etc/apt/sources.list.d/debian.sources | head -n1)
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        # One-line form: deb [options] uri suite components...
        read -r uri suites < <(awk '$1=="deb" {
                i = 2
                if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                if ($(i+1) !~ /security/) { print $i, $(i+1); exit }
            }' /etc/apt/sources.list)
    fi
    if [ -z "$uri" ]; then
        echo "setup.sh: cannot find the machine's Debian apt source to derive non-free from" >&2
        exit 1
    fi
    {
        echo "Types: deb"
        echo "URIs: $uri"
        echo "Suites: $suites"
        echo "Components: non-free"
        echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
    } > "$NONFREE_LIST"
}

enable_non_free

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libpugixml-dev libboost-filesystem-dev libshp-dev librapidxml-dev
    libtriangle-dev libgdal-dev gdal-bin
    # xz-utils: unpacks a test fixture
    xz-utils
    libgtest-dev libgmock-dev libbenchmark-dev
    # assimp-utils: an independent PLY reader with which the tests read mesh.ply back
    assimp-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    log=$(mktemp)
    if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
        cat "$log" >&2
        echo "setup.sh: installing ${missing[*]} failed" >&2
        exit 1
    fi
    rm -f "$log"
fi
