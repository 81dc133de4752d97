# xpmflt_warnings(TARGET...): the project's warnings, and with XPMFLT_WERROR
# warnings as errors, for the project's own targets. Libraries from elsewhere
# (GoogleTest built from source in the Windows build) keep their own flags.
# Every target built from the project's sources calls it.
function(xpmflt_warnings)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
      $<$<BOOL:${XPMFLT_WERROR}>:-Werror>)
  endforeach()
endfunction()
