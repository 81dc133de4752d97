# Shared helpers of the project's scripts. Source it from the repository root.

banner() { printf '\n=== %s\n' "$*"; }

# need_packages PKG...: installs the Debian packages that are not installed.
need_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
        dpkg --print-foreign-architectures | grep -q i386 || $sudo dpkg --add-architecture i386
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" >/dev/null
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
