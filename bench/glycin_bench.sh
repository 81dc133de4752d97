#!/bin/sh
# bench/glycin_bench.sh BUILD ROUNDS: XPM through libglycin with the glycin
# loader against glycin's own reader (glycin-image-rs), in a system with
# glycin (the sid system of scripts/bench.sh) that may be changed. BUILD is
# a build tree of the project for that system. Rounds alternate the two
# loaders, so that the machine's drift falls on both; the medians stand for
# each. Prints seconds for 500 icons and for one 4000 x 4000 image through
# libglycin in glycin's sandbox and the files that failed, then the same
# for each loader alone, one process for a set, with its peak resident size
# (bench/loader_peak.c, outside the sandbox).
set -eu
build="$1" rounds="$2"
work=$(mktemp -d)
cmake --install "$build" --prefix /usr/local >/dev/null
conf=/usr/local/share/glycin-loaders/2+/conf.d/xpmflt-glycin.conf
mv "$conf" "$work/xpmflt-glycin.conf"
# shellcheck disable=SC2046 # the flags are words
gcc -O2 -o "$work/glycin_bench" bench/glycin_bench.c $(pkg-config --cflags --libs glycin-2)
# shellcheck disable=SC2046
gcc -O2 -o "$work/loader_peak" bench/loader_peak.c $(pkg-config --cflags --libs gio-unix-2.0)
mkdir "$work/icons"
"$work/glycin_bench" icons "$work/icons" 500
"$work/glycin_bench" large "$work/large.xpm" 4000

# median FILE COLUMN: the median of a column of numbers.
median() {
    sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

for set in icons large; do
    if [ "$set" = icons ]; then files="$work/icons/*.xpm"; else files="$work/large.xpm"; fi
    : >"$work/ours" && : >"$work/stock"
    round=0
    while [ "$round" -lt "$rounds" ]; do
        cp "$work/xpmflt-glycin.conf" "$conf"
        # shellcheck disable=SC2086 # the files' pattern
        "$work/glycin_bench" load $files >>"$work/ours"
        rm "$conf"
        # shellcheck disable=SC2086
        "$work/glycin_bench" load $files >>"$work/stock"
        round=$((round + 1))
    done
    ours=$(median "$work/ours" 1) stock=$(median "$work/stock" 1)
    printf '%-6s xpmflt-glycin-loader %8.3f s  failed %4s\n' "$set" "$ours" "$(median "$work/ours" 2)"
    printf '%-6s glycin-image-rs      %8.3f s  failed %4s\n' "$set" "$stock" "$(median "$work/stock" 2)"
    awk -v a="$ours" -v b="$stock" -v s="$set" 'BEGIN { printf "%-6s time of ours / glycin-image-rs: %.2f\n", s, a / b }'
done
# The loaders alone, one process each for all the icons and for the large
# image, served as glycin serves them but without its sandbox and library.
ours_loader=/usr/local/libexec/xpmflt-glycin-loader
stock_loader=/usr/libexec/glycin-loaders/2+/glycin-image-rs
for set in icons large; do
    if [ "$set" = icons ]; then files="$work/icons/*.xpm"; else files="$work/large.xpm"; fi
    : >"$work/ours" && : >"$work/stock"
    round=0
    while [ "$round" -lt "$rounds" ]; do
        # shellcheck disable=SC2086 # the files' pattern
        "$work/loader_peak" "$ours_loader" image/x-xpixmap $files >>"$work/ours"
        # shellcheck disable=SC2086
        "$work/loader_peak" "$stock_loader" image/x-xpixmap $files >>"$work/stock"
        round=$((round + 1))
    done
    ours=$(median "$work/ours" 1) stock=$(median "$work/stock" 1)
    printf '%-6s loader alone: xpmflt-glycin-loader %8.3f s, peak %7s KiB\n' "$set" "$ours" \
        "$(median "$work/ours" 2)"
    printf '%-6s loader alone: glycin-image-rs      %8.3f s, peak %7s KiB\n' "$set" "$stock" \
        "$(median "$work/stock" 2)"
    awk -v a="$ours" -v b="$stock" -v s="$set" \
        'BEGIN { printf "%-6s loader alone, time of ours / glycin-image-rs: %.2f\n", s, a / b }'
done
rm -rf "$work"
