# The project on Debian sid, in a system made with debootstrap and kept in
# build/sid (made again when a week old): built warning-free with sid's
# compilers, its tests run, XPM read and written through glycin by the
# glycin loader in glycin's sandbox, and the packages built, checked with
# lintian, installed and used by glycin's thumbnailer and libglycin. The
# build tree is build/sid/build; everything else the stage does in the
# system vanishes with it. When the system cannot be made the stage says
# why and is skipped.
set -euo pipefail
source scripts/common.sh
source scripts/sid_system.sh

root=build/sid/root
mkdir -p build/sid/build
if ! why=$(sid_make "$root"); then
    echo "skipped: no Debian sid system: $why"
    exit 0
fi

# shellcheck disable=SC2016 # expanded in the sid system
sid_run "$root" build/sid/build '
set -e
echo "sid: $(g++ --version | head -n1), cmake $(cmake --version | head -n1 | cut -d" " -f3)," \
    "gdk-pixbuf $(pkg-config --modversion gdk-pixbuf-2.0), glycin $(pkg-config --modversion glycin-2)"
cmake -S /src -B /build/tree -G Ninja -DXPMFLT_WERROR=ON >/dev/null
cmake --build /build/tree >/build/build.log 2>&1 || { cat /build/build.log; exit 1; }
ctest --test-dir /build/tree --output-on-failure >/build/ctest.log 2>&1 || { cat /build/ctest.log; exit 1; }
tail -n3 /build/ctest.log | head -n1
# What the GdkPixbuf loader tests skipped here, and why.
/build/tree/bin/test_pixbuf_loader 2>&1 | grep -A1 ": Skipped$" | grep -v -e ": Skipped$" -e "^--$" |
    sort | uniq -c | sed "s/^ *\([0-9]*\) /skipped, \1 GdkPixbuf loader test(s): /"

gcc -Wall -Wextra -Werror -o /build/glycin_client tests/glycin/glycin_client.c \
    $(pkg-config --cflags --libs glycin-2)

# The packages, built with the tools of sid; the glycin loader package
# checked by the lintian of sid, installed, used through glycin and purged.
XPMFLT_PACKAGE_WINDOWS=0 XPMFLT_PACKAGE_BUILD=build/sid/package bash scripts/package.sh \
    >/build/package.log 2>&1 || { cat /build/package.log; exit 1; }
deb=$(sed -n "s/^built \(.*xpmflt-glycin_.*\.deb\)$/\1/p" /build/package.log)
[ -n "$deb" ] || { echo "scripts/package.sh built no xpmflt-glycin package"; exit 1; }
lintian --fail-on error,warning "$deb" >/build/lintian.log 2>&1 || { cat /build/lintian.log; exit 1; }
echo "lintian accepts ${deb##*/}"
sh tests/glycin/glycin_package.sh "$deb" /build/tree/bin/flthost /build/glycin_client /build/package

# The glycin loader where glycin takes it before its own: under /usr/local.
cmake --install /build/tree --prefix /usr/local >/dev/null
sh tests/glycin/glycin_cases.sh /build/tree/bin/flthost /build/glycin_client /build/cases
'
