#!/bin/sh
# glycin_cases.sh FLTHOST CLIENT SCRATCH: XPM through glycin, in its sandbox,
# with the XPM loader installed where glycin finds it, against flthost.
#
# - Every fixture flthost reads gives flthost's pixels through glycin (the
#   client's PAM is byte for byte flthost's), and written back through
#   glycin's creator gives flthost's export of those pixels byte for byte.
# - Every file flthost refuses is refused by glycin with flthost's words.
# - The table names the forms each of which must be among them and read.
# - The files flthost reads, read one after the other by one client (which
#   glycin may serve by one loader process), give the same pixels.
# - An image larger than the limits glycin gives (65535 a side) is refused,
#   though flthost reads it.
# It prints one line per file: what glycin did or reported. Run from the
# repository root.
set -u
flthost="$1" client="$2" scratch="$3"
mkdir -p "$scratch"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The forms that must read, each with its fixture.
table="
tests/fixtures/import/crlf.xpm              CRLF line ends
tests/fixtures/glycin/const_pointer.xpm     static const char * const
tests/fixtures/glycin/no_static.xpm         no static
tests/fixtures/glycin/nine_chars.xpm        9 characters per pixel, None
tests/fixtures/glycin/gray_only.xpm         only a g value
tests/fixtures/import/extensions.xpm        XPMEXT
tests/fixtures/import/color_forms.xpm       colour names, None, 12-digit values
tests/fixtures/import/transparent.xpm       None
"
echo "$table" | while read -r file form; do
    [ -n "$file" ] || continue
    "$flthost" import -q "$file" "$scratch/table.pam" >/dev/null 2>&1 ||
        echo "FAIL: flthost does not read $file ($form)"
done | grep . && failures=$((failures + 1))

# One file through glycin and flthost.
check() {
    file="$1"
    name=$(basename "$file")
    glycin_error=$("$client" load "$file" "$scratch/glycin.pam" 2>&1 >/dev/null)
    glycin_status=$?
    flthost_error=$("$flthost" import -q "$file" "$scratch/flthost.pam" 2>&1 >/dev/null)
    flthost_status=$?
    if [ "$flthost_status" -eq 0 ]; then
        if [ "$glycin_status" -ne 0 ]; then
            fail "$name: flthost reads it, glycin says: $glycin_error"
            return
        fi
        if ! cmp -s "$scratch/glycin.pam" "$scratch/flthost.pam"; then
            fail "$name: glycin's pixels are not flthost's"
            return
        fi
        if ! created=$("$client" create "$scratch/flthost.pam" "$scratch/glycin.xpm" 2>&1); then
            fail "$name: glycin's creator says: $created"
            return
        fi
        "$flthost" export -q "$scratch/flthost.pam" "$scratch/flthost.xpm" >/dev/null 2>&1
        if ! cmp -s "$scratch/glycin.xpm" "$scratch/flthost.xpm"; then
            fail "$name: glycin's creator did not write flthost's export"
            return
        fi
        printf '%-36s flthost%s pixels; written back as flthost writes them\n' "$name" "'s"
        return
    fi
    # flthost's words without "flthost: FILE: ".
    words=${flthost_error#flthost: "$file": }
    if [ "$glycin_status" -eq 0 ]; then
        fail "$name: flthost refuses it ($words), glycin read it"
    elif [ "${glycin_error#*"$words"}" = "$glycin_error" ]; then
        fail "$name: glycin says \"$glycin_error\", not flthost's \"$words\""
    else
        printf '%-36s %s\n' "$name" "${glycin_error#glycin_client: }"
    fi
}

for file in samples/*.xpm tests/fixtures/import/*.xpm tests/fixtures/glycin/*.xpm \
    tests/fixtures/hostile/*.xpm; do
    check "$file"
done

# One client for every file flthost reads.
set --
n=0
for file in samples/*.xpm tests/fixtures/import/*.xpm tests/fixtures/glycin/*.xpm; do
    "$flthost" import -q "$file" "$scratch/one$n.pam" >/dev/null 2>&1 || continue
    set -- "$@" "$file" "$scratch/many$n.pam"
    n=$((n + 1))
done
if ! error=$("$client" load "$@" 2>&1); then
    fail "$n files read by one client: $error"
fi
i=0
while [ "$i" -lt "$n" ]; do
    cmp -s "$scratch/one$i.pam" "$scratch/many$i.pam" || fail "file $i of $n read by one client differs"
    i=$((i + 1))
done
printf '%-36s %s\n' "($n files, one client)" "flthost's pixels for each"

# Wider than glycin's limit, with rows the data holds.
over="$scratch/over_the_limit.xpm"
{
    printf '/* XPM */\nstatic char *over[] = {\n"65536 1 1 1",\n"a c #000000",\n"'
    head -c 65536 /dev/zero | tr '\0' a
    printf '"\n};\n'
} >"$over"
"$flthost" import -q "$over" "$scratch/over.pam" >/dev/null 2>&1 || fail "flthost does not read $over"
if error=$("$client" load "$over" "$scratch/over_glycin.pam" 2>&1); then
    fail "glycin read an image over its limits"
else
    case "$error" in
    *"larger than the 65535x65535 that may be read"*)
        printf '%-36s %s\n' over_the_limit.xpm "${error#glycin_client: }" ;;
    *) fail "over_the_limit.xpm: glycin says \"$error\"" ;;
    esac
fi

[ "$failures" -eq 0 ] || { echo "$failures glycin case(s) failed"; exit 1; }
echo "all glycin cases passed"
