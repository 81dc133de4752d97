# Shared helpers of the project's scripts. Source it from the repository root.

# The script that sources this file and its arguments, for need_packages to
# run it again in a throw-away view.
xpmflt_script=("$0" "$@")

banner() { printf '\n=== %s\n' "$*"; }

# installed_changes: reads the output of `apt-get -s install ...` and prints
# every package already installed that the installation would change, one a
# line with what would happen to it: "upgrade NAME OLD NEW" (a downgrade too)
# or "remove NAME". A new package is no change to what is installed.
installed_changes() {
    awk '$1 == "Inst" && $3 ~ /^\[/ { gsub(/[][()]/, "", $3); gsub(/[()]/, "", $4)
                                       print "upgrade", $2, $3, $4 }
         $1 == "Remv" { print "remove", $2 }'
}

# need_packages PKG...: installs the Debian packages that are not installed,
# and never changes one that is. apt-get simulates the installation first;
# when it would upgrade or remove an installed package (a new package may
# pull its installed dependencies up to the archive's versions), or needs a
# foreign architecture that dpkg does not have, nothing is installed on the
# real system: the work goes on inside a throw-away view of the machine
# (scripts/throwaway_view.sh) that installs them, and they vanish with it.
# Under ./run test the stage stops with status 75 and ./run test carries on
# from that stage in one view for the rest of the run, so that what one
# stage installs is there for the next; any other script runs again in a
# view of its own. The clone is the real one inside the view, so builds and
# outputs outlast it. Only apt's package lists are brought up to date
# outside it.
need_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    local apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=900)
    local changes=""
    if [ -z "${XPMFLT_IN_VIEW:-}" ]; then
        if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
            ! dpkg --print-foreign-architectures | grep -qx i386; then
            changes="add the i386 architecture to dpkg"
        else
            "${apt[@]}" update >/dev/null
            changes=$("${apt[@]}" -s install --no-install-recommends "${missing[@]}" | installed_changes)
        fi
    fi
    if [ -n "$changes" ]; then
        echo "installing ${missing[*]} would change the system:"
        sed 's/^/  /' <<<"$changes"
        if [ -n "${XPMFLT_TEST_STAGE:-}" ]; then
            echo "so ./run test carries on from ${XPMFLT_TEST_STAGE##*/} in a throw-away view, which installs them"
            exit "$XPMFLT_NEEDS_VIEW"
        fi
        echo "so ${xpmflt_script[0]} runs again in a throw-away view, which installs them"
        in_view bash "${xpmflt_script[@]}"
        exit $?
    fi
    echo "installing: ${missing[*]}"
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
        dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
    fi
    # Outside a view the lists were brought up to date for the simulation.
    [ -z "${XPMFLT_IN_VIEW:-}" ] || "${apt[@]}" update >/dev/null
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null
}

# The status of a stage whose packages can only be installed in a view.
XPMFLT_NEEDS_VIEW=75

# in_view COMMAND [ARG...]: runs COMMAND in a throw-away view of the machine
# in which need_packages installs freely, with the clone kept (what COMMAND
# writes into the clone outlasts the view) and apt's downloads kept in
# build-apt-cache/ for the next view. Returns COMMAND's status.
in_view() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    mkdir -p build-views build-apt-cache/partial
    local view status=0
    view=$(mktemp -d "$PWD/build-views/view.XXXXXX")
    $sudo env XPMFLT_IN_VIEW=1 scripts/throwaway_view.sh --keep-here --apt-cache build-apt-cache \
        "$view" "$@" || status=$?
    rmdir "$view" 2>/dev/null || true
    return $status
}

# The tools every build needs.
need_build_tools() {
    need_packages cmake ninja-build g++ libgtest-dev libpng-dev pkg-config
    # The GdkPixbuf loader and its tests (the thumbnailer is in the -bin package).
    need_packages libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin
}

# build_linux DIR [CMAKE ARGS...]: configures and builds the Linux tree in DIR.
build_linux() {
    local dir="$1"
    shift
    need_build_tools
    cmake -S . -B "$dir" -G Ninja -DXPMFLT_WERROR=ON "$@" >/dev/null
    cmake --build "$dir"
}

JOBS="$(nproc 2>/dev/null || echo 2)"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$JOBS}"
