// libFuzzer's entry point for the differential target: the input is made
// into a valid XPM file of hexadecimal colours (and "None") in a layout of
// its choosing, with comments of every kind, blank lines, indentation,
// several strings a line, LF, CRLF or CR line ends and no final line end.
// The module must read it as the image it was made from, and wherever
// libXpm reads it too, libXpm must see the same pixels.
//
// The layouts leave out what libXpm reads otherwise by design, where the
// module keeps to C's rules:
//   - a comment whose text begins with a slash: libXpm takes the star of
//     "/*" as the first of "*/", so "/*/" closes it;
//   - a comment or any text before the "/* XPM */" line, and anything but
//     blanks inside that line: libXpm finds the format by its first words;
//   - a string without its closing quote: libXpm reads on over the line end
//     up to the next quote;
//   - codes that hold a quote, and codes given twice (libXpm keeps the last
//     definition of a one- or two-character code, the module the first).
#include "fuzz_host.h"

#include <X11/xpm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

// Code characters: printable ASCII without the quote. Comment marks and
// blanks are among them on purpose.
std::string CodeAlphabet() {
    std::string alphabet = "/* ";
    for (char c = '!'; c <= '~'; ++c) {
        if (c != '"' && c != '/' && c != '*') {
            alphabet += c;
        }
    }
    return alphabet;
}

struct LAYOUT {
    const char* pLineEnd;
    bool bFinalLineEnd;
    bool bClosingBrace;
};

class XpmWriter {
  public:
    XpmWriter(FuzzBytes* in, const LAYOUT& layout) : m_in(in), m_layout(layout) {}

    // What stands between two strings: a separator made of the input's
    // choices, always with the comma that C wants and sometimes more.
    void Between(bool comma) {
        const std::uint8_t choice = m_in->Byte();
        if (comma) {
            m_text += (choice & 1) != 0 ? ", " : ",";
        }
        switch ((choice >> 1) & 7) {
        case 0:
            LineEnd();
            break;
        case 1: // several strings a line
            m_text += (choice & 16) != 0 ? "\t" : "";
            break;
        case 2: // blank lines and lines of blanks
            LineEnd();
            m_text += (choice & 16) != 0 ? "  \t" : "";
            LineEnd();
            LineEnd();
            break;
        case 3: // a comment on the line, then the next string after it
            Comment(false);
            m_text += " ";
            break;
        case 4: // a comment over several lines, holding quotes
            LineEnd();
            Comment(true);
            LineEnd();
            break;
        case 5: // comment lines, indented
            LineEnd();
            m_text += "  ";
            Comment(false);
            LineEnd();
            m_text += "\t";
            break;
        case 6: // indentation
            LineEnd();
            m_text += (choice & 16) != 0 ? "\t\t" : "    ";
            break;
        default:
            Comment(false);
            LineEnd();
            break;
        }
    }

    void String(const std::string& text) { m_text += "\"" + text + "\""; }
    void Raw(const char* text) { m_text += text; }
    void LineEnd() { m_text += m_layout.pLineEnd; }

    std::string Finish() {
        if (m_layout.bClosingBrace) {
            Between(false);
            m_text += "};";
        }
        if (m_layout.bFinalLineEnd) {
            LineEnd();
        }
        return m_text;
    }

  private:
    // A comment of a few characters from the input: quotes, slashes, stars,
    // code-looking text and, over several lines, line ends. Its text never
    // begins with a slash and holds no "*/" before its end.
    void Comment(bool multiLine) {
        static const char kCommentBytes[] = "ab \"/*,{}.x";
        m_text += "/*";
        const std::size_t length = m_in->Byte() % 12;
        char previous = '*';
        for (std::size_t i = 0; i < length; ++i) {
            char c = kCommentBytes[m_in->Byte() % (sizeof kCommentBytes - 1)];
            if (c == '/' && (i == 0 || previous == '*')) {
                c = 'x';
            }
            if (multiLine && i % 4 == 3) {
                LineEnd();
                previous = '\n';
                continue;
            }
            m_text += c;
            previous = c;
        }
        m_text += "*/";
    }

    FuzzBytes* m_in;
    LAYOUT m_layout;
    std::string m_text;
};

struct IMAGE {
    std::int32_t nWidth;
    std::int32_t nHeight;
    std::int32_t nCharsPerPixel;
    std::vector<std::string> codes;
    std::vector<std::uint32_t> colors; // 0xRRGGBB, or NONE
    std::vector<std::uint32_t> pixels; // colour indices, top row first
};
constexpr std::uint32_t NONE = 0xFFFFFFFFu;

IMAGE MakeImage(FuzzBytes* in) {
    static const std::string kAlphabet = CodeAlphabet();
    IMAGE image = {};
    image.nWidth = in->Byte() % 12 + 1;
    image.nHeight = in->Byte() % 12 + 1;
    image.nCharsPerPixel = in->Byte() % 3 + 1;
    const std::uint32_t base = static_cast<std::uint32_t>(kAlphabet.size());
    std::uint32_t codeCount = 1;
    for (std::int32_t i = 0; i < image.nCharsPerPixel; ++i) {
        codeCount *= base;
    }
    std::uint32_t colors = in->Byte() % 40 + 1;
    colors = colors < codeCount ? colors : codeCount;
    // Distinct codes: consecutive numbers from an offset, written in the
    // alphabet's digits.
    const std::uint32_t offset = in->Word() % codeCount;
    for (std::uint32_t i = 0; i < colors; ++i) {
        std::uint32_t number = (offset + i) % codeCount;
        std::string code;
        for (std::int32_t k = 0; k < image.nCharsPerPixel; ++k) {
            code += kAlphabet[number % base];
            number /= base;
        }
        image.codes.push_back(code);
        const std::uint8_t kind = in->Byte();
        image.colors.push_back(kind % 16 == 0 ? NONE
                                              : (std::uint32_t{kind} << 16 |
                                                 std::uint32_t{in->Byte()} << 8 | in->Byte()));
    }
    for (std::int32_t i = 0; i < image.nWidth * image.nHeight; ++i) {
        image.pixels.push_back(in->Byte() % colors);
    }
    return image;
}

std::string WriteXpm(FuzzBytes* in, const IMAGE& image) {
    static const char* const kLineEnds[] = {"\n", "\r\n", "\r"};
    const std::uint8_t flags = in->Byte();
    const LAYOUT layout = {kLineEnds[flags % 3], (flags & 4) != 0, (flags & 8) != 0};
    XpmWriter out(in, layout);
    out.Raw("/* XPM */");
    out.LineEnd();
    out.Raw((flags & 16) != 0 ? "static char *image[] = {" : "static const char * const x[]={");
    if ((flags & 32) == 0) {
        out.LineEnd(); // else the values string stands on the declaration line
    }
    char values[64];
    std::snprintf(values, sizeof values, "%d %d %d %d", image.nWidth, image.nHeight,
                  static_cast<int>(image.colors.size()), image.nCharsPerPixel);
    out.String(values);
    for (std::size_t i = 0; i < image.colors.size(); ++i) {
        out.Between(true);
        char color[32];
        if (image.colors[i] == NONE) {
            std::snprintf(color, sizeof color, "%s", (in->Byte() & 1) != 0 ? "None" : "none");
        } else {
            std::snprintf(color, sizeof color, "#%06X", static_cast<unsigned>(image.colors[i]));
        }
        out.String(image.codes[i] + ((in->Byte() & 1) != 0 ? " c " : "\tc\t") + color);
    }
    for (std::int32_t y = 0; y < image.nHeight; ++y) {
        out.Between(true);
        std::string row;
        for (std::int32_t x = 0; x < image.nWidth; ++x) {
            row += image.codes[image.pixels[static_cast<std::size_t>(y * image.nWidth + x)]];
        }
        // Now and then a row longer than the width: the rest is no pixel.
        if ((in->Byte() & 7) == 0) {
            row += "/*+-";
        }
        out.String(row);
    }
    return out.Finish();
}

// The first pixel where `picture` differs from `image`, or -1.
std::int64_t FirstDifference(const IMAGE& image, const ImportedPicture& picture) {
    if (picture.nWidth != image.nWidth || picture.nHeight != image.nHeight) {
        return 0;
    }
    bool anyNone = false;
    for (std::uint32_t color : image.colors) {
        anyNone = anyNone || color == NONE;
    }
    if (picture.bHasMask != anyNone) {
        return 0;
    }
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint32_t want = image.colors[image.pixels[i]];
        const bool transparent = picture.bHasMask && picture.transparent[i] != 0;
        if (transparent != (want == NONE) || (want != NONE && picture.colors[i] != want)) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

// libXpm's reading of `text`, as colours of the same form; false when it
// refuses the file.
bool ReadWithLibXpm(const std::string& text, ImportedPicture* picture) {
    XpmImage image;
    XpmInfo info;
    std::memset(&image, 0, sizeof image);
    std::memset(&info, 0, sizeof info);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    if (XpmCreateXpmImageFromBuffer(buffer.data(), &image, &info) != XpmSuccess) {
        return false;
    }
    picture->nWidth = static_cast<std::int32_t>(image.width);
    picture->nHeight = static_cast<std::int32_t>(image.height);
    picture->bHasMask = false;
    std::vector<std::uint32_t> colors;
    std::vector<bool> none;
    for (unsigned i = 0; i < image.ncolors; ++i) {
        const char* value = image.colorTable[i].c_color;
        unsigned rgb = 0;
        const bool isNone = value != nullptr && strcasecmp(value, "None") == 0;
        if (!isNone && (value == nullptr || std::sscanf(value, "#%6x", &rgb) != 1)) {
            rgb = 0xFF000000u; // nothing this target writes
        }
        colors.push_back(rgb);
        none.push_back(isNone);
        picture->bHasMask = picture->bHasMask || isNone;
    }
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    picture->colors.assign(count, 0);
    picture->transparent.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned index = image.data[i];
        if (index < image.ncolors) {
            picture->colors[i] = none[index] ? 0 : colors[index];
            picture->transparent[i] = none[index] ? 1 : 0;
        }
    }
    XpmFreeXpmImage(&image);
    XpmFreeXpmInfo(&info);
    return true;
}

void Fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "differential: %s\n--- file ---\n%s\n--- end ---\n", what, text.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in = {data, size};
    const IMAGE image = MakeImage(&in);
    const std::string text = WriteXpm(&in, image);

    ImportedPicture ours;
    const char* why = nullptr;
    if (!ImportXpm(text, &ours, &why)) {
        Fail(why != nullptr ? why : "the module refuses a valid file", text);
    }
    if (FirstDifference(image, ours) >= 0) {
        Fail("the module's pixels differ from the image the file was made from", text);
    }
    ImportedPicture theirs;
    if (ReadWithLibXpm(text, &theirs) && FirstDifference(image, theirs) >= 0) {
        Fail("libXpm's pixels differ from the module's", text);
    }
    return 0;
}
