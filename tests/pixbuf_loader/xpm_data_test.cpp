// A program's compiled-in XPM data (gdk_pixbuf_new_from_xpm_data): its
// strings are C strings already, so any byte but NUL may be a code. Each
// array of the table gives its pixels through this loader, in a process of
// its own whose array ends where its strings do, and the same pixels (or the
// same refusal) through GdkPixbuf's stock XPM loader where it is installed.
#include "loader_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DataCase {
    const char* name;
    std::vector<std::string> strings;
    const char* pixels; // as xpm_data_probe writes them, or "refused"
};

const DataCase kCases[] = {
    {"a backslash code", {"3 1 2 1", "\\ c red", "a c blue", "a\\a"}, "0000ffff ff0000ff 0000ffff"},
    {"a quote code", {"3 1 2 1", "\" c red", "a c blue", "a\"a"}, "0000ffff ff0000ff 0000ffff"},
    {"quotes and backslashes in two-byte codes",
     {"3 1 2 2", "\"\\ c red", "\\\" c blue", "\\\"\"\\\\\""},
     "0000ffff ff0000ff 0000ffff"},
    {"a quote beside a backslash, four codes",
     {"4 1 4 2", "\"\\ c red", "\\\" c blue", "\"\" c #00ff00", "\\\\ c None", "\"\\\\\"\"\"\\\\"},
     "ff0000ff 0000ffff 00ff00ff 00000000"},
    {"a blank code, also at the row's end",
     {"3 1 2 1", "  c red", "a c blue", "a a"},
     "0000ffff ff0000ff 0000ffff"},
    {"a tab code", {"3 1 2 1", "\t c red", "a c blue", "\t\ta"}, "ff0000ff ff0000ff 0000ffff"},
    {"high bytes",
     {"3 2 2 1", "\xff c red", "\xe9 c #00ff00", "\xe9\xff\xe9", "\xff\xff\xe9"},
     "00ff00ff ff0000ff 00ff00ff / ff0000ff ff0000ff 00ff00ff"},
    {"high bytes and a quote in two-byte codes",
     {"2 2 2 2", "\xff\xfe c red", "\"\" c #00ff00", "\xff\xfe\"\"", "\"\"\xff\xfe"},
     "ff0000ff 00ff00ff / 00ff00ff ff0000ff"},
    {"line ends as codes",
     {"3 1 3 1", "\n c red", "\r c blue", "a c None", "\r\na"},
     "0000ffff ff0000ff 00000000"},
    {"a line end as a code and between a colour's words",
     {"2 1 2 1", "\n c red", "a c\nblue", "a\n"},
     "0000ffff ff0000ff"},
    {"a line end and a tab as codes",
     {"3 1 3 1", "\n c red", "\t c blue", "a c None", "\n\ta"},
     "ff0000ff 0000ffff 00000000"},
    {"a control byte code", {"1 1 1 1", "\x01 c red", "\x01"}, "ff0000ff"},
    {"comment marks as codes",
     {"3 1 2 1", "/ c red", "* c blue", "/*/"},
     "ff0000ff 0000ffff ff0000ff"},
    {"a line end after the values and a colour",
     {"3 1 2 1\n", ". c red\n", "a c blue", "a.a"},
     "0000ffff ff0000ff 0000ffff"},
    {"a hot spot and an extension after the rows",
     {"2 1 2 1 0 0 XPMEXT", ". c red", "a c blue", "a.", "XPMEXT name", "XPMENDEXT"},
     "0000ffff ff0000ff"},
    {"a row shorter than the width", {"3 1 2 1", ". c red", "a c blue", "a."}, "refused"},
    {"no values", {"3 x 1 1", ". c red", "..."}, "refused"},
    // The module reads this as 4 x 0 pixels of 3 colours: an image without
    // pixels, refused before anything past the array's one string is read.
    {"values the stock loader refuses, and no other string", {"4 x 3 1"}, "refused"},
};

// What the probe makes of the array with the loaders cache given.
std::string ProbePixels(const std::vector<std::string>& strings, const std::string& cache,
                        const std::string& scratch) {
    std::string bytes;
    for (const std::string& text : strings) {
        bytes += text;
        bytes += '\0';
    }
    WriteWholeFile(scratch + "/strings", bytes);
    const std::string out = scratch + "/pixels";
    WriteWholeFile(out, "");
    const RunResult run =
        RunProgram({XPM_DATA_PROBE, scratch + "/strings", out}, LoaderEnvironment(cache));
    EXPECT_EQ(run.status, 0) << run.errors;
    return ReadWholeFile(out);
}

// A loaders cache that names GdkPixbuf's own XPM loader alone, or empty when
// it is not installed.
std::string StockCache(const std::string& scratch) {
    if (!g_file_test(STOCK_XPM_LOADER, G_FILE_TEST_EXISTS)) {
        return "";
    }
    const std::string cache = scratch + "/stock.cache";
    const RunResult query = RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" > \"$2\"",
                                        GDK_PIXBUF_QUERY_LOADERS, STOCK_XPM_LOADER, cache});
    EXPECT_EQ(query.status, 0) << query.errors;
    return ReadWholeFile(cache).find(STOCK_XPM_LOADER) != std::string::npos ? cache : "";
}

TEST(XpmData, CodesOfEveryByteGiveTheStockLoadersPixels) {
    const ScratchFolder folder;
    const std::string& scratch = folder.Root();
    const std::string stock = StockCache(scratch);
    for (const DataCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProbePixels(c.strings, LoaderCacheFile(), scratch), c.pixels);
        if (!stock.empty()) {
            EXPECT_EQ(ProbePixels(c.strings, stock, scratch), c.pixels) << "the stock loader";
        }
    }
    if (stock.empty()) {
        GTEST_SKIP() << STOCK_XPM_LOADER << " is not installed: compared with the table alone";
    }
}

} // namespace
