#!/usr/bin/env bash
# Builds the Debian package of the project, build-package/xpmflt_VERSION_ARCH.deb:
# flthost, the framework library, the module, the headers, the CMake and
# pkg-config files and the manual page, installed under /usr exactly as
# `cmake --install` lays them out. Then, when the Windows packaging script is
# there, the Windows zip too.
#
# XPMFLT_PACKAGE_BUILD names another build folder than build-package.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
need_build_tools
need_packages dpkg-dev

dir="${XPMFLT_PACKAGE_BUILD:-build-package}"
banner "building the Debian package in $dir/"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPMFLT_WERROR=ON -DXPMFLT_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$dir"

root="$PWD/$dir/package-root"
rm -rf "$root"
DESTDIR="$root" cmake --install "$dir" --strip >/dev/null
gzip -9n "$root/usr/share/man/man1/flthost.1"
find "$root" -type d -exec chmod 0755 {} +

name=xpmflt
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$dir/CMakeCache.txt")
soname=$(objdump -p "$root/usr/$libdir"/libfltframe.so.*.* | sed -n 's/^ *SONAME *//p')
if [ -z "$version" ] || [ -z "$soname" ]; then
    echo "no version or soname in $dir" >&2
    exit 1
fi

mkdir -p "$root/DEBIAN"
# Programs that link the framework library depend on this package from this
# version on; ldconfig learns of the library when it is installed or removed.
echo "${soname%%.so.*} ${soname##*.so.} $name (>= $version)" >"$root/DEBIAN/shlibs"
echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"

# The run-time dependencies: the packages of the shared libraries that the
# installed programs and libraries load, except this package's own.
work="$PWD/$dir/shlibdeps"
rm -rf "$work"
mkdir -p "$work/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/debian/control"
mapfile -t objects < <(find "$root/usr" -type f \( -name '*.so*' -o -perm -u+x \) -print | sort)
depends=$(cd "$work" && dpkg-shlibdeps -O -S"$root" -x"$name" "${objects[@]}" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: xpmflt developers <xpmflt@localhost>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: graphics
Priority: optional
Description: XPM image filter module with its host framework and a converter
 xpmflt is an image file filter module that lets a host graphics
 application import and export XPM images through one exported function,
 FilterEntry. This package holds the module, fltframe (the host framework
 library that hosts and the module link against, with its headers, CMake
 package and pkg-config file), flthost, a command-line host that
 converts XPM to and from PNG, PAM, PPM, PGM and PBM through the module,
 and a GdkPixbuf loader through which GTK programs read and write XPM.
CONTROL
# With the GdkPixbuf loader in the package, GdkPixbuf's loaders cache is
# brought up to date after the loader came or went. GdkPixbuf's own package
# does it too, through its trigger on the loaders folder; once more is harmless.
if [ -n "$(find "$root" -name 'libpixbufloader-xpmflt.so' -print -quit)" ]; then
    query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
    for script in postinst postrm; do
        cat >"$root/DEBIAN/$script" <<SCRIPT
#!/bin/sh
set -e
if [ -x $query ]; then
    $query --update-cache || true
fi
SCRIPT
        chmod 0755 "$root/DEBIAN/$script"
    done
fi
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"

deb="$dir/${name}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "built $deb"

if [ -e scripts/package_windows.sh ]; then
    bash scripts/package_windows.sh
fi
