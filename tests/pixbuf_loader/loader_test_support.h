// What the loader's tests share: a loaders cache of their own, flthost run on
// files for the pixels and messages to compare with, and images as plain
// bytes.
#ifndef PIXBUF_LOADER_TESTS_LOADER_TEST_SUPPORT_H
#define PIXBUF_LOADER_TESTS_LOADER_TEST_SUPPORT_H

#include "scratch_folder.h"
#include "whole_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string>
#include <vector>

// An image as bytes: `depth` samples (3 RGB, 4 RGBA) per pixel, rows top first
// without padding.
struct Image {
    int width = 0;
    int height = 0;
    int depth = 0;
    std::vector<std::uint8_t> samples;
};

// The pixbuf's pixels in that form.
Image ImageOf(const GdkPixbuf* pixbuf);

// Reads a PAM file of flthost's (RGB or RGB_ALPHA, maxval 255); false when
// it is not one.
bool ReadPam(const std::string& path, Image& image);
// Writes the image as a PAM file.
void WritePam(const std::string& path, const Image& image);

// What a program run said: its exit status (-1 when it did not exit) and its
// standard error.
struct RunResult {
    int status = -1;
    std::string errors;
};

// Runs the program with the arguments; `environment` entries (NAME=VALUE) are
// added to the test's own environment.
RunResult RunProgram(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment = {});

// Runs flthost with the arguments.
RunResult RunFlthost(const std::vector<std::string>& arguments);

// The message flthost printed for a failure, without "flthost: FILE: " and
// the line's end.
std::string FailureMessage(const RunResult& result, const std::string& file);

// The GdkPixbufError code the loader reports for a failure flthost reported
// with `message`: by the host error number at its end.
int ExpectedErrorCode(const std::string& message);

// The XPM files of a folder, sorted.
std::vector<std::string> XpmFilesIn(const std::string& folder);

// The environment for programs that load the loader outside this test (the
// thumbnailer, GdkPixbuf's cache tool): the test's loaders cache, the module,
// and what a sanitized build needs to load the loader in a program that is
// not sanitized.
std::vector<std::string> LoaderEnvironment(const std::string& moduleFile);

// The loaders cache of the test, holding this loader alone.
const std::string& LoaderCacheFile();

// Whether this GdkPixbuf reads XPM files it recognises by their content with
// a loader built into it before the loaders of a cache (Debian's 2.44 does),
// so that this loader is asked only by MIME type and for saving; and the
// words a test skipped for that says.
bool BuiltInXpmLoaderComesFirst();
extern const char* const kBuiltInXpmLoaderFirst;

#endif
