#!/usr/bin/env bash
# Fails unless the DLL exports exactly DllMain at ordinal 1 and FilterEntry at
# ordinal 2, under their undecorated names.
set -euo pipefail
dll="$1"
table=$(i686-w64-mingw32-objdump -p "$dll")
base=$(sed -n 's/^Ordinal Base[[:space:]]*//p' <<<"$table" | head -n 1)
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
    sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\(.*\)$/\1 \2/p' |
    while read -r index name; do echo "$((index + base)) $name"; done)
expected=$'1 DllMain\n2 FilterEntry'
if [ "$names" != "$expected" ]; then
    echo "export table of $dll differs:" >&2
    echo "$names" >&2
    exit 1
fi
echo "export table of $dll: $(tr '\n' ' ' <<<"$names")"
