# The 32-bit (x86) Windows build.
set(XPMFLT_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_toolchain.cmake)
