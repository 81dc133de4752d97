#!/usr/bin/env bash
# Whole processes: flthost import and export against netpbm's xpmtoppm and
# ppmtoxpm on the same files, with the ratio of their times; one small
# conversion (start-up) and 3,000 real icons in one command against a loop
# of xpmtoppm; then the peak memory of 4000 x 4000 imports and exports.
#
# usage: bench/compare_netpbm.sh [BUILD_DIR]   (default build-bench)
# The build directory must hold bin/flthost, lib/libxpmflt.so and
# bin/xpmflt_bench, which writes the input files.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-bench}"
flthost="$build/bin/flthost"
bench="$build/bin/xpmflt_bench"
for program in "$flthost" "$bench"; do
    [ -x "$program" ] || { echo "compare_netpbm: $program is missing; build it first" >&2; exit 1; }
done
for tool in hyperfine xpmtoppm ppmtoxpm pamtopnm /usr/bin/time python3 apt-get dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "compare_netpbm: $tool is missing" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/xpmflt-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$bench" --write-inputs="$work"

# mean_seconds CSV: the mean time of hyperfine's only command in CSV.
mean_seconds() {
    awk -F, 'NR == 2 { print $2 }' "$1"
}

# timed NAME RUNS COMMAND: times COMMAND with hyperfine, prints its mean. A
# single run has no warm-up run before it: it is for commands that take many
# seconds.
timed() {
    local name="$1" runs="$2" command="$3" warmup=1
    [ "$runs" -gt 1 ] || warmup=0
    hyperfine --style none --warmup "$warmup" --runs "$runs" --export-csv "$work/$name.csv" \
        --command-name "$name" "$command" >/dev/null
    mean_seconds "$work/$name.csv"
}

# same_pixels A B: whether two netpbm images hold the same pixels, whatever
# the formatting of their headers.
same_pixels() {
    cmp -s <(pamtopnm <"$1") <(pamtopnm <"$2")
}

results=()
targets=()
last_ratio=0

# compare LABEL OURS_RUNS OURS THEIRS_RUNS THEIRS: times both commands and
# records the ratio of the times (also in last_ratio).
compare() {
    local label="$1" our_runs="$2" ours="$3" their_runs="$4" theirs="$5"
    local our_time their_time
    our_time="$(timed "flthost" "$our_runs" "$ours")"
    their_time="$(timed "netpbm" "$their_runs" "$theirs")"
    last_ratio="$(awk -v a="$our_time" -v b="$their_time" 'BEGIN { printf "%.2f", b / a }')"
    results+=("$(awk -v label="$label" -v a="$our_time" -v b="$their_time" \
        'BEGIN { printf "  %-46s %9.3f s %9.3f s %9.1f x\n", label, a, b, b / a }')")
}

# target LABEL GOAL: records whether the last comparison's ratio is at least
# GOAL.
target() {
    targets+=("$(awk -v label="$1" -v goal="$2" -v ratio="$last_ratio" 'BEGIN {
        printf "  %-56s %7.1f x  >= %5.1f  %s\n", label, ratio, goal,
            (ratio + 0 >= goal + 0 ? "met" : "MISSED") }')")
}

# xpmtoppm, like libXpm, searches the colour table for every pixel: the
# inputs with tens of thousands of colours would take it many minutes.
echo "import: flthost import X.xpm X.ppm against xpmtoppm X.xpm > X.ppm"
for name in 1cpp_92c_4000x4000 2cpp_5000c_4000x4000; do
    input="$work/$name.xpm"
    runs=3
    [ "$name" = 2cpp_5000c_4000x4000 ] && runs=1 # xpmtoppm takes about 40 s
    compare "import $name" 5 "$flthost import $input $work/ours.ppm" \
        "$runs" "xpmtoppm $input > $work/theirs.ppm"
    # The outputs of the last timed runs.
    same_pixels "$work/ours.ppm" "$work/theirs.ppm" ||
        { echo "compare_netpbm: flthost and xpmtoppm read $name differently" >&2; exit 1; }
done

echo "export: flthost export X.pam X.xpm against ppmtoxpm X.ppm > X.xpm"
for name in photo_2000x2000 200c_2000x2000; do
    # Read back through flthost: xpmtoppm would need minutes for the photo's
    # 800,000 colours. The in-process benchmark checks the same export too.
    "$flthost" export "$work/$name.pam" "$work/ours.xpm"
    "$flthost" import "$work/ours.xpm" "$work/back.ppm"
    same_pixels "$work/back.ppm" "$work/$name.ppm" ||
        { echo "compare_netpbm: flthost's export of $name does not read back" >&2; exit 1; }
    runs=3
    goal=10
    if [ "$name" = photo_2000x2000 ]; then
        runs=1 # ppmtoxpm takes several seconds
        goal=40
    fi
    compare "export $name" 5 "$flthost export $work/$name.pam $work/ours.xpm" \
        "$runs" "ppmtoxpm $work/$name.ppm > $work/theirs.xpm"
    target "export $name: flthost / ppmtoxpm, whole processes" "$goal"
done


echo
printf '  %-46s %11s %11s %11s\n' "" "flthost" "netpbm" "ratio"
printf '%s\n' "${results[@]}"
echo
echo "targets"
printf '%s\n' "${targets[@]}"

# Real icons from Debian packages that ship many XPM files, kept in the build
# folder between runs: those that flthost and xpmtoppm both convert to the
# same pixels, copied under several names to make 3,000 files. (netpbm has a
# colour dictionary of its own: a few X11 names, ForestGreen among them, give
# other colours there.)
icon_packages=(fvwm-icons icewm-common afterstep-data tkdesk wmaker-common xpenguins
    xemacs21-support)
icons="$build/bench-icons"
if [ ! -e "$icons/.complete" ]; then
    rm -rf "$icons"
    mkdir -p "$icons/debs" "$icons/tree" "$icons/files"
    (cd "$icons/debs" && apt-get download "${icon_packages[@]}" >/dev/null 2>&1) || {
        echo "compare_netpbm: cannot download ${icon_packages[*]} (apt-get update first?)" >&2
        exit 1
    }
    for deb in "$icons"/debs/*.deb; do dpkg-deb -x "$deb" "$icons/tree"; done
    accepted=()
    while IFS= read -r -d '' file; do
        "$flthost" import "$file" "$work/ours.ppm" 2>/dev/null &&
            xpmtoppm "$file" >"$work/theirs.ppm" 2>/dev/null &&
            same_pixels "$work/ours.ppm" "$work/theirs.ppm" && accepted+=("$file")
    done < <(find "$icons/tree" -name '*.xpm' -type f -size -16k -print0 | sort -z)
    for i in $(seq 0 2999); do
        cp "${accepted[$((i % ${#accepted[@]}))]}" "$icons/files/icon$i.xpm"
    done
    echo "${#accepted[@]}" >"$icons/distinct"
    rm -rf "$icons/tree" "$icons/debs"
    touch "$icons/.complete"
fi
small="$(ls -S "$icons"/files/*.xpm | tail -n 1)"

echo
echo "start-up: one small conversion ($(stat -c %s "$small")-byte icon), paired runs"
paired="python3 bench/paired_runs.py"
echo "replacing an existing output:"
$paired 300 "flthost import ICON.xpm OUT.ppm=$flthost import $small $work/a.ppm" \
    "flthost import --format ppm ICON.xpm - > OUT.ppm=$flthost import --format ppm $small - > $work/b.ppm" \
    "xpmtoppm ICON.xpm > OUT.ppm=xpmtoppm $small > $work/c.ppm"
echo "writing a new output:"
$paired --prepare="rm -f $work/a.ppm $work/c.ppm" 300 \
    "flthost import ICON.xpm OUT.ppm=$flthost import $small $work/a.ppm" \
    "xpmtoppm ICON.xpm > OUT.ppm=xpmtoppm $small > $work/c.ppm"

echo
echo "many files: 3,000 icons ($(cat "$icons/distinct") distinct, $(du -sh "$icons/files" | cut -f1)) to PPM, paired runs"
mkdir -p "$work/ours" "$work/theirs"
$paired --prepare="rm -f $work/ours/* $work/theirs/*" 5 \
    "flthost import --out-dir D --format ppm *.xpm=bash -c '$flthost import --out-dir $work/ours --format ppm $icons/files/*.xpm'" \
    "for f in *.xpm; do xpmtoppm \$f > D/...; done=bash -c 'for f in $icons/files/*.xpm; do xpmtoppm \"\$f\" > $work/theirs/\${f##*/}.ppm; done'"
# The outputs of one more run of each, compared.
bash -c "$flthost import --out-dir $work/ours --format ppm $icons/files/*.xpm"
for f in "$icons"/files/*.xpm; do xpmtoppm "$f" >"$work/theirs/${f##*/}.ppm"; done
for f in "$icons"/files/icon1*.xpm; do
    name="${f##*/}"
    same_pixels "$work/ours/${name%.xpm}.ppm" "$work/theirs/$name.ppm" ||
        { echo "compare_netpbm: flthost and xpmtoppm read $name differently" >&2; exit 1; }
done

echo
echo "memory: peak resident set of 4000 x 4000 conversions"
peak_kb() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
# peak LABEL COMMAND...: the peak of one run of COMMAND.
peak() {
    local label="$1" kb
    shift
    kb="$(peak_kb "$@")"
    awk -v label="$label" -v kb="$kb" 'BEGIN { printf "  %-68s %7.1f MB\n", label, kb / 1024 }'
}
for name in 1cpp_92c_4000x4000 2cpp_5000c_4000x4000; do
    input="$work/$name.xpm"
    for format in ppm pam png; do
        peak "flthost import $name.xpm to ${format^^}" "$flthost" import "$input" "$work/ours.$format"
    done
done
# At another size the output is written a row at a time, with a mask or
# without: the peak stays that of the input, whatever the output's size.
for size in 4000x4000 16000x16000; do
    peak "flthost import --size $size sample.xpm (32 x 32, a mask) to PNG" \
        "$flthost" import --size "$size" samples/sample.xpm "$work/ours.png"
    peak "flthost import --size $size 1cpp_92c_4000x4000.xpm to PNG" \
        "$flthost" import --size "$size" "$work/1cpp_92c_4000x4000.xpm" "$work/ours.png"
done
peak "xpmtoppm 1cpp_92c_4000x4000.xpm (writes each row as it decodes it)" \
    xpmtoppm "$work/1cpp_92c_4000x4000.xpm"
for name in 1cpp_92c_4000x4000 2cpp_5000c_4000x4000; do
    "$flthost" import "$work/$name.xpm" "$work/$name.pam"
    "$flthost" import "$work/$name.xpm" "$work/$name.ppm"
    peak "flthost export $name.pam (reads its rows as asked)" \
        "$flthost" export "$work/$name.pam" "$work/ours.xpm"
done
peak "ppmtoxpm 1cpp_92c_4000x4000.ppm" ppmtoxpm "$work/1cpp_92c_4000x4000.ppm"
peak "flthost export photo_2000x2000.pam (820,388 colours: the registry)" \
    "$flthost" export "$work/photo_2000x2000.pam" "$work/ours.xpm"
