// libpng, loaded the first time a PNG is read or written instead of at every
// start: most conversions never touch a PNG, and loading and relocating
// libpng and zlib cost more than converting a small icon.
//
// Include it after <png.h> in the one file that calls libpng: from here on
// each libpng function named below is called through the loaded library.
// Call LoadPngLibrary, and let it succeed, before any of them.
#ifndef FLTHOST_PNG_LIBRARY_H
#define FLTHOST_PNG_LIBRARY_H

#include <png.h>

#include <string>

// The libpng functions flthost calls, by their own types.
#define FLTHOST_PNG_FUNCTIONS(X)                                                                   \
    X(png_create_read_struct)                                                                      \
    X(png_create_write_struct)                                                                     \
    X(png_create_info_struct)                                                                      \
    X(png_destroy_read_struct)                                                                     \
    X(png_destroy_write_struct)                                                                    \
    X(png_error)                                                                                   \
    X(png_longjmp)                                                                                 \
    X(png_set_longjmp_fn)                                                                          \
    X(png_get_error_ptr)                                                                           \
    X(png_get_io_ptr)                                                                              \
    X(png_set_read_fn)                                                                             \
    X(png_set_chunk_malloc_max)                                                                    \
    X(png_set_keep_unknown_chunks)                                                                 \
    X(png_set_write_fn)                                                                            \
    X(png_read_info)                                                                               \
    X(png_read_update_info)                                                                        \
    X(png_read_row)                                                                                \
    X(png_read_end)                                                                                \
    X(png_get_IHDR)                                                                                \
    X(png_get_PLTE)                                                                                \
    X(png_get_tRNS)                                                                                \
    X(png_get_valid)                                                                               \
    X(png_get_rowbytes)                                                                            \
    X(png_set_expand)                                                                              \
    X(png_set_scale_16)                                                                            \
    X(png_set_gray_to_rgb)                                                                         \
    X(png_set_packing)                                                                             \
    X(png_set_interlace_handling)                                                                  \
    X(png_set_IHDR)                                                                                \
    X(png_set_PLTE)                                                                                \
    X(png_set_tRNS)                                                                                \
    X(png_write_info)                                                                              \
    X(png_write_row)                                                                               \
    X(png_write_end)

// Holds one function pointer for each name in the list above. Load fills the pointers from that
// same list, so a name added there gains both its field and its dlsym lookup, but its redirecting
// define below has to be written by hand. The pointers start out null and stay null when dlopen
// fails, which is why LoadPngLibrary must succeed before one is called.
struct PngLibrary {
// The type comes from the declaration in png.h, so a call through the pointer is checked like a
// direct one. decltype does not evaluate its operand, so no link-time reference to libpng arises.
// For example, png_error gives `decltype(&::png_error) png_error_fn;`.
#define FLTHOST_PNG_POINTER(name) decltype(&::name) name##_fn;
    // This expansion has to come before the defines below: after them, the name inside `&::name`
    // would itself be replaced and the field would not compile.
    FLTHOST_PNG_FUNCTIONS(FLTHOST_PNG_POINTER)
#undef FLTHOST_PNG_POINTER
};

// Loads libpng once; false with `reason` set when it cannot be loaded or
// lacks a function.
bool LoadPngLibrary(std::string& reason);

// The loaded library; only after LoadPngLibrary succeeded.
const PngLibrary& LoadedPngLibrary();

#ifndef FLTHOST_PNG_LIBRARY_SOURCE
// From here on the plain name stands for the pointer, so a call keeps its usual form and its
// arguments follow the parenthesised expression. The source that defines
// FLTHOST_PNG_LIBRARY_SOURCE skips these defines because its lookup needs `&::name` to mean
// libpng's own declaration.
#define png_create_read_struct (LoadedPngLibrary().png_create_read_struct_fn)
#define png_create_write_struct (LoadedPngLibrary().png_create_write_struct_fn)
#define png_create_info_struct (LoadedPngLibrary().png_create_info_struct_fn)
#define png_destroy_read_struct (LoadedPngLibrary().png_destroy_read_struct_fn)
#define png_destroy_write_struct (LoadedPngLibrary().png_destroy_write_struct_fn)
#define png_error (LoadedPngLibrary().png_error_fn)
#define png_longjmp (LoadedPngLibrary().png_longjmp_fn)
// The name already ends in _fn and the list macro appends another, hence _fn_fn; the same holds
// for png_set_read_fn and png_set_write_fn. The png_jmpbuf macro of png.h expands to a call of
// this function, so setjmp(png_jmpbuf(png)) goes through the loaded library too.
#define png_set_longjmp_fn (LoadedPngLibrary().png_set_longjmp_fn_fn)
#define png_get_error_ptr (LoadedPngLibrary().png_get_error_ptr_fn)
#define png_get_io_ptr (LoadedPngLibrary().png_get_io_ptr_fn)
#define png_set_read_fn (LoadedPngLibrary().png_set_read_fn_fn)
// A limit set here covers only chunks read afterwards, so it has to precede png_read_info to apply
// to those ahead of the image data.
#define png_set_chunk_malloc_max (LoadedPngLibrary().png_set_chunk_malloc_max_fn)
#define png_set_keep_unknown_chunks (LoadedPngLibrary().png_set_keep_unknown_chunks_fn)
#define png_set_write_fn (LoadedPngLibrary().png_set_write_fn_fn)
#define png_read_info (LoadedPngLibrary().png_read_info_fn)
// Belongs after the png_set_ transformations and before the rows are read; png_get_rowbytes then
// gives the size of a transformed row.
#define png_read_update_info (LoadedPngLibrary().png_read_update_info_fn)
#define png_read_row (LoadedPngLibrary().png_read_row_fn)
#define png_read_end (LoadedPngLibrary().png_read_end_fn)
#define png_get_IHDR (LoadedPngLibrary().png_get_IHDR_fn)
#define png_get_PLTE (LoadedPngLibrary().png_get_PLTE_fn)
#define png_get_tRNS (LoadedPngLibrary().png_get_tRNS_fn)
#define png_get_valid (LoadedPngLibrary().png_get_valid_fn)
// A row buffer sized before png_read_update_info can be too small: ten 1-bit grey pixels take 2
// bytes packed, but 10 once png_set_packing spreads them to a byte each.
#define png_get_rowbytes (LoadedPngLibrary().png_get_rowbytes_fn)
#define png_set_expand (LoadedPngLibrary().png_set_expand_fn)
#define png_set_scale_16 (LoadedPngLibrary().png_set_scale_16_fn)
#define png_set_gray_to_rgb (LoadedPngLibrary().png_set_gray_to_rgb_fn)
#define png_set_packing (LoadedPngLibrary().png_set_packing_fn)
// Returns the number of passes, 7 for an interlaced image and 1 otherwise. Every row is gone
// through once in each pass, so 10 interlaced rows take 70 row calls.
#define png_set_interlace_handling (LoadedPngLibrary().png_set_interlace_handling_fn)
#define png_set_IHDR (LoadedPngLibrary().png_set_IHDR_fn)
#define png_set_PLTE (LoadedPngLibrary().png_set_PLTE_fn)
#define png_set_tRNS (LoadedPngLibrary().png_set_tRNS_fn)
// The header and palette must be set before this call, which writes them out ahead of the rows;
// png_write_end comes after the last row.
#define png_write_info (LoadedPngLibrary().png_write_info_fn)
#define png_write_row (LoadedPngLibrary().png_write_row_fn)
#define png_write_end (LoadedPngLibrary().png_write_end_fn)
#endif

#endif
