# xpmflt_subsystem(target folder): a static library of every source file in
# src/<folder>, compiled so that nothing of it is visible outside the module.
function(xpmflt_subsystem target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(heap|dll_main)\\.cpp$")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC fltframe)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The module throws and catches nothing: without exception tables it needs
  # nothing of the C++ runtime.
  target_compile_options(${target} PRIVATE -fno-exceptions)
endfunction()
