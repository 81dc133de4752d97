# Run with cmake -P after fltframe.dll is linked: writes its import libraries
# from the DLL's export table and the .def of its C interface.
#   DLL     the linked DLL
#   DEF     the .def of the C interface (stdcall names with their @n)
#   OUT     folder of the definitions written on the way
#   MINGW   the MinGW import library to write (C interface and C++ class)
#   MSVC    the import library in the format of MSVC's linker (C interface)
#   OBJDUMP, DLLTOOL, LLVM_DLLTOOL: the tools
#   MACHINE llvm-dlltool's machine: i386 (x86) or i386:x86-64 (x64)
#
# The linker's own import library cannot serve: with --kill-at it names the
# C functions without their @n, so callers, whose references carry it, do not
# find them. dlltool -k keeps the @n in the symbols and drops it from the
# names it imports.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
# The name table's lines, "\t[   n] name", with the brackets made into
# parentheses: a CMake list does not split inside brackets.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table(\n[ \t]+\\[[^\n]*)*" names "${table}")
string(REPLACE "[" "(" names "${names}")
string(REPLACE "]" ")" names "${names}")
string(REGEX MATCHALL "\n[ \t]+\\([ 0-9]+\\)[ \t]+[^ \t\n]+" names "${names}")

file(STRINGS ${DEF} c_lines REGEX "^[ \t]+Flt[A-Za-z0-9]*@[0-9]+")
set(c_exports "")
foreach(line ${c_lines})
  string(STRIP "${line}" line)
  # On x64 the functions' names carry no @n: callers reference the plain name.
  if(MACHINE STREQUAL "i386:x86-64")
    string(REGEX REPLACE "@[0-9]+$" "" line "${line}")
  endif()
  list(APPEND c_exports "${line}")
endforeach()

get_filename_component(dll_name ${DLL} NAME)
set(all "LIBRARY ${dll_name}\nEXPORTS\n")
foreach(entry ${names})
  string(REGEX REPLACE "^\n[ \t]+\\([ 0-9]+\\)[ \t]+" "" name "${entry}")
  set(decorated "")
  foreach(c ${c_exports})
    if(c MATCHES "^${name}@[0-9]+$")
      set(decorated "${c}")
    endif()
  endforeach()
  if(decorated)
    string(APPEND all "    ${decorated}\n")
  else()
    string(APPEND all "    ${name}\n")
  endif()
endforeach()
file(WRITE ${OUT}/fltframe_mingw.def "${all}")
execute_process(COMMAND ${DLLTOOL} -k -d ${OUT}/fltframe_mingw.def -D ${dll_name} -l ${MINGW}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed")
endif()

set(c_def "LIBRARY ${dll_name}\nEXPORTS\n")
foreach(c ${c_exports})
  string(APPEND c_def "    ${c}\n")
endforeach()
file(WRITE ${OUT}/fltframe_msvc.def "${c_def}")
if(LLVM_DLLTOOL)
  execute_process(COMMAND ${LLVM_DLLTOOL} -m ${MACHINE} -k -d ${OUT}/fltframe_msvc.def -l ${MSVC}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${LLVM_DLLTOOL} failed")
  endif()
endif()
