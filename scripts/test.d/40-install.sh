# The installed project: `cmake --install` of the Linux build into a prefix
# that is then moved, a host project built against it through find_package
# and through pkg-config (tests/install), and the Debian packages: lintian,
# then installed, run and purged inside a throw-away view of the machine
# (scripts/throwaway_view.sh), so that the machine's dpkg database, /usr and
# GdkPixbuf's loaders cache never change, whether or not the packages are
# installed on it. Every run has folders of its own: runs of several clones
# at once do not meet.
#
# XPMFLT_LINUX_BUILD names another Linux build than build (the Linux stage
# runs first and leaves it built).
set -euo pipefail
source scripts/common.sh
need_packages dpkg-dev groff-base lintian python3-gi gir1.2-gdkpixbuf-2.0
# The Python package's check needs Debian's Pillow.
need_packages python3-pil

linux="${XPMFLT_LINUX_BUILD:-build}"
[ -x "$linux/bin/flthost" ] || { echo "$linux/bin/flthost is missing: run the Linux stage first" >&2; exit 1; }
work="$PWD/$linux/install-test"
rm -rf "$work"
mkdir -p "$work"

# What the consumer prints for its XPM of 3 x 2 pixels in 2 colours.
consumer_expected="3x2 8 bits, 2 rows, capabilities OK"

# same_conversions FLTHOST NAME: FLTHOST describes and converts the sample as
# the build's flthost does, byte for byte.
same_conversions() {
    local flthost="$1" name="$2"
    mkdir -p "$work/$name"
    "$flthost" info samples/sample.xpm >"$work/$name/info"
    "$flthost" import samples/sample.xpm "$work/$name/sample.pam"
    "$flthost" export "$work/$name/sample.pam" "$work/$name/sample.xpm"
    mkdir -p "$work/reference"
    "$linux/bin/flthost" info samples/sample.xpm >"$work/reference/info"
    "$linux/bin/flthost" import samples/sample.xpm "$work/reference/sample.pam"
    "$linux/bin/flthost" export "$work/reference/sample.pam" "$work/reference/sample.xpm"
    diff -r "$work/reference" "$work/$name" || {
        echo "$flthost converts otherwise than $linux/bin/flthost" >&2
        return 1
    }
}

# runpaths FILE...: fails when a file has no RUNPATH relative to itself, or
# one that names the build.
runpaths() {
    local file runpath
    for file in "$@"; do
        runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
        # shellcheck disable=SC2016 # the loader's $ORIGIN, literally
        case "$runpath" in
        '$ORIGIN'*) ;;
        *) echo "$file: RUNPATH '$runpath' is not relative to the file" >&2; return 1 ;;
        esac
        [[ "$runpath" != *"$PWD"* ]] || { echo "$file: RUNPATH names the build: $runpath" >&2; return 1; }
    done
}

# check_consumer PROGRAM MODULE: the consumer host loads MODULE and imports.
check_consumer() {
    local output
    output=$("$1" "$2")
    [ "$output" = "$consumer_expected" ] || {
        echo "$1 $2 printed '$output', not '$consumer_expected'" >&2
        return 1
    }
}

banner "cmake --install into a prefix, then moved"
cmake --install "$linux" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
prefix="$work/moved"
for file in bin/flthost lib/xpmflt/libxpmflt.so lib/libfltframe.so include/fltframe/fltframe.h \
    include/xpmflt/xpmflt.h lib/cmake/fltframe/fltframeConfig.cmake \
    lib/cmake/fltframe/fltframeConfigVersion.cmake lib/pkgconfig/fltframe.pc \
    share/man/man1/flthost.1 share/bash-completion/completions/flthost; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
soname=$(readelf -d "$prefix/lib/libfltframe.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[ "$soname" = libfltframe.so.1 ] || { echo "libfltframe's soname is '$soname'" >&2; exit 1; }
[ -e "$prefix/lib/$soname" ] || { echo "$soname is not installed" >&2; exit 1; }
[ ! -e "$prefix/lib/libxpmflt.so" ] || { echo "the module is in the public lib folder" >&2; exit 1; }
runpaths "$prefix/bin/flthost" "$prefix/lib/xpmflt/libxpmflt.so"
same_conversions "$prefix/bin/flthost" moved-prefix
warnings=$(groff -man -ww -z "$prefix/share/man/man1/flthost.1" 2>&1)
[ -z "$warnings" ] || { echo "flthost.1: $warnings" >&2; exit 1; }
echo "flthost runs from the moved prefix and converts as the build does"

banner "a host project against the prefix: find_package and pkg-config"
cmake -S tests/install -B "$work/consumer-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/consumer-cmake" >/dev/null
check_consumer "$work/consumer-cmake/consumer" "$prefix/lib/xpmflt/libxpmflt.so"
[[ "$(ldd "$work/consumer-cmake/consumer")" == *"=> $prefix/lib/libfltframe.so.1 "* ]] ||
    { echo "the find_package consumer does not load the prefix's libfltframe" >&2; exit 1; }
echo "find_package(fltframe): built and ran"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion fltframe)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux/CMakeCache.txt")" ] ||
    { echo "pkg-config gives fltframe version $(pkg-config --modversion fltframe)" >&2; exit 1; }
# The flags as a shell reads them: pkg-config escapes the blanks of a path
# with backslashes, as a makefile's shell would take them.
eval "flags=($(pkg-config --cflags --libs fltframe))"
eval "libdir=$(pkg-config --variable=libdir fltframe)"
g++ -std=c++17 -Wall -Wextra -Werror tests/install/consumer.cpp -o "$work/consumer-pkgconfig" \
    "${flags[@]}" -Wl,-rpath,"$libdir" -ldl
unset PKG_CONFIG_PATH
check_consumer "$work/consumer-pkgconfig" "$prefix/lib/xpmflt/libxpmflt.so"
echo "pkg-config fltframe: built and ran"

banner "the Debian packages: lintian, then installed and purged in a throw-away view"
XPMFLT_PACKAGE_WINDOWS=0 XPMFLT_PACKAGE_BUILD="$linux-package" bash scripts/package.sh \
    >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; exit 1; }
mapfile -t debs < <(sed -n 's/^built //p' "$work/package.log")
[ ${#debs[@]} -gt 0 ] || { echo "scripts/package.sh built no package" >&2; exit 1; }
# Overrides, if ever needed, go into the package with their reason.
lintian --fail-on error,warning "${debs[@]}" 2>&1 | grep -v '^running with root privileges' || true
lintian --fail-on error,warning "${debs[@]}" >/dev/null 2>&1 ||
    { echo "lintian rejects the packages" >&2; exit 1; }
echo "lintian accepts ${debs[*]##*/}"

# What the packages could change on the machine, before and after.
loaders_cache=$(pkg-config --variable=gdk_pixbuf_cache_file gdk-pixbuf-2.0)
loaders_dir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
machine_state() {
    dpkg -l | grep -i -e xpmflt -e fltframe || true
    dpkg-divert --list | grep -i -e xpmflt -e pixbufloader || true
    md5sum "$loaders_cache" "$loaders_dir"/*
    ls -l /usr/bin/flthost /usr/lib/*/xpmflt 2>&1 || true
}
before=$(machine_state)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
view=$(mktemp -d "$work/view.XXXXXX")
$sudo scripts/throwaway_view.sh "$view" bash tests/install/debian_packages.sh "$linux/bin/flthost" "${debs[@]}"
# Once more on a system that has the packages already, as a user's may:
# installing is an upgrade, and the purge still brings the stock loader back.
installed_view=$(mktemp -d "$work/view.XXXXXX")
echo "again, with the packages installed beforehand:"
# shellcheck disable=SC2016 # expanded inside the view
$sudo scripts/throwaway_view.sh "$installed_view" bash -c \
    'dpkg -i "${@:2}" >/dev/null 2>&1 && exec bash tests/install/debian_packages.sh "$@"' \
    view "$linux/bin/flthost" "${debs[@]}"
# The Python package with its libraries alone, and the README's example.
if printf '%s\n' "${debs[@]}" | grep -q '/python3-xpmflt_'; then
    python_view=$(mktemp -d "$work/view.XXXXXX")
    $sudo scripts/throwaway_view.sh "$python_view" bash tests/install/python_package.sh \
        "$linux/bin/flthost" "${debs[@]}"
    rmdir "$python_view"
fi
after=$(machine_state)
if [ "$before" != "$after" ]; then
    echo "the package test changed the machine:" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    exit 1
fi
rmdir "$view" "$installed_view"
echo "the machine's packages, diversions and GdkPixbuf loaders are as they were"

# A copy of the tree in a folder that other users cannot enter, its path
# with spaces: the tests that depend on where the tree lies pass there too.
banner "a clone in a folder of mode 0700 whose path has spaces"
bash scripts/closed_folder_clone.sh "$linux-closed"
