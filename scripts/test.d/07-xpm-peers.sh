# The independent XPM readers that the end-to-end tests hold flthost against
# (libXpm and GdkPixbuf's XPM loader). They must be there before the Linux
# builds configure, so that the tests' peer reader is built with them.
set -euo pipefail
source scripts/common.sh
need_packages pkg-config libxpm-dev libgdk-pixbuf-2.0-dev
