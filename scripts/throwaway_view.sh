#!/usr/bin/env bash
# scripts/throwaway_view.sh FOLDER COMMAND [ARG...]: runs COMMAND as root in a
# throw-away view of the machine, from the current folder, and returns its
# status. The view is an overlay of / in a private mount namespace, entered
# with chroot: COMMAND sees the whole root file system, the clone included,
# and may install and remove packages, but whatever it writes lands in a
# memory file system mounted on FOLDER (an empty folder of the caller's,
# one per view) inside the namespace, and vanishes with it. Nothing outside
# the namespace ever sees a change: not the dpkg database, not /usr, not
# /etc. Views nest: COMMAND may open a view of its own.
#
# Only the root file system is in the view, with /proc and /dev of the
# machine; other mounts are not (on these machines everything else is on /).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 FOLDER COMMAND [ARG...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: a throw-away view needs root" >&2; exit 1; }
folder=$(realpath "$1")
shift
[ -d "$folder" ] && [ -z "$(ls -A "$folder")" ] || { echo "$0: $folder is not an empty folder" >&2; exit 1; }
[ "$(stat -c %d "$PWD")" = "$(stat -c %d /)" ] ||
    { echo "$0: $PWD is not on the root file system, so not in the view" >&2; exit 1; }
# shellcheck disable=SC2016 # expanded by the shell inside the namespace
exec unshare --mount --propagation private -- bash -c '
    set -e
    folder="$1" here="$2"
    shift 2
    mount -t tmpfs -o mode=0700,size=8g xpmflt-view "$folder"
    mkdir "$folder/upper" "$folder/work" "$folder/root"
    mount -t overlay xpmflt-view -o "lowerdir=/,upperdir=$folder/upper,workdir=$folder/work" \
        "$folder/root"
    mount --bind /proc "$folder/root/proc"
    mount --bind /dev "$folder/root/dev"
    exec chroot "$folder/root" sh -c "cd \"\$0\" && exec \"\$@\"" "$here" "$@"
' view "$folder" "$PWD" "$@"
