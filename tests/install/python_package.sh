#!/usr/bin/env bash
# tests/install/python_package.sh BUILD_FLTHOST DEB...: installs python3-xpmflt
# with the library packages it needs from DEB..., runs the README's Python
# example (the indented block of its Python section) against Debian's
# python3 and Pillow, and purges the packages again. It changes the system
# it runs on, so the package stage runs it only inside a throw-away view of
# the machine (scripts/throwaway_view.sh).
#
# Checks: the installed module is the package's and finds libxpmflt_image by
# its soname; the example's PNG holds the pixels the build's flthost imports
# and its XPM reads back to them; after the purge nothing of the package is
# left, compiled files included.
set -euo pipefail
cd "$(dirname "$0")/../.."
reference="$1"
shift
work=$(mktemp -d /tmp/xpmflt-python.XXXXXX)

fail() {
    echo "$*" >&2
    exit 1
}

wanted=()
for deb in "$@"; do
    case "$(dpkg-deb -f "$deb" Package)" in
    python3-xpmflt | libxpmflt-image1 | libfltframe1) wanted+=("$deb") ;;
    esac
done
[ ${#wanted[@]} -eq 3 ] || fail "python3-xpmflt and its libraries are not all among: $*"

# The example: the first indented block after the README's Python heading.
example_of() {
    awk '/^#+ .*Python/ { inside = 1; next }
         inside && /^    / { print substr($0, 5); found = 1; next }
         inside && found { exit }' "$1"
}
example=$(example_of README.md)
[ -n "$example" ] || fail "README.md has no Python example"
[ "$example" = "$(example_of docs/python.md)" ] || fail "README.md and docs/python.md give other Python examples"

dpkg -i "${wanted[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i failed"; }
unset XPMFLT_IMAGE_LIBRARY
location=$(cd / && /usr/bin/python3 -c 'import xpmflt; print(xpmflt.__file__)')
[ "$location" = /usr/lib/python3/dist-packages/xpmflt/__init__.py ] ||
    fail "python3 imports xpmflt from $location"

cp samples/sample.xpm "$work/icon.xpm"
(cd "$work" && /usr/bin/python3 -c "$example") || fail "the example failed:
$example"
"$reference" import samples/sample.xpm "$work/reference.png"
/usr/bin/python3 - "$work" <<'PYTHON' || fail "the example's outputs are not the sample's pixels"
import sys
from PIL import Image
import xpmflt
work = sys.argv[1]
expected = Image.open(f"{work}/reference.png").convert("RGBA")
def same(image):
    pixels = [p if p[3] else (0, 0, 0, 0) for p in image.convert("RGBA").getdata()]
    return pixels == [p if p[3] else (0, 0, 0, 0) for p in expected.getdata()]
assert same(Image.open(f"{work}/icon.png")), "icon.png"
copy = xpmflt.read(open(f"{work}/copy.xpm", "rb").read())
assert same(Image.frombytes("RGBA", copy.size, bytes(copy.data))), "copy.xpm"
PYTHON
echo "python3-xpmflt: the README's example converts the sample as flthost does"

dpkg --purge python3-xpmflt libxpmflt-image1 libfltframe1 >"$work/purge.log" 2>&1 ||
    { cat "$work/purge.log" >&2; fail "dpkg --purge failed"; }
[ ! -e /usr/lib/python3/dist-packages/xpmflt ] || fail "the purge left $(find /usr/lib/python3/dist-packages/xpmflt)"
! (cd / && /usr/bin/python3 -c 'import xpmflt' 2>/dev/null) || fail "xpmflt imports after the purge"
echo "purged: nothing of python3-xpmflt is left"
rm -rf "$work"
