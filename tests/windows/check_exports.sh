#!/usr/bin/env bash
# Fails unless the DLL exports exactly DllMain at ordinal 1 and FilterEntry at
# ordinal 2, under their undecorated names: no other name, no export by
# ordinal alone, and no forwarder.
set -euo pipefail
dll="$1"
table=$(x86_64-w64-mingw32-objdump -p "$dll")
base=$(sed -n 's/^Ordinal Base[[:space:]]*//p' <<<"$table" | head -n 1)

# The names, each with its ordinal (the table gives ordinal - base).
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
    sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\(.*\)$/\1 \2/p' |
    while read -r index name; do echo "$((index + base)) $name"; done)
# Every entry of the address table, named or not, and what kind it is.
entries=$(sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\] +base\[[[:space:]]*\([0-9]*\)\] [0-9a-fA-F]* \([A-Za-z]*\) RVA.*/\1 \2/p' <<<"$table")

expected_names=$'1 DllMain\n2 FilterEntry'
expected_entries=$'1 Export\n2 Export'
if [ "$names" != "$expected_names" ] || [ "$entries" != "$expected_entries" ]; then
    echo "export table of $dll differs:" >&2
    echo "names:" >&2
    echo "$names" >&2
    echo "entries:" >&2
    echo "$entries" >&2
    exit 1
fi
echo "export table of $dll: $(tr '\n' ' ' <<<"$names")"
