#!/usr/bin/env bash
# compare_with_flthost.sh OUT FLTHOST MODULE C_HOST [RUNNER...]
#
# The host in plain C (examples/c_host) against flthost: both import every
# XPM file of samples/ and tests/fixtures/import/ to PAM and export flthost's
# PAM back to XPM (with a mask where the picture has transparent pixels).
# Each must succeed exactly where flthost succeeds, with the same bytes.
# C_HOST runs with MODULE and, when given, through RUNNER (wine for the
# Windows build). Run from the repository root; OUT is a scratch folder.
set -euo pipefail
out="$1" flthost="$2" module="$3"
shift 3
host=("$@")
rm -rf "$out"
mkdir -p "$out"

failures=0
compared=0
# same WHAT STATUS_FLTHOST STATUS_HOST FILE_FLTHOST FILE_HOST HOST_STDERR
same() {
    if [ "$2" != "$3" ]; then
        echo "$1: flthost exits with $2, the C host with $3" >&2
        sed 's/^/    the C host said: /' "$6" >&2
        failures=$((failures + 1))
    elif [ "$2" = 0 ] && ! cmp -s "$4" "$5"; then
        echo "$1: the C host's output differs from flthost's" >&2
        failures=$((failures + 1))
    else
        compared=$((compared + 1))
    fi
}

# run_host STDERR ARGS...: runs the C host. A run that Wine itself broke off (its
# client lost the server: "wine client error" and nothing of the program's
# own) is run once more, since it says nothing about the host; it is noted.
run_host() {
    local stderr="$1" status=0
    shift
    "${host[@]}" "$module" "$@" 2>"$stderr" || status=$?
    if [ "$status" != 0 ] && grep -q '^wine client error' "$stderr"; then
        echo "C host $1 ${2:-}: Wine's client lost its server; run again" >&2
        status=0
        "${host[@]}" "$module" "$@" 2>"$stderr" || status=$?
    fi
    return "$status"
}

for file in samples/*.xpm tests/fixtures/import/*.xpm; do
    [ -e "$file" ] || continue
    key="${file//\//__}"
    key="${key%.xpm}"
    a=0 b=0
    "$flthost" import "$file" "$out/$key.flthost.pam" 2>/dev/null || a=$?
    run_host "$out/$key.import.stderr" import "$file" "$out/$key.host.pam" || b=$?
    same "import $file" "$a" "$b" "$out/$key.flthost.pam" "$out/$key.host.pam" \
        "$out/$key.import.stderr"
    [ "$a" = 0 ] || continue

    a=0 b=0
    "$flthost" export "$out/$key.flthost.pam" "$out/$key.flthost.xpm" 2>/dev/null || a=$?
    run_host "$out/$key.export.stderr" export "$out/$key.flthost.pam" "$out/$key.host.xpm" || b=$?
    same "export $key.pam" "$a" "$b" "$out/$key.flthost.xpm" "$out/$key.host.xpm" \
        "$out/$key.export.stderr"
done
masked=$(grep -l '"[^"]* c None",' "$out"/*.host.xpm 2>/dev/null | wc -l)
if [ "$masked" -eq 0 ]; then
    echo "no export with a mask was compared" >&2
    failures=$((failures + 1))
fi
if [ $failures -ne 0 ]; then
    echo "the C host differs from flthost in $failures of $((compared + failures)) transfers" >&2
    exit 1
fi
echo "the C host matches flthost in $compared transfers ($masked exports with a mask)"
