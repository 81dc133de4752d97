# The 32-bit Windows build: the DLLs' export table, and the unit tests under Wine.
set -euo pipefail
source scripts/common.sh
need_packages g++-mingw-w64-i686 googletest wine wine32:i386
cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DXPMFLT_WERROR=ON >/dev/null
cmake --build build-win32
tests/windows/check_exports.sh build-win32/bin/xpmflt.dll

# One Wine prefix for the whole stage; its first start takes a while.
export WINEPREFIX="${WINEPREFIX:-$PWD/build-win32/wineprefix}"
export WINEDEBUG=-all
for program in build-win32/bin/test_*.exe; do
    echo "wine ${program##*/}"
    (cd build-win32/bin && wine "${program##*/}" --gtest_brief=1)
done
