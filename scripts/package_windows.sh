#!/usr/bin/env bash
# scripts/package_windows.sh [OUTPUT_FOLDER]: builds the 32-bit Windows
# release in build-win32 and packs it for host authors as
# xpmflt-VERSION-win32.zip in OUTPUT_FOLDER (default out/): the module, the
# framework, flthost.exe, the three-call API's DLL, the headers, the import
# libraries of the framework, the module and the API for MSVC and MinGW, the
# C host example, the API's example, the samples,
# flthost's manual as text, the licence and a readme.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
need_packages cmake ninja-build g++-mingw-w64-i686 googletest llvm zip unzip groff-base

win="${XPMFLT_WIN32_BUILD:-build-win32}"
output="${1:-out}"
cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release -DXPMFLT_WERROR=ON >/dev/null
cmake --build "$win" --target xpmflt fltframe flthost xpm_c_host xpmflt_image
version=$(cat "$win/xpmflt_version.txt")
name="xpmflt-$version-win32"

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
