#!/usr/bin/env bash
# demo_gtk.sh BUILD OUT: shows the samples, and the badge that flthost wrote
# into OUT, in a GTK window (BUILD/bin/xpm_view) that reads them through the
# GdkPixbuf loader of BUILD, on a virtual X server, and saves a screenshot of
# that window, and nothing else of the screen, as OUT/gtk-viewer.png. GdkPixbuf uses a loaders cache of the
# demo's own, so the system's loaders stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
need_packages xvfb x11-utils imagemagick libgtk-3-dev libgdk-pixbuf-2.0-dev

build="$1"
out="$2"
loader="$build/lib/libpixbufloader-xpmflt.so"
viewer="$build/bin/xpm_view"
# The viewer is built only where GTK's development files were found.
[ -x "$viewer" ] || { cmake "$build" >/dev/null && cmake --build "$build" --target xpm_view; }
[ -f "$loader" ] && [ -x "$viewer" ] || { echo "no loader or viewer in $build" >&2; exit 1; }
query="$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)"
cache="$build/demo-loaders.cache"
"$query" "$(realpath "$loader")" >"$cache"

ready="$out/.viewer-ready"
rm -f "$ready" "$out/gtk-viewer.png"
export GDK_PIXBUF_MODULE_FILE="$(realpath "$cache")"
# xvfb-run gives the commands a display of their own and ends the server
# afterwards; the viewer runs until the screenshot is taken. The screen is
# larger than the window, and the screenshot is of the window alone, found by
# its title.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" --ready-file "$2" samples/sample.xpm samples/spectrum.xpm "$3/sample.xpm" &
    viewer=$!
    for _ in $(seq 100); do [ -f "$2" ] && break; sleep 0.1; done
    [ -f "$2" ] || { echo "the viewer did not come up" >&2; kill "$viewer"; exit 1; }
    window=$(xwininfo -name "XPM through GdkPixbuf" | sed -n "s/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p")
    [ -n "$window" ] || { echo "the viewer'"'"'s window was not found" >&2; kill "$viewer"; exit 1; }
    import -window "$window" "$3/gtk-viewer.png"
    kill "$viewer"
    wait "$viewer" 2>/dev/null || true
' _ "$viewer" "$ready" "$out"
rm -f "$ready"
echo "  the GTK viewer's window:                    $out/gtk-viewer.png"
