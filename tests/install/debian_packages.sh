#!/usr/bin/env bash
# tests/install/debian_packages.sh BUILD_FLTHOST DEB...: installs the Debian
# packages, checks what they installed and purges them again. It changes the
# system it runs on, so the package stage runs it only inside a throw-away
# view of the machine (scripts/throwaway_view.sh). The packages may be
# installed already (a user's own copy): installing is then an upgrade, and
# the checks hold the same.
#
# Checks: flthost from PATH converts as the build's flthost does; hosts build
# against the installed framework with pkg-config and with find_package and
# load the installed module; GdkPixbuf reads XPM through this loader alone
# (an XPM colour "green" is #00FF00 with it, #008000 with GdkPixbuf's own),
# GdkPixbuf's own loader diverted aside; after the purge no file of the
# packages is left, the diversion is gone, GdkPixbuf's own loader is back
# with its bytes, and GdkPixbuf reads XPM through it again.
set -euo pipefail
cd "$(dirname "$0")/../.."
reference="$1"
shift
debs=("$@")
work=$(mktemp -d /tmp/xpmflt-packages.XXXXXX)

fail() {
    echo "$*" >&2
    exit 1
}

loaders_cache=$(pkg-config --variable=gdk_pixbuf_cache_file gdk-pixbuf-2.0)
loaders_dir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
stock="$loaders_dir/libpixbufloader-xpm.so"
libdir=$(dirname "$(dirname "$(dirname "$loaders_dir")")")
module="$libdir/xpmflt/libxpmflt.so"
mapfile -t names < <(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done)

# xpm_loader: the cache's loader files for image/x-xpixmap, one a line.
xpm_loader() {
    awk '/^"\// { file = $1 } /^"image\/x-xpixmap"/ { print file }' "$loaders_cache" | tr -d '"'
}

# green_through_gdk_pixbuf: the colour that GdkPixbuf gives an XPM pixel
# "green", as rrggbb, and the format description of the loader that read it.
printf '/* XPM */\nstatic char *g[] = {\n"1 1 1 1",\n"g c green",\n"g"\n};\n' >"$work/green.xpm"
green_through_gdk_pixbuf() {
    /usr/bin/python3 - "$work/green.xpm" <<'PYTHON'
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
pixbuf = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
format_, _, _ = GdkPixbuf.Pixbuf.get_file_info(sys.argv[1])
print(pixbuf.get_pixels()[:3].hex(), format_.get_description(), format_.get_license())
PYTHON
}

# GdkPixbuf's own XPM loader, wherever it lies now (moved aside when the
# packages are installed already), and what it gives, through a cache that
# lists it alone.
stock_sum=$(md5sum <"$(dpkg-divert --truename "$stock")")
"$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)" \
    "$(dpkg-divert --truename "$stock")" >"$work/stock.cache"
stock_green=$(GDK_PIXBUF_MODULE_FILE="$work/stock.cache" green_through_gdk_pixbuf)
[[ "$stock_green" != *xpmflt* ]] || fail "GdkPixbuf's own loader is xpmflt's: $stock_green"

dpkg -i "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i failed"; }
mapfile -t installed < <(for name in "${names[@]}"; do dpkg -L "$name"; done |
    while read -r path; do [ -d "$path" ] || echo "$path"; done)
hash -r

# flthost from PATH, with the module from its private folder.
[ "$(command -v flthost)" = /usr/bin/flthost ] || fail "flthost on PATH is '$(command -v flthost)'"
[ -f "$module" ] || fail "the module is not in $module"
[ ! -e "$libdir/libxpmflt.so" ] && [ ! -e /usr/lib/libxpmflt.so ] ||
    fail "the module lies in a public library folder"
for side in installed:/usr/bin/flthost "reference:$reference"; do
    tool="${side#*:}"
    side="$work/${side%%:*}"
    mkdir -p "$side"
    "$tool" info samples/sample.xpm >"$side/info"
    "$tool" import samples/sample.xpm "$side/sample.pam"
    "$tool" export "$side/sample.pam" "$side/sample.xpm"
done
diff -r "$work/reference" "$work/installed" || fail "the installed flthost converts otherwise than $reference"
[ "$(flthost --version)" = "flthost $(dpkg-query -W -f='${Version}' xpmflt)" ] ||
    fail "flthost --version says '$(flthost --version)', the package is $(dpkg-query -W -f='${Version}' xpmflt)"
# flthost opens libpng at run time: its package is a dependency.
dpkg-query -W -f='${Depends}' xpmflt | grep -q 'libpng16-16' || fail "xpmflt does not depend on libpng"
flthost import samples/sample.xpm "$work/sample.png"
echo "flthost from PATH converts as the build does, PNG too, with the module in $module"

# flthost's bash completion where bash-completion loads a command's own, run
# as bash runs it: the function that `complete -p` names, called with the
# words of a command line, offering what compgen finds.
completion=/usr/share/bash-completion/completions/flthost
[ -f "$completion" ] || fail "no bash completion in $completion"
# completions WORD...: what is offered for the last word of "flthost WORD...",
# one a line, sorted.
completions() {
    # shellcheck disable=SC2016 # expanded by the inner bash
    bash -c 'source "$1" || exit 1
        registration=$(complete -p flthost) || exit 1
        function=${registration#*-F }
        function=${function%% *}
        shift
        COMP_WORDS=(flthost "$@")
        COMP_CWORD=$#
        "$function" flthost "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' completer "$completion" "$@"
}
[[ "$(bash -c "source $completion && complete -p flthost")" == "complete -F "*" flthost" ]] ||
    fail "the completion does not register itself for flthost"
mkdir -p "$work/completion/icons"
touch "$work/completion/"{a.xpm,B.XPM,c.png,d.pam,e.txt}
expect_completions() {
    local expected="$1" got
    shift
    got=$(cd "$work/completion" && completions "$@" | tr '\n' ' ')
    [ "$got" = "$expected" ] || fail "flthost $* <Tab> offers '$got', not '$expected'"
}
expect_completions "--help --version check export import info " ""
expect_completions "pam png ppm " import --format ""
expect_completions "xpm " export --format ""
expect_completions "--recursive " check --rec
expect_completions "B.XPM a.xpm icons " import ""
expect_completions "c.png d.pam icons " export -r ""
expect_completions "icons " import --out-dir ""
echo "bash completes flthost's commands, options and files from $completion"

# A host against the installed framework, both ways, loading the installed module.
expected="3x2 8 bits, 2 rows, capabilities OK"
# shellcheck disable=SC2046 # the flags are words
g++ -std=c++17 -Wall -Wextra -Werror tests/install/consumer.cpp -o "$work/consumer-pkgconfig" \
    $(pkg-config --cflags --libs fltframe) -ldl
[ "$("$work/consumer-pkgconfig" "$module")" = "$expected" ] || fail "the pkg-config host failed"
cmake -S tests/install -B "$work/consumer-cmake" -G Ninja >/dev/null
cmake --build "$work/consumer-cmake" >/dev/null
[ "$("$work/consumer-cmake/consumer" "$module")" = "$expected" ] || fail "the find_package host failed"
[ "$(pkg-config --modversion fltframe)" = "$(dpkg-query -W -f='${Version}' libfltframe-dev)" ] ||
    fail "pkg-config says fltframe $(pkg-config --modversion fltframe)"
echo "hosts build against the packages with pkg-config and find_package and load the module"

# The loader in the stock loader's place, GdkPixbuf's own diverted aside.
if printf '%s\n' "${names[@]}" | grep -qx xpmflt-gdk-pixbuf; then
    [ "$(xpm_loader)" = "$stock" ] || fail "the cache's loaders of XPM: $(xpm_loader | tr '\n' ' ')"
    [ "$(dpkg-divert --truename "$stock")" = "$stock.stock" ] || fail "$stock is not diverted"
    [ "$(md5sum <"$stock.stock")" = "$stock_sum" ] || fail "the diverted stock loader changed"
    dpkg -L xpmflt-gdk-pixbuf | grep -qx "$stock" || fail "$stock is not the package's"
    green=$(green_through_gdk_pixbuf)
    [ "$green" = "00ff00 XPM image (xpmflt) MIT" ] || fail "GdkPixbuf reads 'green' as: $green"
    echo "GdkPixbuf reads XPM through this loader alone: $green"
fi

dpkg --purge "${names[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg --purge failed"; }
hash -r
left=()
for path in "${installed[@]}"; do
    # The stock loader's path is GdkPixbuf's again.
    [ "$path" != "$stock" ] || continue
    [ ! -e "$path" ] && [ ! -L "$path" ] || left+=("$path")
done
[ ${#left[@]} -eq 0 ] || fail "dpkg --purge left behind: ${left[*]}"
for name in "${names[@]}"; do
    ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q . || fail "$name is still known to dpkg"
done
[ -z "$(dpkg-divert --list "$stock")" ] || fail "the diversion of $stock is left"
[ ! -e "$stock.stock" ] || fail "$stock.stock is left"
[ "$(md5sum <"$stock")" = "$stock_sum" ] || fail "GdkPixbuf's own loader did not come back as it was"
[ "$(xpm_loader)" = "$stock" ] || fail "after the purge the cache's XPM loaders are $(xpm_loader)"
! grep -q xpmflt "$loaders_cache" || fail "$loaders_cache still names xpmflt"
[ "$(green_through_gdk_pixbuf)" = "$stock_green" ] ||
    fail "after the purge GdkPixbuf reads 'green' as $(green_through_gdk_pixbuf), its own loader as $stock_green"
echo "purged: none of the ${#installed[@]} files is left, GdkPixbuf's own XPM loader is back ($stock_green)"
