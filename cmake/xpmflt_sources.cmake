# The module's source files, one list per subsystem, relative to the project's
# root. A new source file of the module goes into the list of its folder.
# The heap (src/platform/heap.cpp) and the library's entry point
# (src/entry/dll_main.cpp) are not in these lists: the module links them, and
# the tests and fuzz targets put their own heap in its place.

set(XPMFLT_PLATFORM_SOURCES
  src/platform/block_arena.cpp)
if(WIN32)
  list(APPEND XPMFLT_PLATFORM_SOURCES
    src/platform/temp_file_windows.cpp)
else()
  list(APPEND XPMFLT_PLATFORM_SOURCES
    src/platform/temp_file_posix.cpp
    src/platform/win_api_posix.cpp)
endif()

# The reading of the XPM text that hosts may link too (its interface is
# include/xpmflt/xpm_header.h): the block reader on the host's callbacks, the
# strings and comments, the values string. It allocates nothing.
set(XPMFLT_HEADER_SOURCES
  src/import/header_values.cpp
  src/import/line_reader.cpp
  src/import/string_reader.cpp)

set(XPMFLT_IMPORT_SOURCES
  src/import/code_index.cpp
  src/import/color_line.cpp
  src/import/color_table.cpp
  src/import/cropped_rows.cpp
  src/import/full_rows.cpp
  src/import/header_scan.cpp
  src/import/image_description.cpp
  src/import/line_block.cpp
  src/import/resampled_rows.cpp
  src/import/row_decoding.cpp
  src/import/row_pass.cpp
  src/import/row_reading.cpp
  src/import/x11_color_table.cpp)

set(XPMFLT_EXPORT_SOURCES
  src/export/export_colors.cpp
  src/export/export_dispatch.cpp
  src/export/export_rows.cpp
  src/export/image_buffering.cpp
  src/export/image_export.cpp
  src/export/xpm_preamble.cpp
  src/export/xpm_text_lines.cpp)

set(XPMFLT_ENTRY_SOURCES
  src/entry/filter_entry.cpp)

# xpmflt_subsystem(TARGET SOURCE...): a static library of one subsystem of the
# module, compiled so that nothing of it is visible outside the module.
function(xpmflt_subsystem target)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC fltframe)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  xpmflt_warnings(${target})
endfunction()
