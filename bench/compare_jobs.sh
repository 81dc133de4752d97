#!/usr/bin/env bash
# Whole processes: flthost's batches at one job and at four (-j), on the
# 3,000 real icons that bench/compare_netpbm.sh keeps in the build folder,
# and check against import writing to /dev/null, on the same icons and on
# the large inputs of the benchmark program.
#
# usage: bench/compare_jobs.sh [BUILD_DIR]   (default build-bench)
# The build directory must hold bin/flthost and bin/xpmflt_bench, and the
# icons (BUILD_DIR/bench-icons) made by bench/compare_netpbm.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-bench}"
flthost="$build/bin/flthost"
bench="$build/bin/xpmflt_bench"
icons="$build/bench-icons/files"
for program in "$flthost" "$bench"; do
    [ -x "$program" ] || { echo "compare_jobs: $program is missing; build it first" >&2; exit 1; }
done
[ -e "$build/bench-icons/.complete" ] ||
    { echo "compare_jobs: no icons in $build/bench-icons; run bench/compare_netpbm.sh first" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/xpmflt-jobs.XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$bench" --write-inputs="$work"
paired="python3 bench/paired_runs.py"

processors=$(nproc)
echo "$processors processors; load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
count=$(find "$icons" -name '*.xpm' | wc -l)
echo "batches: $count icons ($(cat "$build/bench-icons/distinct") distinct) in one command, paired runs"
mkdir -p "$work/one" "$work/four"
for format in png ppm; do
    echo "to ${format^^}:"
    result=$($paired --prepare="rm -rf $work/one/* $work/four/*" 9 \
        "-j 4 --out-dir D --format $format *.xpm=bash -c '$flthost import -q -j 4 --out-dir $work/four --format $format $icons/*.xpm'" \
        "-j 1 --out-dir D --format $format *.xpm=bash -c '$flthost import -q -j 1 --out-dir $work/one --format $format $icons/*.xpm'")
    echo "$result"
    # The median of the rounds' ratios of the four-job time to the one-job
    # time, on the first line, turned into a speed-up.
    speedup=$(head -n 1 <<<"$result" | awk '{ printf "%.2f", 1 / $NF }')
    verdict="met"
    awk -v s="$speedup" 'BEGIN { exit !(s >= 2.5) }' || verdict="MISSED"
    [ "$processors" -ge 4 ] || verdict="not judged: fewer than four processors"
    echo "  -j 4 is ${speedup} x as fast as -j 1 (target >= 2.5 where four processors are free): $verdict"
    # The files of one more run of each, compared.
    rm -rf "$work/one" "$work/four"
    mkdir -p "$work/one" "$work/four"
    "$flthost" import -q -j 1 --out-dir "$work/one" --format "$format" "$icons"/*.xpm
    "$flthost" import -q -j 4 --out-dir "$work/four" --format "$format" "$icons"/*.xpm
    diff -r "$work/one" "$work/four" >/dev/null ||
        { echo "compare_jobs: -j 4 wrote other files than -j 1" >&2; exit 1; }
done
echo
echo "check against import to /dev/null (one job), paired runs"
$paired --prepare="rm -rf $work/one/*" 7 \
    "check -j 1 *.xpm=bash -c '$flthost check -q -j 1 $icons/*.xpm'" \
    "import -j 1 --out-dir D --format ppm *.xpm=bash -c '$flthost import -j 1 --out-dir $work/one --format ppm $icons/*.xpm'"
for name in 1cpp_92c_4000x4000 2cpp_5000c_4000x4000; do
    $paired 7 \
        "check $name.xpm=$flthost check -q $work/$name.xpm" \
        "import --format ppm $name.xpm /dev/null=$flthost import --format ppm $work/$name.xpm /dev/null"
done
