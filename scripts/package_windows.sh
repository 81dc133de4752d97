#!/usr/bin/env bash
# scripts/package_windows.sh [OUTPUT_FOLDER]: builds the Windows releases,
# 32-bit (x86) in build-win32 and 64-bit (x64) in build-win64, and packs each
# for host authors as xpmflt-VERSION-win32.zip and xpmflt-VERSION-win64.zip
# in OUTPUT_FOLDER (default out/): the module, the framework, flthost.exe,
# the three-call API's DLL, the headers, the import libraries of the
# framework, the module and the API for MSVC and MinGW, the C host example,
# the API's example, the samples, flthost's manual as text, the licence and a
# readme. The two zips have the same layout and the same readme; each holds
# the binaries of one processor, as a host of that processor loads them.
#
# XPMFLT_WINDOWS_ARCHS names the architectures to pack (default "x86 x64");
# XPMFLT_WIN32_BUILD and XPMFLT_WIN64_BUILD other build folders.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
need_packages cmake ninja-build g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest llvm zip unzip \
    groff-base

output="${1:-out}"

# package ARCH: builds and packs one architecture's zip.
package() {
    local win toolchain suffix
    case "$1" in
    x86) win="${XPMFLT_WIN32_BUILD:-build-win32}" toolchain=mingw-i686 suffix=win32 ;;
    x64) win="${XPMFLT_WIN64_BUILD:-build-win64}" toolchain=mingw-x86_64 suffix=win64 ;;
    *) echo "package_windows.sh: no architecture $1" >&2; return 1 ;;
    esac
    cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/$toolchain.cmake \
        -DCMAKE_BUILD_TYPE=Release -DXPMFLT_WERROR=ON >/dev/null
    cmake --build "$win" --target xpmflt fltframe flthost xpm_c_host xpmflt_image
    local version name stage listing file
    version=$(cat "$win/xpmflt_version.txt")
    name="xpmflt-$version-$suffix"

    stage="$win/package/$name"
    rm -rf "$win/package"
    mkdir -p "$stage/bin" "$stage/lib" "$stage/examples/c_host" "$stage/examples/image_api" \
        "$stage/samples"
    cp "$win/bin/xpmflt.dll" "$win/bin/fltframe.dll" "$win/bin/flthost.exe" \
        "$win/bin/xpmflt_image.dll" "$stage/bin/"
    cp -r include "$stage/include"
    cp "$win/lib/fltframe.lib" "$win/lib/static/libfltframe.dll.a" "$win/lib/module/xpmflt.lib" \
        "$win/lib/module/libxpmflt.dll.a" "$win/lib/xpmflt_image.lib" \
        "$win/lib/static/libxpmflt_image.dll.a" "$stage/lib/"
    cp examples/c_host/xpm_c_host.c "$stage/examples/c_host/"
    cp examples/image_api/xpm_to_pam.c "$stage/examples/image_api/"
    cp samples/sample.xpm samples/spectrum.xpm "$stage/samples/"
    # Text files with Windows line ends, for Notepad; the manual as plain text
    # without the terminal's bold and underlining.
    sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
    sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
    groff -man -Tascii -P-cbou docs/flthost.1 | sed 's/$/\r/' >"$stage/flthost.txt"
    grep -q 'flthost' "$stage/flthost.txt" || { echo "flthost.1 rendered to nothing" >&2; exit 1; }

    mkdir -p "$output"
    rm -f "$output/$name.zip"
    (cd "$win/package" && zip -q -X -r - "$name") >"$output/$name.zip"

    # The package holds everything a host author needs.
    listing=$(unzip -Z1 "$output/$name.zip")
    for file in bin/xpmflt.dll bin/fltframe.dll bin/flthost.exe lib/fltframe.lib \
        lib/libfltframe.dll.a lib/xpmflt.lib lib/libxpmflt.dll.a include/fltframe/fltframe.h \
        include/fltframe/fltframe_c.h include/fltframe/fltframe_types.h \
        include/fltframe/filter_messages.h include/xpmflt/xpmflt.h examples/c_host/xpm_c_host.c \
        bin/xpmflt_image.dll lib/xpmflt_image.lib lib/libxpmflt_image.dll.a \
        include/xpmflt/xpmflt_image.h examples/image_api/xpm_to_pam.c \
        samples/sample.xpm samples/spectrum.xpm flthost.txt LICENSE.txt README.txt; do
        grep -qx "$name/$file" <<<"$listing" || { echo "$name.zip lacks $file" >&2; exit 1; }
    done
    echo "$output/$name.zip: $(wc -l <<<"$listing") entries, $(stat -c %s "$output/$name.zip") bytes"
}

for arch in ${XPMFLT_WINDOWS_ARCHS:-x86 x64}; do
    package "$arch"
done
