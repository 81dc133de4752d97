# The 64-bit (x64) Windows build.
set(XPMFLT_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_toolchain.cmake)
