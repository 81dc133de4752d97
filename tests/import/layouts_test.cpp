// The XPM text is C source: however the strings are laid out, with whatever
// comments, blanks and line ends between them, a file reads as the same file
// in the plain layout of one string a line.
#include "import/row_reading.h"

#include "import_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace xpmflt;

namespace {

using namespace std::string_literals;
using Rows = std::vector<std::vector<std::uint8_t>>;

// Two characters per pixel, with codes that look like comment marks.
const std::string kPlain = "/* XPM */\n"
                           "static char *image[] = {\n"
                           "\"4 3 3 2\",\n"
                           "\"/* c #FF0000\",\n"
                           "\"*/ c None\",\n"
                           "\".. c #0000FF\",\n"
                           "\"/*..*/..\",\n"
                           "\"*/*//*..\",\n"
                           "\"..../*/*\"\n"
                           "};\n";

struct LAYOUT {
    const char* name;
    std::string text;
};

const std::string kLongComment =
    "/*" + std::string(3000, '*') + " \"x c red\", " + std::string(3000, '/') + "*/";

const LAYOUT kLayouts[] = {
    {"last row ends the file after a comma",
     "\"4 3 3 2\",\n\"/* c #FF0000\",\n\"*/ c None\",\n\".. c #0000FF\",\n"
     "\"/*..*/..\",\n\"*/*//*..\",\n\"..../*/*\","},
    {"last row unclosed at the end of the data",
     "\"4 3 3 2\",\n\"/* c #FF0000\",\n\"*/ c None\",\n\".. c #0000FF\",\n"
     "\"/*..*/..\",\n\"*/*//*..\",\n\"..../*/*"},
    {"last row and brace end the file",
     "\"4 3 3 2\",\n\"/* c #FF0000\",\n\"*/ c None\",\n\".. c #0000FF\",\n"
     "\"/*..*/..\",\n\"*/*//*..\",\n\"..../*/*\"};"},
    {"blank lines and lines of blanks",
     "\n\"4 3 3 2\",\n\n\"/* c #FF0000\",\n   \n\"*/ c None\",\n\t\n\".. c #0000FF\",\n\n"
     "\"/*..*/..\",\n \t \n\"*/*//*..\",\n\n\n\"..../*/*\"\n\n};\n"},
    {"indented strings and comments",
     "  /* XPM */\n\tstatic char *image[] = {\n  \"4 3 3 2\",\n\t\"/* c #FF0000\",\n"
     "  /* colour two */\n  \"*/ c None\",\n\t\".. c #0000FF\",\n  \"/*..*/..\",\n"
     "\t/* row two */\n\t\"*/*//*..\",\n    \"..../*/*\"\n  };\n"},
    {"comments over several lines holding strings",
     "/* XPM */\nstatic char *image[] = {\n\"4 3 3 2\",\n/* colours:\n\"zz c red\",\n*/\n"
     "\"/* c #FF0000\",\n\"*/ c None\",\n/*\n * \"a row\"\n */\n\".. c #0000FF\",\n"
     "/* pixels\n\"/*../*..\",\n*/\"/*..*/..\",\n\"*/*//*..\",\n/**/\"..../*/*\"\n/* end */};\n"},
    {"several strings a line, values on the declaration line",
     "static char *image[] = {\"4 3 3 2\",\n\"/* c #FF0000\", \"*/ c None\",\t\".. c #0000FF\",\n"
     "\"/*..*/..\",\"*/*//*..\", \"..../*/*\"};\n"},
    {"every string on one line, no commas",
     "{\"4 3 3 2\" \"/* c #FF0000\" \"*/ c None\" \".. c #0000FF\" \"/*..*/..\" \"*/*//*..\" "
     "\"..../*/*\"}"},
    {"a comment holding a quote, strings after comments on their lines",
     "/* \" */ \"4 3 3 2\",\n/* c */ \"/* c #FF0000\",\n/*\"*/\"*/ c None\",\n"
     "\".. c #0000FF\", /* \" */\n/* row */ \"/*..*/..\",\n\"*/*//*..\",/**//*\"*/\n"
     "\"..../*/*\"\n};\n"},
    {"comments and colour strings longer than the buffers",
     kLongComment + "\n\"4 3 3 2\",\n" + kLongComment + "\n\"/* c #FF0000 s " +
         std::string(2000, 'n') + "\",\n\"*/ c None\",\n\".. c #0000FF\",\n" + kLongComment +
         "\n\"/*..*/..\",\n\"*/*//*..\",\n\"..../*/*\"\n};\n"},
    {"a comment never closed after the rows",
     "\"4 3 3 2\",\n\"/* c #FF0000\",\n\"*/ c None\",\n\".. c #0000FF\",\n"
     "\"/*..*/..\",\n\"*/*//*..\",\n\"..../*/*\"\n/* };\n"},
    {"rows longer than the width",
     "\"4 3 3 2\",\n\"/* c #FF0000\",\n\"*/ c None\",\n\".. c #0000FF\",\n"
     "\"/*..*/..*/\",\n\"*/*//*..\" ,\n\"..../*/*/* not a comment \"\n};\n"},
    {"strings closed by their line ends",
     "\"4 3 3 2\n\"/* c #FF0000\n\"*/ c None\r\".. c #0000FF\n\"/*..*/..\n\"*/*//*..\r\n"
     "\"..../*/*\n};\n"},
    {"carriage returns alone",
     "/* XPM */\rstatic char *image[] = {\r\"4 3 3 2\",\r\"/* c #FF0000\",\r\"*/ c None\",\r"
     "\".. c #0000FF\",\r\"/*..*/..\",\r\"*/*//*..\",\r\"..../*/*\"\r};\r"},
    {"carriage returns and line feeds",
     "/* XPM */\r\nstatic char *image[] = {\r\n\"4 3 3 2\",\r\n\"/* c #FF0000\",\r\n"
     "\"*/ c None\",\r\n\".. c #0000FF\",\r\n\"/*..*/..\",\r\n\"*/*//*..\",\r\n"
     "\"..../*/*\"\r\n};\r\n"},
    {"NUL bytes and stray slashes between strings",
     "/ \"4 3 3 2\",\0\n\"/* c #FF0000\",/\n\"*/ c None\",\n\".. c #0000FF\",\n"
     "\"/*..*/..\",//\n\"*/*//*..\",\n\"..../*/*\"\n};\n"s},
};

// What one delivery hands the host: every row call's bytes.
Rows Deliver(const std::string& text, std::int32_t clipNo, const tagRECT& rect,
             std::int32_t maxRead, std::int32_t* result) {
    TestHost host;
    host.SetInput(text);
    host.maxRead = maxRead;
    host.clip.SetClipNo(clipNo);
    host.clip.SetClipRect(rect);
    // A delivery that succeeds leaves no error number either: the end of the
    // data inside the last string is no failure.
    *result =
        host.Send(FLTMSG_LOAD) == 1 && host.clip.GetErrorNo() == 0 ? 0 : host.clip.GetErrorNo();
    Rows rows = DeliveredRows(host);
    host.Send(FLTMSG_ENDLOAD);
    return rows;
}

// Every layout gives the plain layout's rows, for the image, the mask and a
// crop, whether the host hands over its data in large blocks or a few bytes
// at a time (strings and comments then cross refills).
TEST(Layouts, ReadAsThePlainLayout) {
    const tagRECT whole = {0, 0, 0, 0};
    const tagRECT crop = {1, 0, 2, 1};
    struct DELIVERY {
        std::int32_t clipNo;
        tagRECT rect;
    };
    for (const DELIVERY& delivery : {DELIVERY{1, whole}, DELIVERY{2, whole}, DELIVERY{1, crop}}) {
        std::int32_t result = -1;
        const Rows expected = Deliver(kPlain, delivery.clipNo, delivery.rect, 0, &result);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(expected.size(), delivery.rect.right == 0 ? 3u : 2u);
        for (const LAYOUT& layout : kLayouts) {
            for (std::int32_t maxRead : {0, 1, 3, 7}) {
                SCOPED_TRACE(std::string(layout.name) + ", clip " +
                             std::to_string(delivery.clipNo) + ", reads of " +
                             std::to_string(maxRead));
                EXPECT_EQ(Deliver(layout.text, delivery.clipNo, delivery.rect, maxRead, &result),
                          expected);
                EXPECT_EQ(result, 0);
            }
        }
    }
}

// The pixel values themselves, so that the table above compares with the
// right image: red, None, blue at indices 0, 1, 2.
TEST(Layouts, PlainLayoutPixels) {
    std::int32_t result = -1;
    EXPECT_EQ(Deliver(kPlain, 1, {0, 0, 0, 0}, 0, &result),
              (Rows{{0, 2, 1, 2}, {1, 1, 0, 2}, {2, 2, 0, 0}}));
    EXPECT_EQ(Deliver(kPlain, 2, {0, 0, 0, 0}, 0, &result),
              (Rows{{255, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}));
}

// Layouts that lose a row or a colour: what a comment hides is not there,
// and a string shorter than the row is damaged.
TEST(Layouts, DamagedLayouts) {
    struct CASE {
        const char* name;
        std::string text;
        std::int32_t result;
        std::size_t rows;
    };
    for (const CASE& c : {
             // The first row is then taken as the third colour.
             CASE{"a colour only inside a comment",
                  "\"4 3 3 2\",\n\"/* c #FF0000\",\n/* \"** c None\", */\n\".. c #0000FF\",\n"
                  "\"/*..*/..\",\n\"*/*//*..\",\n\"..../*/*\"\n};\n",
                  FLTERR_READ, 0},
             CASE{"the last row only inside a comment never closed",
                  "\"4 3 3 2\",\n\"/* c #FF0000\",\n\"*/ c None\",\n\".. c #0000FF\",\n"
                  "\"/*..*/..\",\n\"*/*//*..\",\n/*\"..../*/*\"\n};\n",
                  FLTERR_READ, 2},
             CASE{"a row one code short",
                  "\"4 3 3 2\",\n\"/* c #FF0000\",\n\"*/ c None\",\n\".. c #0000FF\",\n"
                  "\"/*..*/..\",\n\"*/*//*\",\n\"..../*/*\"\n};\n",
                  FLTERR_READ, 1},
             CASE{"a row one character short at the end of the data",
                  "\"4 3 3 2\",\n\"/* c #FF0000\",\n\"*/ c None\",\n\".. c #0000FF\",\n"
                  "\"/*..*/..\",\n\"*/*//*..\",\n\"..../*/",
                  FLTERR_READ, 2},
             CASE{"a row cut by a carriage return",
                  "\"4 3 3 2\",\n\"/* c #FF0000\",\n\"*/ c None\",\n\".. c #0000FF\",\n"
                  "\"/*..\r*/..\",\n\"*/*//*..\",\n\"..../*/*\"\n};\n",
                  FLTERR_READ, 0},
         }) {
        SCOPED_TRACE(c.name);
        std::int32_t result = -1;
        EXPECT_EQ(Deliver(c.text, 1, {0, 0, 0, 0}, 0, &result).size(), c.rows);
        EXPECT_EQ(result, c.result);
    }
}

} // namespace
