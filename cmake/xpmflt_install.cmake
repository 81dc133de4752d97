# What `cmake --install BUILD --prefix P` puts under P:
#   bin/flthost                         the command-line host
#   lib/libfltframe.so.1 (and its links) the framework library, with the CMake
#                                       package (lib/cmake/fltframe) and the
#                                       pkg-config file (lib/pkgconfig)
#   lib/xpmflt/libxpmflt.so             the module, in a folder of its own: it
#                                       is loaded by path, never linked
#   include/fltframe, include/xpmflt    the public headers (but xpm_header.h)
#   share/man/man1/flthost.1            the manual page
#   share/bash-completion/completions/flthost
#                                       flthost's bash completion, where
#                                       bash-completion loads it on demand
# (lib is CMAKE_INSTALL_LIBDIR, bin CMAKE_INSTALL_BINDIR.) On Windows the
# programs and DLLs all go into bin, where flthost.exe looks for the module.
#
# Nothing installed names P: programs find their libraries through a RUNPATH
# relative to themselves, and the package files find the prefix from where
# they lie, so a prefix can be moved as a whole.
include(CMakePackageConfigHelpers)

foreach(dir BINDIR LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix, so that the "
      "installed tree can be moved: ${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()

# The module's folder: a private one under the library folder, where no
# linker or dynamic loader searches (on Windows flthost.exe's own folder).
if(WIN32)
  set(XPMFLT_INSTALL_MODULEDIR ${CMAKE_INSTALL_BINDIR})
else()
  set(XPMFLT_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/xpmflt)
endif()

# xpmflt_origin_path(VAR FROM): "$ORIGIN" and the way from the installed
# folder FROM to the library folder.
function(xpmflt_origin_path var from)
  set(root ${PROJECT_BINARY_DIR}/install-layout)
  file(RELATIVE_PATH way ${root}/${from} ${root}/${CMAKE_INSTALL_LIBDIR})
  if(way STREQUAL "")
    set(${var} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${var} "$ORIGIN/${way}" PARENT_SCOPE)
  endif()
endfunction()

if(NOT WIN32)
  xpmflt_origin_path(flthost_runpath ${CMAKE_INSTALL_BINDIR})
  xpmflt_origin_path(module_runpath ${XPMFLT_INSTALL_MODULEDIR})
  set_target_properties(flthost PROPERTIES INSTALL_RPATH "${flthost_runpath}")
  set_target_properties(xpmflt PROPERTIES INSTALL_RPATH "${module_runpath}")
  # flthost finds the installed module by the way from its folder to the
  # module's, so that the prefix can move.
  set(layout ${PROJECT_BINARY_DIR}/install-layout)
  file(RELATIVE_PATH flthost_to_module ${layout}/${CMAKE_INSTALL_BINDIR}
    ${layout}/${XPMFLT_INSTALL_MODULEDIR}/libxpmflt.so)
  target_compile_definitions(flthost_core PRIVATE FLTHOST_TO_MODULE="${flthost_to_module}")
endif()

install(TARGETS flthost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS fltframe EXPORT fltframeTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The module carries no version in its name: hosts load it by file name.
install(TARGETS xpmflt
  RUNTIME DESTINATION ${XPMFLT_INSTALL_MODULEDIR}
  LIBRARY DESTINATION ${XPMFLT_INSTALL_MODULEDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# xpmflt/xpm_header.h stays behind: it declares the module's reading of a
# header for the project's own hosts, which link it as a static library built
# with them; no installed library holds it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  PATTERN xpm_header.h EXCLUDE)
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/flthost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/src/flthost/flthost.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME flthost)
endif()

# find_package(fltframe): the imported target fltframe::fltframe.
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/fltframe)
set_target_properties(fltframe PROPERTIES EXPORT_NAME fltframe)
install(EXPORT fltframeTargets NAMESPACE fltframe:: DESTINATION ${package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/fltframeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/fltframeConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fltframeConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/fltframeConfig.cmake
  ${PROJECT_BINARY_DIR}/fltframeConfigVersion.cmake DESTINATION ${package_dir})

# pkg-config: fltframe.pc, which finds the prefix from its own folder.
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH FLTFRAME_PC_PREFIX ${PROJECT_BINARY_DIR}/install-layout/${pkgconfig_dir}
  ${PROJECT_BINARY_DIR}/install-layout)
string(REGEX REPLACE "/$" "" FLTFRAME_PC_PREFIX "${FLTFRAME_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/fltframe.pc.in ${PROJECT_BINARY_DIR}/fltframe.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fltframe.pc DESTINATION ${pkgconfig_dir})
