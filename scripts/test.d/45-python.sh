# The Python package (python/): its pytest tests against the Linux build's
# libxpmflt_image and flthost, with Debian's Python and Pillow; then
# `pip install` of the package, offline, into a virtual environment that
# sees Debian's setuptools and Pillow, and the installed package read and
# written from there. Nothing is installed outside the build folder.
#
# XPMFLT_LINUX_BUILD names another Linux build than build (the Linux stage
# runs first and leaves it built).
set -euo pipefail
source scripts/common.sh
need_packages python3-pytest python3-pil python3-venv python3-setuptools python3-pip

linux="${XPMFLT_LINUX_BUILD:-build}"
library="$PWD/$linux/lib/libxpmflt_image.so.1"
[ -e "$library" ] && [ -x "$linux/bin/flthost" ] ||
    { echo "$library or $linux/bin/flthost is missing: run the Linux stage first" >&2; exit 1; }
work="$PWD/$linux/python-test"
rm -rf "$work"
mkdir -p "$work"
export PYTHONDONTWRITEBYTECODE=1
export XPMFLT_IMAGE_LIBRARY="$library"
export XPMFLT_FLTHOST="$PWD/$linux/bin/flthost"

banner "pytest: python/tests against $linux's libxpmflt_image"
/usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests

banner "pip install ./python, offline, into a virtual environment"
# From a copy, so that the build's own files stay out of the clone's folder.
cp -r python "$work/source"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install -q --no-index --no-build-isolation "$work/source" \
    >"$work/pip.log" 2>&1 || { cat "$work/pip.log" >&2; exit 1; }
cd "$work"
"$work/venv/bin/python" - "$OLDPWD/samples/sample.xpm" <<'PYTHON'
import sys
import xpmflt
import xpmflt.pillow
from PIL import Image
assert xpmflt.__file__.startswith(sys.prefix), f"{xpmflt.__file__} is not the installed one"
with open(sys.argv[1], "rb") as file:
    data = file.read()
image = xpmflt.read(data)
with Image.open(sys.argv[1]) as opened:
    assert opened.convert("RGBA").tobytes() == bytes(image.data)
text = xpmflt.write(image.width, image.height, image.data)
assert xpmflt.read(text).data == image.data
print(f"the installed package reads {image.width}x{image.height} and writes {len(text)} bytes")
PYTHON
"$work/venv/bin/python" -m pip uninstall -q -y xpmflt
cd "$OLDPWD"
rm -rf "$work"
