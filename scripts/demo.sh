#!/usr/bin/env bash
# Builds what it shows, then converts the shipped samples through the module
# with flthost (XPM to PNG and back to XPM, into out/) and shows them in a GTK
# program through the GdkPixbuf loader.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

# A build folder of the demo's own, without the tests, and only the programs
# it shows: flthost with the module, the GdkPixbuf loader and the GTK viewer.
build=build-demo
banner "building flthost, the module, the GdkPixbuf loader and the viewer in $build/"
need_build_tools
need_packages libgtk-3-dev
cmake -S . -B "$build" -G Ninja -DXPMFLT_WERROR=ON -DXPMFLT_TESTS=OFF >/dev/null
if ! cmake --build "$build" --target flthost xpmflt pixbufloader-xpmflt xpm_view >"$build/demo-build.log" 2>&1; then
    tail -n 40 "$build/demo-build.log" >&2
    echo "the build failed; its whole output is in $build/demo-build.log" >&2
    exit 1
fi
echo "  built: $build/bin/flthost, $build/lib/libxpmflt.so, $build/lib/libpixbufloader-xpmflt.so, $build/bin/xpm_view"
flthost="$build/bin/flthost"

mkdir -p out
banner "what the module describes"
"$flthost" info samples/sample.xpm
echo
"$flthost" info samples/spectrum.xpm

banner "converting"
# step DESCRIPTION ARGS...: runs flthost and says what it made.
step() {
    local description="$1"
    shift
    "$flthost" "$@"
    printf '  %-44s %s\n' "$description" "${*: -1}"
}
step "the sample as PNG:" import samples/sample.xpm out/sample.png
step "that PNG back to XPM:" export out/sample.png out/sample.xpm
step "and that XPM as PNG again:" import out/sample.xpm out/sample-again.png
step "the sample four times as large:" import --size 128x128 samples/sample.xpm out/sample-x4.png
step "the sun, cropped out of it:" import --crop 4,4,18,18 samples/sample.xpm out/sample-sun.png
step "the spectrum (24-bit colour) as PNG:" import samples/spectrum.xpm out/spectrum.png
step "back to XPM:" export out/spectrum.png out/spectrum.xpm

# The round trips must keep every pixel: compare them as PAM.
for name in sample spectrum; do
    "$flthost" import "samples/$name.xpm" "out/$name.original.pam"
    "$flthost" import "out/$name.xpm" "out/$name.round-trip.pam"
    if cmp -s "out/$name.original.pam" "out/$name.round-trip.pam"; then
        echo "  samples/$name.xpm -> PNG -> out/$name.xpm kept every pixel"
    else
        echo "  samples/$name.xpm changed on its way through PNG" >&2
        exit 1
    fi
    rm "out/$name.original.pam" "out/$name.round-trip.pam"
done

banner "what the module describes of the XPM it wrote"
"$flthost" info out/sample.xpm

# The GdkPixbuf loader: a GTK program shows XPM files read through it, under
# a virtual X server, and the demo keeps a screenshot of its window.
banner "XPM in a GTK program, through the GdkPixbuf loader"
bash scripts/demo_gtk.sh "$build" out

banner "results in $(pwd)/out/"
ls -l out/
