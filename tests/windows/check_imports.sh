#!/usr/bin/env bash
# Fails unless each given DLL or program imports only Windows' own DLLs and the
# project's fltframe.dll: the compiler's runtime libraries (libgcc, libstdc++,
# winpthread) must be linked in, as no Windows machine has them.
set -euo pipefail
system="advapi32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
shell32.dll user32.dll ws2_32.dll"
status=0
for file in "$@"; do
    imports=$(i686-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
    for dll in $imports; do
        lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
        if [ "$lower" != fltframe.dll ] && ! grep -qw -- "$lower" <<<"$system"; then
            echo "$file imports $dll, which Windows does not have" >&2
            status=1
        fi
    done
done
[ $status -ne 0 ] || echo "imports of $# files: system DLLs and fltframe.dll only"
exit $status
