#!/usr/bin/env bash
# ./run corpus: reads real XPM files that Debian packages ship with flthost,
# libXpm and GdkPixbuf, and prints what each reads and where they differ.
#
# The packages are downloaded (apt-get download, never installed) and their
# XPM files unpacked into corpus/ (ignored by git), which later runs reuse.
# The packages are those that `apt-file search` finds holding .xpm files,
# each at most XPMFLT_CORPUS_MAX_MB megabytes (default 20): icon themes,
# window managers, games, X11 programs and the rest.
#
# XPMFLT_CORPUS_BUILD names the Linux build to test (default build, built
# first); XPMFLT_CORPUS_OLD another build's folder whose flthost is run too,
# to compare the two readings file by file.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

corpus=corpus
build="${XPMFLT_CORPUS_BUILD:-build}"
old="${XPMFLT_CORPUS_OLD:-}"
max_mb="${XPMFLT_CORPUS_MAX_MB:-20}"
mkdir -p "$corpus/packages"

need_packages apt-file libxpm-dev libgdk-pixbuf-2.0-dev python3
banner "build: $build"
build_linux "$build"

# --- The packages and their XPM files.
if [ ! -s "$corpus/xpm-files.txt" ]; then
    banner "listing the packages that ship XPM files"
    if ! apt-file search --regexp '\.xpm$' >"$corpus/xpm-files.txt" 2>/dev/null ||
        [ ! -s "$corpus/xpm-files.txt" ]; then
        sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-file update >/dev/null
        apt-file search --regexp '\.xpm$' >"$corpus/xpm-files.txt"
    fi
fi
mapfile -t all_packages < <(cut -d: -f1 "$corpus/xpm-files.txt" | sort -u)
# The size of each package from the local package lists, to leave out the
# large ones (game data and the like).
mapfile -t packages < <(apt-cache show --no-all-versions "${all_packages[@]}" 2>/dev/null |
    awk -v max=$((max_mb * 1000000)) '/^Package:/ {p = $2} /^Size:/ && $2 <= max {print p}' |
    sort -u)
echo "${#packages[@]} of ${#all_packages[@]} packages with XPM files are at most $max_mb MB"

missing=()
for package in "${packages[@]}"; do
    [ -e "$corpus/packages/$package.done" ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    banner "downloading ${#missing[@]} packages"
    debs="$corpus/debs"
    mkdir -p "$debs"
    for ((i = 0; i < ${#missing[@]}; i += 40)); do
        batch=("${missing[@]:i:40}")
        (cd "$debs" && apt-get download -q "${batch[@]}" >/dev/null 2>&1) ||
            (cd "$debs" && for p in "${batch[@]}"; do apt-get download -q "$p" >/dev/null 2>&1 || true; done)
        for package in "${batch[@]}"; do
            deb=$(ls "$debs/${package}_"*.deb 2>/dev/null | head -n 1 || true)
            if [ -n "$deb" ]; then
                mkdir -p "$corpus/packages/$package"
                # Only the XPM files are unpacked.
                dpkg-deb --fsys-tarfile "$deb" |
                    tar -x -C "$corpus/packages/$package" --wildcards '*.xpm' 2>/dev/null || true
                rm -f "$deb"
            fi
            touch "$corpus/packages/$package.done"
        done
        echo "  $((i + ${#batch[@]})) of ${#missing[@]}"
    done
fi

# --- Distinct files: one per content.
banner "distinct files"
unique="$corpus/unique"
rm -rf "$unique"
mkdir -p "$unique"
find "$corpus/packages" -type f -name '*.xpm' -print0 | sort -z | xargs -0 sha1sum |
    awk '!seen[$1]++' >"$corpus/unique.txt"
while read -r sum path; do
    ln -s "../${path#"$corpus"/}" "$unique/$sum.xpm"
done <"$corpus/unique.txt"
echo "$(wc -l <"$corpus/unique.txt") distinct XPM files"

# --- Every file through every reader.
banner "reading"
out="$corpus/out"
rm -rf "$out"
mkdir -p "$out"
export FLTHOST="$build/bin/flthost" OLD_FLTHOST="${old:+$old/bin/flthost}"
export PEER="$build/bin/xpm_peer" OUT="$out"
read_one() {
    local file="$1" sum
    sum=$(basename "$file" .xpm)
    timeout 60 "$FLTHOST" import "$file" "$OUT/$sum.ours.pam" >/dev/null 2>"$OUT/$sum.ours.err" &&
        echo 0 >"$OUT/$sum.ours.rc" || echo 1 >"$OUT/$sum.ours.rc"
    if [ -n "$OLD_FLTHOST" ]; then
        timeout 60 "$OLD_FLTHOST" import "$file" "$OUT/$sum.old.pam" >/dev/null 2>&1 &&
            echo 0 >"$OUT/$sum.old.rc" || echo 1 >"$OUT/$sum.old.rc"
    fi
    local peer
    for peer in libxpm gdkpixbuf; do
        timeout 60 "$PEER" "$peer" "$file" "$OUT/$sum.$peer.pam" >/dev/null 2>&1 &&
            echo 0 >"$OUT/$sum.$peer.rc" || echo 1 >"$OUT/$sum.$peer.rc"
    done
}
export -f read_one
find "$unique" -name '*.xpm' -print0 | xargs -0 -n 1 -P "$JOBS" bash -c 'read_one "$1"' _

banner "results"
python3 scripts/corpus_table.py "$corpus" ${old:+--old}
