#!/usr/bin/env bash
# Builds the Debian packages of the project in build-package/, split as
# Debian splits such software:
#   libfltframe1       the framework library (one package per shared library
#                      of the libraries folder, named after its soname)
#   libfltframe-dev    the headers, the .so links, the CMake package and the
#                      pkg-config files of those libraries
#   xpmflt             flthost, the module in /usr/lib/<multiarch>/xpmflt/ and
#                      the manual page
#   xpmflt-gdk-pixbuf  the GdkPixbuf loader, which takes XPM over for every
#                      GTK program: it lies in the place of GdkPixbuf's own
#                      XPM loader, which dpkg diverts aside
#   python3-xpmflt     the Python package xpmflt and its Pillow plugin
#   xpmflt-glycin      the glycin loader, which takes XPM over for every
#                      program that reads images through glycin
# Each holds the copyright file (from LICENSE) and a changelog (from NEWS.md).
# Every file that `cmake --install` lays out under /usr must land in one of
# them. It prints "built FILE" for each package, then builds the Windows zip
# when the Windows packaging script is there.
#
# XPMFLT_PACKAGE_BUILD names another build folder than build-package;
# XPMFLT_PACKAGE_WINDOWS=0 leaves the Windows zip out.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
need_build_tools
need_packages dpkg-dev

dir="${XPMFLT_PACKAGE_BUILD:-build-package}"
banner "building the Debian packages in $dir/"
# Debian's build flags, with every hardening option: a stack protector,
# fortified C library calls, relocations read-only and bound at load.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPMFLT_WERROR=ON -DXPMFLT_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $cppflags" \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" \
    "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build "$dir"

installed="$PWD/$dir/package-install"
rm -rf "$installed"
DESTDIR="$installed" cmake --install "$dir" --strip >/dev/null
# The compilers' notes go too, as Debian's own packaging strips them.
find "$installed" -type f -exec sh -c 'head -c4 "$1" | grep -q "ELF"' sh {} \; -print0 |
    xargs -0 -r strip --remove-section=.comment

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$dir/CMakeCache.txt")
loaderdir=$(sed -n 's/^XPMFLT_PIXBUF_LOADER_DIR:STRING=//p' "$dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[ -n "$version" ] && [ -n "$libdir" ] || { echo "no version or library folder in $dir" >&2; exit 1; }
maintainer="xpmflt authors <xpmflt-authors@example.org>"
packages="$PWD/$dir/packages"
rm -rf "$packages"
mkdir -p "$packages"
built=()

# The changelog of every package, in Debian's format, from NEWS.md: one entry
# per release heading "## VERSION (YYYY-MM-DD)", one item per top-level
# bullet.
/usr/bin/python3 - "$version" "$maintainer" >"$packages/changelog" <<'PYTHON'
import email.utils, re, sys, textwrap, datetime
version, maintainer = sys.argv[1], sys.argv[2]
entries = []
for line in open("NEWS.md", encoding="utf-8"):
    heading = re.match(r"## (\S+) \((\d{4}-\d\d-\d\d)\)", line)
    if heading:
        entries.append((heading.group(1), heading.group(2), []))
    elif entries and line.startswith("- "):
        entries[-1][2].append(line[2:].strip())
    elif entries and entries[-1][2] and line.startswith("  "):
        entries[-1][2][-1] += " " + line.strip()
if not entries or entries[0][0] != version:
    sys.exit(f"NEWS.md's latest release is not {version}")
for number, day, items in entries:
    print(f"xpmflt ({number}) unstable; urgency=medium\n")
    for item in items:
        print(textwrap.fill(item.replace("`", ""), 78, initial_indent="  * ",
                            subsequent_indent="    ", break_on_hyphens=False))
    when = datetime.datetime.strptime(day + " 12:00", "%Y-%m-%d %H:%M")
    when = when.replace(tzinfo=datetime.timezone.utc)
    print(f"\n -- {maintainer}  {email.utils.format_datetime(when)}\n")
PYTHON

# The copyright file, machine-readable, with the licence of LICENSE.
{
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: xpmflt"
    echo "Upstream-Contact: $maintainer"
    echo
    echo "Files: *"
    echo "Copyright: 2026 the xpmflt authors"
    echo "License: Expat"
    echo "Comment: The MIT licence of the file LICENSE; Expat is its name in this format."
    echo
    echo "License: Expat"
    sed -n '/^Permission is hereby granted/,$p' LICENSE | sed 's/^$/./; s/^/ /'
} >"$packages/copyright"

# new_package NAME: an empty package root for NAME with its documentation.
new_package() {
    local root="$packages/$1"
    mkdir -p "$root/DEBIAN" "$root/usr/share/doc/$1"
    cp "$packages/copyright" "$root/usr/share/doc/$1/copyright"
    # The version has no Debian revision: a native package, whose changelog
    # is changelog.gz.
    gzip -9n <"$packages/changelog" >"$root/usr/share/doc/$1/changelog.gz"
}

# take NAME PATH...: moves the installed paths into package NAME.
take() {
    local name="$1" path
    shift
    for path in "$@"; do
        [ -e "$installed/$path" ] || [ -L "$installed/$path" ] ||
            { echo "not installed: $path (for $name)" >&2; exit 1; }
        mkdir -p "$(dirname "$packages/$name/$path")"
        mv "$installed/$path" "$packages/$name/$path"
    done
}

# shlib_dependencies NAME [-xEXCLUDED...]: the packages of the shared
# libraries that NAME's programs and libraries load, as dpkg-shlibdeps finds
# them (the libraries of this project through the shlibs files of their
# packages here).
shlib_dependencies() {
    local name="$1" work="$packages/$1.shlibdeps"
    shift
    local objects search=()
    mapfile -t objects < <(find "$packages/$name/usr" -type f \( -name '*.so*' -o -perm -u+x \) | sort)
    [ ${#objects[@]} -gt 0 ] || return 0
    for library in "${library_packages[@]}"; do search+=("-S$packages/$library"); done
    mkdir -p "$work/debian"
    printf 'Source: xpmflt\n\nPackage: %s\nArchitecture: any\n' "$name" >"$work/debian/control"
    (cd "$work" && dpkg-shlibdeps -O "${search[@]}" -x"$name" "$@" "${objects[@]}" 2>/dev/null) |
        sed -n 's/^shlibs:Depends=//p'
    rm -rf "$work"
}

# loaded_dependency SONAME: the dependency on the package of a library that a
# program opens with dlopen (which dpkg-shlibdeps cannot see), from that
# package's shlibs file.
loaded_dependency() {
    local soname="$1" owner shlibs
    owner=$(dpkg -S "/usr/$libdir/$soname" 2>/dev/null | head -n1 | sed 's/: .*//') || true
    [ -n "$owner" ] || return 0
    shlibs="/var/lib/dpkg/info/$owner.shlibs"
    [ -e "$shlibs" ] || shlibs="/var/lib/dpkg/info/${owner%%:*}.shlibs"
    sed -n "s/^${soname%%.so.*} ${soname##*.so.} //p" "$shlibs" | head -n1
}

# finish NAME SECTION DEPENDS DESCRIPTION [FIELD...]: writes the control file
# (DEPENDS joined to what dpkg-shlibdeps finds), the md5sums, and builds the
# package.
finish() {
    local name="$1" section="$2" depends="$3" description="$4"
    shift 4
    local root="$packages/$name"
    find "$root" -type d -exec chmod 0755 {} +
    {
        echo "Package: $name"
        echo "Version: $version"
        echo "Architecture: $arch"
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)"
        [ -z "$depends" ] || echo "Depends: $depends"
        [ $# -eq 0 ] || printf '%s\n' "$@"
        echo "Section: $section"
        echo "Priority: optional"
        echo "Description: $description"
    } >"$root/DEBIAN/control"
    (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
    local deb="$dir/${name}_${version}_${arch}.deb"
    dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
    built+=("$deb")
}

# join A B...: the non-empty ones, comma-separated.
join() {
    local joined="" part
    for part in "$@"; do
        [ -z "$part" ] || joined="${joined:+$joined, }$part"
    done
    echo "$joined"
}

# ---- The shared libraries of the libraries folder, a package each. A further
# library needs only its description below.
library_description() {
    case "$1" in
    libfltframe) cat <<'TEXT' ;;
host framework library for image filter modules
 fltframe is the library through which host applications drive image file
 filter modules, such as the XPM filter of the xpmflt package: the clip
 object that carries an image's description, its rows and the host's
 callbacks, as a C++ class and a C interface.
TEXT
    libxpmflt_image) cat <<'TEXT' ;;
XPM images read and written in three calls
 libxpmflt_image gives programs that only want pixels the XPM filter
 module of the xpmflt package in three calls: an XPM in memory to RGBA
 pixels, RGBA pixels to an XPM text, and the text of an error number. The
 module's code is inside the library: there is no module to find.
TEXT
    *) return 1 ;;
    esac
}
library_packages=()
library_depends=()
declare -A library_texts
for file in "$installed/usr/$libdir"/lib*.so.*; do
    [ -f "$file" ] && [ ! -L "$file" ] || continue
    soname=$(objdump -p "$file" | sed -n 's/^ *SONAME *//p')
    [ -n "$soname" ] || { echo "${file##*/} has no soname" >&2; exit 1; }
    base="${soname%%.so.*}"
    major="${soname##*.so.}"
    # Debian's rule: the soname's name and number, a hyphen between them when
    # the name ends in a digit; no underscores in package names.
    name="${base//_/-}"
    [[ "$name" != *[0-9] ]] || name="$name-"
    name="$name$major"
    description=$(library_description "$base") ||
        { echo "scripts/package.sh has no description of $soname" >&2; exit 1; }
    new_package "$name"
    take "$name" "usr/$libdir/$soname" "usr/$libdir/${file##*/}"
    # Programs linked against the library depend on this package from this
    # version on; ldconfig learns of the library when it comes or goes.
    echo "$base $major $name (>= $version)" >>"$packages/$name/DEBIAN/shlibs"
    echo "activate-noawait ldconfig" >"$packages/$name/DEBIAN/triggers"
    library_packages+=("$name")
    library_texts[$name]="$description"
    library_depends+=("$name (= $version)")
done
[ ${#library_packages[@]} -gt 0 ] || { echo "no shared library in usr/$libdir" >&2; exit 1; }
for name in "${library_packages[@]}"; do
    finish "$name" libs "$(shlib_dependencies "$name")" "${library_texts[$name]}" "Multi-Arch: same"
done

# ---- The development package: everything for building against the libraries.
dev=libfltframe-dev
new_package "$dev"
mapfile -t links < <(cd "$installed" && find "usr/$libdir" -maxdepth 1 -name 'lib*.so' -type l | sort)
take "$dev" usr/include "usr/$libdir/cmake" "usr/$libdir/pkgconfig" "${links[@]}"
finish "$dev" libdevel "$(join "${library_depends[@]}")" "development files of the fltframe host framework
 The headers of fltframe (the C++ clip class, its C interface and the
 messages of the filter interface) and of the XPM filter module, the link
 for building hosts, a CMake package (find_package(fltframe), the targets
 fltframe::fltframe and fltframe::xpmflt_image) and pkg-config files
 (fltframe, xpmflt_image)." "Multi-Arch: same"

# ---- The tools: flthost, the module it loads and its manual page. flthost
# opens libpng when it first meets a PNG, so libpng is named here.
tools=xpmflt
new_package "$tools"
gzip -9n "$installed/usr/share/man/man1/flthost.1"
take "$tools" usr/bin/flthost "usr/$libdir/xpmflt" usr/share/man/man1/flthost.1.gz
# flthost's bash completion, where bash-completion looks for a command's.
take "$tools" usr/share/bash-completion/completions/flthost
png=$(loaded_dependency libpng16.so.16)
[ -n "$png" ] || { echo "no package of libpng16.so.16 found" >&2; exit 1; }
finish "$tools" graphics "$(join "$(shlib_dependencies "$tools")" "$png")" "XPM image filter module and a command-line converter
 xpmflt is an image file filter module that lets a host graphics
 application import and export XPM images through one exported function,
 FilterEntry. This package holds the module, in a folder of its own from
 which hosts load it, and flthost, a command-line host that converts XPM to
 and from PNG, PAM, PPM, PGM and PBM through the module."

# ---- The GdkPixbuf loader, when the build has one. It takes the place of
# GdkPixbuf's own XPM loader, which dpkg diverts aside while this package is
# installed, so that the loaders cache lists this one alone for XPM: with two
# loaders of a type, which one GdkPixbuf uses would depend on their order in
# the cache. GdkPixbuf's package brings the cache up to date through its
# trigger on the loaders folder; the scripts activate it after the stock
# loader moved.
loader=xpmflt-gdk-pixbuf
if [ -e "$installed/usr/$loaderdir/libpixbufloader-xpmflt.so" ]; then
    new_package "$loader"
    stock="/usr/$loaderdir/libpixbufloader-xpm.so"
    take "$loader" "usr/$loaderdir/libpixbufloader-xpmflt.so"
    mv "$packages/$loader/usr/$loaderdir/libpixbufloader-xpmflt.so" "$packages/$loader$stock"
    cat >"$packages/$loader/DEBIAN/preinst" <<SCRIPT
#!/bin/sh
set -e
# GdkPixbuf's own XPM loader steps aside for this one; a name without the
# .so ending keeps it out of the loaders cache.
if [ "\$1" = install ] || [ "\$1" = upgrade ]; then
    dpkg-divert --package $loader --add --rename \\
        --divert $stock.stock $stock
fi
SCRIPT
    cat >"$packages/$loader/DEBIAN/postinst" <<SCRIPT
#!/bin/sh
set -e
if [ "\$1" = configure ]; then
    dpkg-trigger --no-await /usr/$loaderdir
fi
SCRIPT
    cat >"$packages/$loader/DEBIAN/postrm" <<SCRIPT
#!/bin/sh
set -e
# GdkPixbuf's own XPM loader comes back when this one goes.
if [ "\$1" = remove ] || [ "\$1" = abort-install ] || [ "\$1" = disappear ]; then
    dpkg-divert --package $loader --remove --rename \\
        --divert $stock.stock $stock
    dpkg-trigger --no-await /usr/$loaderdir
fi
SCRIPT
    chmod 0755 "$packages/$loader/DEBIAN/"{preinst,postinst,postrm}
    finish "$loader" graphics "$(join "$(shlib_dependencies "$loader")" "$tools (= $version)")" \
        "XPM loader for GdkPixbuf on the xpmflt module
 A GdkPixbuf loader that reads and writes XPM images through the xpmflt
 filter module. Installing it takes XPM over for every GTK program and
 every other program that reads images through GdkPixbuf (image viewers,
 the thumbnailers of file managers): GdkPixbuf's own XPM loader is diverted
 aside while this package is installed, and comes back when it is removed.
 Colour names take their X11 values, so that green is #00FF00."
fi

# ---- The Python package: xpmflt over libxpmflt_image through ctypes, and
# its Pillow plugin, for Debian's python3. Pure Python, so Architecture:
# all; the library is found by its soname at import, which dpkg-shlibdeps
# cannot see, so its package is named here. The plugin needs Pillow, which
# most users of the package want: a Recommends, so that the package itself
# installs without it. The modules are compiled when installed and their
# compiled files removed before they go, as Debian's Python packages do.
python_package=python3-xpmflt
if [ -d python/xpmflt ]; then
    grep -qx "version = \"$version\"" python/pyproject.toml ||
        { echo "python/pyproject.toml does not give version $version" >&2; exit 1; }
    grep -qx "__version__ = \"$version\"" python/xpmflt/__init__.py ||
        { echo "python/xpmflt/__init__.py does not give version $version" >&2; exit 1; }
    new_package "$python_package"
    site="$packages/$python_package/usr/lib/python3/dist-packages"
    mkdir -p "$site/xpmflt" "$site/xpmflt-$version.dist-info"
    # The metadata that importlib.metadata and pip read: METADATA alone.
    install -m 0644 python/xpmflt/*.py "$site/xpmflt/"
    {
        echo "Metadata-Version: 2.1"
        echo "Name: xpmflt"
        echo "Version: $version"
        echo "Summary: XPM images read and written by the xpmflt filter module, with a Pillow plugin"
        echo "License: MIT"
        echo "Requires-Python: >=3.7"
        echo "Provides-Extra: pillow"
        echo "Requires-Dist: Pillow; extra == \"pillow\""
    } >"$site/xpmflt-$version.dist-info/METADATA"
    cat >"$packages/$python_package/DEBIAN/postinst" <<SCRIPT
#!/bin/sh
set -e
if [ "\$1" = configure ] && command -v py3compile >/dev/null 2>&1; then
    py3compile -p $python_package
fi
SCRIPT
    cat >"$packages/$python_package/DEBIAN/prerm" <<SCRIPT
#!/bin/sh
set -e
# The compiled files that the modules left beside them go with them.
if command -v py3clean >/dev/null 2>&1; then
    py3clean -p $python_package
else
    find /usr/lib/python3/dist-packages/xpmflt -name __pycache__ -type d -exec rm -rf {} +
fi
SCRIPT
    chmod 0755 "$packages/$python_package/DEBIAN/"{postinst,prerm}
    image_library=""
    for name in "${library_packages[@]}"; do
        [[ "$name" != libxpmflt-image* ]] || image_library="$name (>= $version)"
    done
    [ -n "$image_library" ] || { echo "no package of libxpmflt_image for $python_package" >&2; exit 1; }
    arch=all finish "$python_package" python "$(join "python3:any" "$image_library")" \
        "XPM images in Python, and a Pillow plugin, on the xpmflt module
 The Python module xpmflt reads XPM images to RGBA pixels, describes them
 from their header, and writes pixels as XPM, through libxpmflt_image, the
 xpmflt filter module's own code. Its Pillow plugin, xpmflt.pillow, makes
 Image.open read every XPM file the module reads (colour names, several
 characters per pixel, any number of colours) and Image.save write XPM." \
        "Recommends: python3-pil"
fi

# ---- The glycin loader, when the build has one: XPM for every program that
# reads images through glycin. glycin takes, for a MIME type, the first
# description it finds, searching the user's data folder and then
# XDG_DATA_DIRS in order; within one folder the order is the folder's own
# (not the names'), so a description beside glycin's own under /usr/share
# does not reliably come first, and packages may not install into
# /usr/local. This package therefore diverts glycin's image-rs description
# aside and puts in its place a copy without its XPM groups, made again
# whenever glycin's loaders change that folder; the original comes back
# when the package goes.
glycin=xpmflt-glycin
glycin_program=usr/libexec/xpmflt-glycin-loader
glycin_conf_dir="usr/share/glycin-loaders/2+/conf.d"
if [ -e "$installed/$glycin_program" ]; then
    new_package "$glycin"
    take "$glycin" "$glycin_program" "$glycin_conf_dir/xpmflt-glycin.conf"
    stock="/$glycin_conf_dir/glycin-image-rs.conf"
    # The maintainer scripts' shared part: the diverted name (glycin reads
    # only .conf files) and the copy without XPM.
    glycin_functions="stock='$stock'
diverted='$stock.xpmflt-stock'
# The stock description without its XPM groups, in the stock's place.
without_xpm() {
    [ -e \"\$diverted\" ] || { rm -f \"\$stock\"; return 0; }
    skip=0
    while IFS= read -r line || [ -n \"\$line\" ]; do
        case \"\$line\" in
        '[loader:image/x-xpixmap]' | '[editor:image/x-xpixmap]') skip=1; continue ;;
        '['*) skip=0 ;;
        esac
        [ \"\$skip\" = 1 ] || printf '%s\\n' \"\$line\"
    done <\"\$diverted\" >\"\$stock.xpmflt-new\"
    mv \"\$stock.xpmflt-new\" \"\$stock\"
}"
    cat >"$packages/$glycin/DEBIAN/preinst" <<SCRIPT
#!/bin/sh
set -e
$glycin_functions
if [ "\$1" = install ] || [ "\$1" = upgrade ]; then
    dpkg-divert --package $glycin --add --rename --divert "\$diverted" "\$stock"
    without_xpm
fi
SCRIPT
    cat >"$packages/$glycin/DEBIAN/postinst" <<SCRIPT
#!/bin/sh
set -e
$glycin_functions
# Made again when glycin's loaders change their descriptions.
if [ "\$1" = configure ] || [ "\$1" = triggered ]; then
    without_xpm
fi
SCRIPT
    cat >"$packages/$glycin/DEBIAN/postrm" <<SCRIPT
#!/bin/sh
set -e
$glycin_functions
# glycin's own description comes back when this package goes.
if [ "\$1" = remove ] || [ "\$1" = abort-install ] || [ "\$1" = disappear ]; then
    rm -f "\$stock" "\$stock.xpmflt-new"
    dpkg-divert --package $glycin --remove --rename --divert "\$diverted" "\$stock"
fi
SCRIPT
    echo "interest-noawait /$glycin_conf_dir" >"$packages/$glycin/DEBIAN/triggers"
    mkdir -p "$packages/$glycin/usr/share/lintian/overrides"
    cat >"$packages/$glycin/usr/share/lintian/overrides/$glycin" <<TEXT
# glycin starts the program with a socket to serve; no one runs it by hand,
# and programs under /usr/libexec need no manual page (lintian before 2.117
# asks for one all the same).
$glycin: no-manual-page [$glycin_program]
TEXT
    chmod 0755 "$packages/$glycin/DEBIAN/"{preinst,postinst,postrm}
    finish "$glycin" graphics "$(shlib_dependencies "$glycin")" \
        "XPM loader for glycin on the xpmflt module
 A loader for glycin, the sandboxed image loading of GNOME's programs (the
 image viewer, glycin-thumbnailer, GdkPixbuf from 2.44.5 on), that reads
 XPM images with the xpmflt filter module and writes them through glycin's
 creator. It reads every XPM file the xpmflt tools read, with their exact
 colours (X11's, so that green is #00FF00), and hands frames over at 8 bits
 a sample. glycin's own XPM reader steps aside while this package is
 installed and comes back when it is removed." "Enhances: glycin-loaders"
fi

# Every installed file is in a package.
left=$(cd "$installed" && find . ! -type d | sort)
[ -z "$left" ] || { echo "in no package: $left" >&2; exit 1; }
printf 'built %s\n' "${built[@]}"

if [ "${XPMFLT_PACKAGE_WINDOWS:-1}" != 0 ] && [ -e scripts/package_windows.sh ]; then
    bash scripts/package_windows.sh
fi
