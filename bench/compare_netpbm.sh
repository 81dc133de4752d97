#!/usr/bin/env bash
# Whole processes: flthost import and export against netpbm's xpmtoppm and
# ppmtoxpm on the same files, with the ratio of their times; then the peak
# memory of a 4000 x 4000 import through flthost.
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
for tool in hyperfine xpmtoppm ppmtoxpm pamtopnm /usr/bin/time; do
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

# compare LABEL OURS_RUNS OURS THEIRS_RUNS THEIRS: times both commands and
# records the ratio of the times.
compare() {
    local label="$1" our_runs="$2" ours="$3" their_runs="$4" theirs="$5"
    local our_time their_time
    our_time="$(timed "flthost" "$our_runs" "$ours")"
    their_time="$(timed "netpbm" "$their_runs" "$theirs")"
    results+=("$(awk -v label="$label" -v a="$our_time" -v b="$their_time" \
        'BEGIN { printf "  %-46s %9.3f s %9.3f s %9.1f x\n", label, a, b, b / a }')")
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
    [ "$name" = photo_2000x2000 ] && runs=1 # ppmtoxpm takes several seconds
    compare "export $name" 5 "$flthost export $work/$name.pam $work/ours.xpm" \
        "$runs" "ppmtoxpm $work/$name.ppm > $work/theirs.xpm"
done

echo
printf '  %-46s %11s %11s %11s\n' "" "flthost" "netpbm" "ratio"
printf '%s\n' "${results[@]}"

echo
echo "memory: peak resident set of flthost import of 4000 x 4000 XPM files"
peak_kb() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
# memory LABEL BYTES_PER_PIXEL INPUT: flthost's peak beside the size of the
# picture it holds (the rows as the module delivers them) and of the file.
memory() {
    local label="$1" depth="$2" input="$3"
    local peak file
    peak="$(peak_kb "$flthost" import "$input" "$work/ours.ppm")"
    file="$(stat -c %s "$input")"
    awk -v label="$label" -v peak="$peak" -v depth="$depth" -v file="$file" 'BEGIN {
        mb = 1024 * 1024
        printf "  %-34s flthost %6.1f MB peak; picture %5.1f MB; file %5.1f MB\n",
            label, peak * 1024 / mb, 4000 * 4000 * depth / mb, file / mb
    }'
}
memory "92 colours (8-bit rows)" 1 "$work/1cpp_92c_4000x4000.xpm"
memory "5,000 colours (24-bit rows)" 3 "$work/2cpp_5000c_4000x4000.xpm"
theirs="$(peak_kb xpmtoppm "$work/1cpp_92c_4000x4000.xpm")"
awk -v peak="$theirs" 'BEGIN {
    printf "  %-34s xpmtoppm %5.1f MB peak (it writes each row as it decodes it)\n",
        "92 colours", peak / 1024
}'
