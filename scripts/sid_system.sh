# A Debian sid system for the tests, made with debootstrap and kept in the
# build folder. Source it from the repository root (after scripts/common.sh).
#
#   sid_make ROOT         makes the system in ROOT (remade when a week old) with
#                         the packages of SID_PACKAGES; prints why and returns 1
#                         when it cannot be made
#   sid_run ROOT BUILD COMMAND...
#                         runs COMMAND with sh in the system, as the root of a
#                         private mount namespace (so that bubblewrap can make
#                         its own namespaces there), with the clone at /src and
#                         the folder BUILD at /build; whatever else it writes
#                         goes to an overlay in memory and vanishes with it

SID_PACKAGES="g++ cmake ninja-build pkg-config libglib2.0-dev libgdk-pixbuf-2.0-dev libpng-dev
libgtest-dev libxpm-dev glycin-loaders libglycin-2-dev glycin-thumbnailers bubblewrap dpkg-dev lintian
libgdk-pixbuf2.0-bin python3-minimal x11-common"

# The archive that apt reaches here, from the system's own sources.
sid_mirror() {
    local uri
    uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
    [ -n "$uri" ] || uri=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
    echo "$uri"
}

# sid_install ROOT: installs SID_PACKAGES in the system and notes the list in
# ROOT.made.
sid_install() {
    local root="$1"
    # shellcheck disable=SC2086 # the list splits into package names
    if ! unshare --mount --propagation private sh -c '
        mount --bind /proc "$1/proc" && mount --bind /dev "$1/dev" &&
        chroot "$1" sh -c "apt-get update -q && DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -q --no-install-recommends $2"' sid "$root" "$(echo $SID_PACKAGES)" \
        >>"$root.log" 2>&1; then
        echo "the packages of the sid system did not install: $(tail -n1 "$root.log")"
        return 1
    fi
    # The list changes, the system's age does not.
    local made=""
    [ ! -e "$root.made" ] || made=$(stat -c %Y "$root.made")
    echo $SID_PACKAGES >"$root.made"
    [ -z "$made" ] || touch -d "@$made" "$root.made"
}

sid_make() {
    local root="$1" stamp="$1.made"
    [ "$(id -u)" -eq 0 ] || { echo "making a sid system needs root"; return 1; }
    if [ -e "$stamp" ] && [ -z "$(find "$stamp" -mtime +6)" ] && [ -d "$root/usr" ]; then
        # A package added to the list since is installed into the system.
        # shellcheck disable=SC2086
        [ "$(cat "$stamp")" = "$(echo $SID_PACKAGES)" ] || sid_install "$root"
        return
    fi
    command -v debootstrap >/dev/null || need_packages debootstrap >/dev/null 2>&1 ||
        { echo "debootstrap is not installed and cannot be"; return 1; }
    unshare --mount true 2>/dev/null || { echo "no private mount namespaces here"; return 1; }
    local mirror
    mirror=$(sid_mirror)
    [ -n "$mirror" ] || { echo "no Debian archive in the apt sources"; return 1; }
    rm -rf "$root" "$stamp"
    mkdir -p "$root"
    # debootstrap cannot make a system in a folder whose path has a blank (it
    # then fails to run the system's /bin/true), as a clone's may: it makes
    # the system at /mnt of a private mount namespace, where the folder is
    # bound, and nothing outside the namespace sees the binding.
    # shellcheck disable=SC2016 # expanded by the shell inside the namespace
    if ! unshare --mount --propagation private -- sh -c \
        'mount --bind "$1" /mnt && exec debootstrap --variant=minbase sid /mnt "$2"' \
        sid "$root" "$mirror" >"$root.log" 2>&1; then
        echo "debootstrap of sid from $mirror failed: $(tail -n1 "$root.log")"
        rm -rf "$root"
        return 1
    fi
    # sid's Release file may be past its Valid-Until by this machine's clock.
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99xpmflt-valid-until"
    sid_install "$root"
}

sid_run() {
    local root build view status=0
    root=$(realpath "$1")
    build=$(realpath "$2")
    shift 2
    # The folder of the system's overlay, in the clone: a memory file system
    # is mounted on it inside the namespace, and the empty folder goes after.
    view=$(mktemp -d "$build/overlay.XXXXXX")
    # shellcheck disable=SC2016 # expanded by the shell inside the namespace
    unshare --mount --propagation private -- bash -c '
        set -e
        root="$1" build="$2" src="$3" view="$4"
        shift 4
        mount -t tmpfs -o size=4g xpmflt-sid "$view"
        mkdir "$view/upper" "$view/work" "$view/root"
        mount -t overlay xpmflt-sid -o "lowerdir=$root,upperdir=$view/upper,workdir=$view/work" \
            "$view/root"
        mount --bind /proc "$view/root/proc"
        mount --rbind /dev "$view/root/dev"
        mkdir -p "$view/root/src" "$view/root/build" "$view/root/.oldroot"
        mount --bind "$src" "$view/root/src"
        mount --bind "$build" "$view/root/build"
        cd "$view/root"
        pivot_root . .oldroot
        umount -l /.oldroot
        exec chroot / env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 sh -c "cd /src && $*"
    ' sid "$root" "$build" "$PWD" "$view" "$@" || status=$?
    rmdir "$view"
    return $status
}
