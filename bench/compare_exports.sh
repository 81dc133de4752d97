#!/usr/bin/env bash
# The XPM text of two builds' exports, compared byte for byte: the exports of
# the benchmark inputs and of XPM files read and written back (imported to
# PAM and PNG by the old build, then exported by both builds at the depth
# flthost picks and at 8 bits). Not part of ./run test: the real XPM files it
# is meant for come from Debian packages (see ./run corpus).
#
# usage: bench/compare_exports.sh OLD_BUILD NEW_BUILD [XPM_DIR...]
# Each build folder holds bin/flthost and lib/libxpmflt.so; NEW_BUILD also
# bin/xpmflt_bench, which writes the benchmark inputs. The XPM files are the
# test fixtures, the samples and every *.xpm under each XPM_DIR.
# XPMFLT_COMPARE_MANIFEST=FILE also writes the SHA-256 of every old output,
# for a later comparison with a build that no longer exists.
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 2 ] || { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
old="$1/bin/flthost"
new="$2/bin/flthost"
bench="$2/bin/xpmflt_bench"
shift 2
for program in "$old" "$new" "$bench"; do
    [ -x "$program" ] || { echo "compare_exports: $program is missing" >&2; exit 1; }
done
manifest="${XPMFLT_COMPARE_MANIFEST:-}"

work="$(mktemp -d "${TMPDIR:-/tmp}/xpmflt-exports.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/old" "$work/new"
"$bench" --write-inputs="$work/in"
# The import inputs of the benchmark as pictures too: 92 and 5,000 colours.
for name in 1cpp_92c_4000x4000 2cpp_5000c_4000x4000; do
    "$old" import "$work/in/$name.xpm" "$work/in/$name.pam"
done
rm -f "$work/in"/*.xpm

# The XPM files, read by the old build into PAM (24 bits, with alpha where
# they have transparent pixels) and PNG (a palette for 256 colours or
# fewer).
count=0
unreadable=0
while IFS= read -r -d '' file; do
    count=$((count + 1))
    base="$work/in/xpm$count"
    "$old" import "$file" "$base.pam" 2>/dev/null || { unreadable=$((unreadable + 1)); continue; }
    "$old" import "$file" "$base.png" 2>/dev/null || rm -f "$base.png"
    echo "xpm$count $file" >>"$work/names"
done < <(find tests/fixtures samples "$@" -type f -name '*.xpm' -print0 | sort -z)

compared=0
refused=0
differ=0
# export INPUT TAG [OPTIONS]: exports INPUT with both builds and compares
# their outputs and exit statuses.
export_both() {
    local input="$1" tag="$2"
    shift 2
    local name="${input##*/}"
    name="${name%.*}.${input##*.}$tag"
    local old_status=0 new_status=0
    "$old" export "$@" "$input" "$work/old/$name.xpm" 2>/dev/null || old_status=$?
    "$new" export "$@" "$input" "$work/new/$name.xpm" 2>/dev/null || new_status=$?
    if [ "$old_status" -ne "$new_status" ]; then
        echo "  differ: $name: exit status $old_status before, $new_status now"
        differ=$((differ + 1))
    elif [ "$old_status" -ne 0 ]; then
        refused=$((refused + 1))
    elif ! cmp -s "$work/old/$name.xpm" "$work/new/$name.xpm"; then
        echo "  differ: $name"
        differ=$((differ + 1))
    else
        compared=$((compared + 1))
        [ -z "$manifest" ] || (cd "$work/old" && sha256sum "$name.xpm") >>"$manifest.tmp"
    fi
    rm -f "$work/old/$name.xpm" "$work/new/$name.xpm"
}

for input in "$work"/in/*.pam "$work"/in/*.ppm "$work"/in/*.png; do
    [ -e "$input" ] || continue
    export_both "$input" ""
    export_both "$input" ".8bit" --bits 8
done
[ -z "$manifest" ] || { sort -k2 "$manifest.tmp" >"$manifest"; rm -f "$manifest.tmp"; }

echo "compare_exports: $count XPM files ($unreadable unreadable), $compared exports the same," \
    "$refused refused by both, $differ different"
[ "$differ" -eq 0 ]
