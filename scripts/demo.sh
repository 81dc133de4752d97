#!/usr/bin/env bash
# Builds the project, then converts the shipped samples through the module
# with flthost: XPM to PNG and back to XPM, into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

# The same build folder and options as the Linux test stage, so that the two
# never reconfigure each other.
banner "building in build/"
build_linux build
flthost=build/bin/flthost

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
bash scripts/demo_gtk.sh build out

banner "results in $(pwd)/out/"
ls -l out/
