#!/usr/bin/env bash
# check_imports.sh [--xp | --vista | --win7] FILE...
#
# Fails unless each given DLL or program imports only Windows' own DLLs and
# the project's fltframe.dll and xpmflt_image.dll: the compiler's runtime
# libraries (libgcc,
# libstdc++, winpthread) must be linked in, as no Windows machine has them.
#
# With --xp, every function imported from a system DLL must be one that
# Windows XP has (imports/windows_xp.txt); with --vista, one that Windows
# Vista has (that list and imports/windows_vista.txt); with --win7, one that
# Windows 7 has (those lists and imports/windows_7.txt), the floor of the
# 64-bit build. One objdump reads the DLLs of both processors. Every function
# imported from fltframe.dll or xpmflt_image.dll must then be one that the
# DLL of that name beside the file exports, and nothing may be imported by ordinal alone.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
system="advapi32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
psapi.dll shell32.dll user32.dll windowscodecs.dll ws2_32.dll"
project="fltframe.dll xpmflt_image.dll"

lists=()
version=""
case "${1:-}" in
--xp) version="Windows XP"; lists=("$here/imports/windows_xp.txt"); shift ;;
--vista)
    version="Windows Vista"
    lists=("$here/imports/windows_xp.txt" "$here/imports/windows_vista.txt")
    shift
    ;;
--win7)
    version="Windows 7"
    lists=("$here/imports/windows_xp.txt" "$here/imports/windows_vista.txt"
        "$here/imports/windows_7.txt")
    shift
    ;;
esac
allowed=""
if [ ${#lists[@]} -gt 0 ]; then
    allowed=$(cat "${lists[@]}" | sed 's/#.*//' | awk 'NF == 2 { print tolower($1), $2 }' | sort -u)
fi

# imports FILE: "dll function" for every import, "dll #ordinal" for one by
# ordinal alone, DLL names in lower case.
imports() {
    x86_64-w64-mingw32-objdump -p "$1" | awk '
        /^[ \t]*DLL Name:/ { dll = tolower($3); next }
        /^[ \t]*$/ { dll = ""; next }
        dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print dll, $3; next }
        dll != "" && $1 ~ /^[0-9a-f]+$/ && NF == 2 { print dll, "#" $2 }'
}

# exports FILE: the names that a DLL exports.
exports() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p'
}

status=0
for file in "$@"; do
    list=$(imports "$file")
    for dll in $(awk '{ print $1 }' <<<"$list" | sort -u); do
        if ! grep -qw -- "$dll" <<<"$project" && ! grep -qw -- "$dll" <<<"$system"; then
            echo "$file imports $dll, which Windows does not have" >&2
            status=1
        fi
    done
    [ -n "$version" ] || continue

    framework=""
    if grep -q '^fltframe\.dll ' <<<"$list"; then
        framework=$(exports "$(dirname "$file")/fltframe.dll")
    fi
    api=""
    if grep -q '^xpmflt_image\.dll ' <<<"$list"; then
        api=$(exports "$(dirname "$file")/xpmflt_image.dll")
    fi
    while read -r dll function; do
        [ -n "$dll" ] || continue
        if [[ "$function" == "#"* ]]; then
            echo "$file imports ordinal ${function#\#} of $dll by number alone" >&2
            status=1
        elif [ "$dll" = fltframe.dll ] || [ "$dll" = xpmflt_image.dll ]; then
            exported=$framework
            [ "$dll" = fltframe.dll ] || exported=$api
            if ! grep -qxF -- "$function" <<<"$exported"; then
                echo "$file imports $function, which $dll does not export" >&2
                status=1
            fi
        elif ! grep -qxF -- "$dll $function" <<<"$allowed"; then
            echo "$file imports $dll $function, which is not known to be in $version" >&2
            status=1
        fi
    done <<<"$list"
    [ $status -ne 0 ] || echo "$file: $(wc -l <<<"$list") imported functions, all in $version"
done
[ $status -ne 0 ] || echo "imports of $# files: system DLLs and the project's DLLs only"
exit $status
