#!/usr/bin/env bash
# scripts/throwaway_view.sh [--keep-here] [--apt-cache DIR] FOLDER COMMAND [ARG...]:
# runs COMMAND as root in a throw-away view of the machine, from the current
# folder, and returns its status. The view is an overlay of / in a private
# mount namespace, made the namespace's root with pivot_root: COMMAND sees
# the whole root file system, the clone included, and may install and remove
# packages, but
# whatever it writes lands in a memory file system mounted on FOLDER (an
# empty folder of the caller's, one per view) inside the namespace, and
# vanishes with it. Nothing outside the namespace ever sees a change: not the
# dpkg database, not /usr, not /etc. Views nest: COMMAND may open a view of
# its own.
#
# --keep-here: the current folder is the real one inside the view, so what
# COMMAND writes there outlasts it (a build made in a view stays). The same
# holds, without asking, when the current folder is not on the view's root
# file system, as in a view opened inside such a view.
# --apt-cache DIR: apt's downloaded packages are kept in DIR (a folder with
# partial/ in it), so that the next view need not fetch them again.
#
# Only the root file system is in the view, with the machine's /proc and
# /dev (and the mounts under /dev: /dev/pts, /dev/shm); other mounts are not
# (on these machines everything else is on /).
set -euo pipefail
keep_here=0 apt_cache=""
while [ $# -gt 0 ]; do
    case "$1" in
    --keep-here) keep_here=1; shift ;;
    --apt-cache) apt_cache=$(realpath "$2"); shift 2 ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || { echo "usage: $0 [--keep-here] [--apt-cache DIR] FOLDER COMMAND [ARG...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: a throw-away view needs root" >&2; exit 1; }
folder=$(realpath "$1")
shift
[ -d "$folder" ] && [ -z "$(ls -A "$folder")" ] || { echo "$0: $folder is not an empty folder" >&2; exit 1; }
# The overlay's lower layer is the root file system alone: a current folder
# on another mount (the kept clone of an enclosing view) is bound in.
[ "$(stat -c %d "$PWD")" = "$(stat -c %d /)" ] || keep_here=1
# shellcheck disable=SC2016 # expanded by the shell inside the namespace
exec unshare --mount --propagation private -- bash -c '
    set -e
    folder="$1" here="$2" keep_here="$3" apt_cache="$4"
    shift 4
    mount -t tmpfs -o mode=0700,size=12g xpmflt-view "$folder"
    mkdir "$folder/upper" "$folder/work" "$folder/root"
    mount -t overlay xpmflt-view -o "lowerdir=/,upperdir=$folder/upper,workdir=$folder/work" \
        "$folder/root"
    mount --bind /proc "$folder/root/proc"
    mount --rbind /dev "$folder/root/dev"
    [ "$keep_here" = 0 ] || mount --bind "$here" "$folder/root$here"
    [ -z "$apt_cache" ] || mount --bind "$apt_cache" "$folder/root/var/cache/apt/archives"
    # The overlay becomes the root of the namespace, and the machine root
    # goes: in a chroot the kernel would let no program make user namespaces,
    # as sandboxes such as bubblewrap do.
    mkdir -p "$folder/root/.oldroot"
    cd "$folder/root"
    pivot_root . .oldroot
    umount -l /.oldroot
    exec chroot / sh -c "cd \"\$0\" && exec \"\$@\"" "$here" "$@"
' view "$folder" "$PWD" "$keep_here" "$apt_cache" "$@"
