# How the filter module and the framework library are built, beyond the
# project's common flags: no exception support, a version resource and, in
# release builds, no symbols or debug information on Windows.

# The module and the framework throw and catch nothing. Without exception
# support they reference no personality routine, so MinGW links none of the
# runtime's unwinder and its thread-local storage into the DLLs: that storage
# takes a TLS slot at every load and never gives it back, and it imports
# functions that Windows XP lacks. The unwind tables go on 32-bit Windows
# for the same reason. On 64-bit Windows they stay: there they are the
# system's own (.pdata), which its unwinder needs to walk through every
# function that is not a leaf, and they name no personality routine without
# exception support. On Linux they cost nothing at run time and serve
# debuggers, profilers and the sanitizers' stack traces, so they stay.
set(XPMFLT_MODULE_CODE_OPTIONS -fno-exceptions)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND XPMFLT_MODULE_CODE_OPTIONS -fno-asynchronous-unwind-tables)
endif()

# xpmflt_module_code(TARGET...): compiles the targets' own sources so.
function(xpmflt_module_code)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE ${XPMFLT_MODULE_CODE_OPTIONS})
  endforeach()
endfunction()

# xpmflt_windows_binary(TARGET DESCRIPTION): on Windows, gives a shipped DLL or
# program its version resource (file and product version from the project's
# version, the description, the original file name) and strips it in release
# builds. Does nothing elsewhere.
function(xpmflt_windows_binary target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(XPMFLT_RC_FILE_NAME "${output_name}.exe")
    set(XPMFLT_RC_FILE_TYPE "0x1L") # VFT_APP
  else()
    set(XPMFLT_RC_FILE_NAME "${output_name}.dll")
    set(XPMFLT_RC_FILE_TYPE "0x2L") # VFT_DLL
  endif()
  set(XPMFLT_RC_DESCRIPTION "${description}")
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(XPMFLT_RC_${part} "${PROJECT_VERSION_${part}}")
    if(XPMFLT_RC_${part} STREQUAL "")
      set(XPMFLT_RC_${part} 0)
    endif()
  endforeach()
  set(XPMFLT_RC_VERSION "${PROJECT_VERSION}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()

# The project's version, for the checks of the version resources.
file(WRITE ${PROJECT_BINARY_DIR}/xpmflt_version.txt "${PROJECT_VERSION}\n")
