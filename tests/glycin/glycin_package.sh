#!/bin/sh
# glycin_package.sh DEB FLTHOST CLIENT SCRATCH: installs the xpmflt-glycin
# package DEB on a system with glycin (one that may be changed: the sid
# stage's, which vanishes after), then reads an XPM through
# glycin-thumbnailer and through libglycin (CLIENT), and purges it again.
#
# The file read is one of the forms glycin's own XPM reader refuses
# (static const char * const), so that it reads only through the package's
# loader. With the package, glycin's image-rs loader still reads its other
# formats (a PNG), glycin takes nothing from the diverted description, and a
# new unpack of glycin's loaders makes the copy without XPM again. After the
# purge glycin's own description is back, byte for byte, and glycin's own
# reader refuses the file again. Run from the repository root, as root.
set -eu
deb="$1" flthost="$2" client="$3" scratch="$4"
mkdir -p "$scratch"
stock="/usr/share/glycin-loaders/2+/conf.d/glycin-image-rs.conf"
file=tests/fixtures/glycin/const_pointer.xpm
fail() {
    echo "FAIL: $*"
    exit 1
}

stock_sum=$(md5sum <"$stock")
"$client" load "$file" "$scratch/before.pam" 2>/dev/null &&
    fail "glycin reads $file without the package: the test shows nothing"

dpkg -i "$deb" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "dpkg -i"; }
[ -x /usr/libexec/xpmflt-glycin-loader ] || fail "no /usr/libexec/xpmflt-glycin-loader"
[ "$(dpkg-divert --truename "$stock")" = "$stock.xpmflt-stock" ] || fail "$stock is not diverted"
grep -q 'image/x-xpixmap' "$stock" && fail "$stock still names XPM"
grep -q '^\[loader:image/png\]' "$stock" || fail "$stock lost glycin's other formats"

# glycin's other formats stay with glycin-image-rs.
"$flthost" import -q "$file" "$scratch/flthost.png"
"$client" load "$scratch/flthost.png" "$scratch/png.pam" || fail "glycin no longer reads PNG"
# glycin does not read the diverted description: without the package's own,
# no loader reads XPM at all.
mv "/usr/share/glycin-loaders/2+/conf.d/xpmflt-glycin.conf" "$scratch/xpmflt-glycin.conf"
error=$("$client" load "$file" "$scratch/none.pam" 2>&1) && fail "XPM read without a description"
mv "$scratch/xpmflt-glycin.conf" "/usr/share/glycin-loaders/2+/conf.d/xpmflt-glycin.conf"
case "$error" in
*"Failed to parse"*) fail "glycin read the diverted description: $error" ;;
esac
# glycin's loaders unpacked again (an upgrade): the trigger makes the copy.
loaders_deb=$(ls /var/cache/apt/archives/glycin-loaders_*.deb 2>/dev/null | head -n1)
if [ -n "$loaders_deb" ]; then
    rm "$stock"
    dpkg -i "$loaders_deb" >"$scratch/loaders.log" 2>&1 || { cat "$scratch/loaders.log"; fail "dpkg -i glycin-loaders"; }
    [ -e "$stock" ] || fail "unpacking glycin-loaders again left no $stock"
    grep -q 'image/x-xpixmap' "$stock" && fail "unpacking glycin-loaders again brought XPM back"
    echo "glycin-loaders unpacked again: its description made again without XPM"
else
    echo "not checked: no glycin-loaders package in the apt cache to unpack again"
fi

# glycin-thumbnailer, as a file manager runs it.
glycin-thumbnailer --input "file://$PWD/$file" --output "$scratch/thumbnail.png" --size 16 \
    >"$scratch/thumbnailer.log" 2>&1 || { cat "$scratch/thumbnailer.log"; fail "glycin-thumbnailer"; }
[ "$(head -c 8 "$scratch/thumbnail.png" | od -An -c | tr -d ' ')" = '211PNG\r\n032\n' ] ||
    fail "glycin-thumbnailer made no PNG"
echo "glycin-thumbnailer: made a PNG thumbnail of $file through the package's loader"

# libglycin, as an image viewer reads.
"$flthost" import -q "$file" "$scratch/flthost.pam"
"$client" load "$file" "$scratch/glycin.pam" || fail "libglycin does not read $file"
cmp -s "$scratch/glycin.pam" "$scratch/flthost.pam" || fail "libglycin's pixels are not flthost's"
"$client" create "$scratch/flthost.pam" "$scratch/glycin.xpm" || fail "glycin's creator"
"$flthost" export -q "$scratch/flthost.pam" "$scratch/flthost.xpm"
cmp -s "$scratch/glycin.xpm" "$scratch/flthost.xpm" || fail "glycin's creator did not write flthost's XPM"
echo "libglycin: reads $file with flthost's pixels and writes XPM as flthost does"

dpkg --purge xpmflt-glycin >"$scratch/purge.log" 2>&1 || { cat "$scratch/purge.log"; fail "dpkg --purge"; }
[ "$(md5sum <"$stock")" = "$stock_sum" ] || fail "glycin's own description did not come back"
dpkg-divert --list | grep -q xpmflt && fail "a diversion is left"
[ ! -e /usr/libexec/xpmflt-glycin-loader ] || fail "the loader is left"
"$client" load "$file" "$scratch/after.pam" 2>/dev/null && fail "the package's loader still reads"
echo "purged: glycin's own XPM reader is back"
