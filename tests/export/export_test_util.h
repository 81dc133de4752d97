// What the export tests share: building rows and palettes, the fixed text of
// an exported file, the two clips of a masked export.
#ifndef XPMFLT_TESTS_EXPORT_EXPORT_TEST_UTIL_H
#define XPMFLT_TESTS_EXPORT_EXPORT_TEST_UTIL_H

#include "test_host.h"

#include "export/export_colors.h"
#include "export/export_record.h"
#include "fltframe/filter_messages.h"
#include "platform/heap.h"
#include "xpmflt/xpm_header.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace xpmflt {

// An export record allocated zeroed, whose colours are freed with it.
struct RecordDeleter {
    void operator()(XPMEXPORTDATA* record) const {
        FreeExportColors(record);
        HeapFree(record);
    }
};
using Record = std::unique_ptr<XPMEXPORTDATA, RecordDeleter>;

inline Record NewRecord() {
    return Record(HeapNew<XPMEXPORTDATA>());
}

// The first three lines of every exported file.
inline const std::string kPreamble = "/* XPM */\n"
                                     "static char *image_xpm[] = {\n"
                                     "/* width height ncolors chars_per_pixel */\n";

// A 24-bit row from 0xRRGGBB values: blue, green and red bytes per pixel.
inline std::vector<std::uint8_t> Row24(const std::vector<std::uint32_t>& colors) {
    std::vector<std::uint8_t> row;
    for (std::uint32_t color : colors) {
        row.push_back(static_cast<std::uint8_t>(color));
        row.push_back(static_cast<std::uint8_t>(color >> 8));
        row.push_back(static_cast<std::uint8_t>(color >> 16));
    }
    return row;
}

inline tagRGBTRIPLE Triple(std::uint32_t color) {
    return tagRGBTRIPLE{static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                        static_cast<std::uint8_t>(color >> 16)};
}

// The characters of pixel codes, digit 0 first.
inline const std::string kAlphabet = " .+@#$%&*=-;>,')!~{]^/(_:<[}|1234567890"
                                     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ`";

// The code of colour number n with `chars` characters, most significant
// digit first.
inline std::string CodeOf(std::int64_t n, int chars) {
    std::string code(static_cast<std::size_t>(chars), ' ');
    for (int k = chars - 1; k >= 0; --k) {
        code[static_cast<std::size_t>(k)] = kAlphabet[static_cast<std::size_t>(n % 92)];
        n /= 92;
    }
    return code;
}

// Colours that share a slot of the small image's table under every
// multiplier: two for each, each pair from a range of colours of its own.
inline std::vector<std::uint32_t> ColoursSharingASlot() {
    std::vector<std::uint32_t> colors;
    std::uint32_t start = 1;
    for (std::uint32_t multiplier : EXPORT_HASH_MULTIPLIERS) {
        std::vector<std::uint32_t> holder(EXPORT_HASH_SLOTS, 0);
        start += 0x100000;
        for (std::uint32_t color = start;; ++color) {
            std::uint32_t& slot = holder[ExportHashSlot(ExportHashKey(color), multiplier)];
            if (slot != 0) {
                colors.push_back(slot);
                colors.push_back(color);
                break;
            }
            slot = color;
        }
    }
    return colors;
}

// `count` distinct colours: an odd multiplier keeps numbers distinct modulo
// 2^24.
inline std::vector<std::uint32_t> DistinctColours(std::uint32_t count) {
    std::vector<std::uint32_t> colors;
    for (std::uint32_t n = 0; n < count; ++n) {
        colors.push_back((n * 2654435761u) & 0xFFFFFF);
    }
    return colors;
}

// The lines of a text, each with its line feed; the last may have none.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// An exported file taken apart: the values, the colour of each code
// ("#rrggbb" or "None"), and the colours of each row's pixels. `valid` is
// false when the text does not have the exported form.
struct DecodedXpm {
    bool valid = false;
    int width = 0, height = 0, colors = 0, chars = 0;
    std::unordered_map<std::string, std::string> colorOf;
    std::vector<std::vector<std::string>> rows;
};

// The values string as the import reads it: "<values>",\n.
inline bool ReadValuesLine(const std::string& line, DecodedXpm* xpm) {
    xpmflt::XPMVALUES values = {};
    if (line.size() < 4 || line[0] != '"' || line.compare(line.size() - 3, 3, "\",\n") != 0 ||
        !xpmflt::ReadXpmValues(line.data() + 1, line.size() - 4, &values)) {
        return false;
    }
    xpm->width = values.nWidth;
    xpm->height = values.nHeight;
    xpm->colors = values.nColors;
    xpm->chars = values.nCharsPerPixel;
    return true;
}

inline DecodedXpm DecodeXpm(const std::string& text) {
    DecodedXpm xpm;
    std::vector<std::string> lines = SplitLines(text);
    if (lines.size() < 5 || text.compare(0, kPreamble.size(), kPreamble) != 0 ||
        lines.back() != "};" || !ReadValuesLine(lines[3], &xpm) ||
        lines.size() != static_cast<std::size_t>(5 + xpm.colors + xpm.height)) {
        return xpm;
    }
    const std::size_t chars = static_cast<std::size_t>(xpm.chars);
    for (int i = 0; i < xpm.colors; ++i) {
        const std::string& line = lines[4 + static_cast<std::size_t>(i)];
        // "<code> c <colour>",\n
        if (line.size() < chars + 8 || line[0] != '"' || line.compare(chars + 1, 3, " c ") != 0 ||
            line.compare(line.size() - 3, 3, "\",\n") != 0) {
            return xpm;
        }
        xpm.colorOf[line.substr(1, chars)] = line.substr(chars + 4, line.size() - chars - 7);
    }
    for (int y = 0; y < xpm.height; ++y) {
        const std::string& line = lines[4 + static_cast<std::size_t>(xpm.colors + y)];
        if (line.size() != 4 + chars * static_cast<std::size_t>(xpm.width) || line[0] != '"') {
            return xpm;
        }
        std::vector<std::string> row;
        for (int x = 0; x < xpm.width; ++x) {
            auto found =
                xpm.colorOf.find(line.substr(1 + chars * static_cast<std::size_t>(x), chars));
            if (found == xpm.colorOf.end()) {
                return xpm;
            }
            row.push_back(found->second);
        }
        xpm.rows.push_back(row);
    }
    xpm.valid = xpm.colorOf.size() == static_cast<std::size_t>(xpm.colors);
    return xpm;
}

// "#rrggbb" of a 0xRRGGBB value.
inline std::string Hex(std::uint32_t color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(color & 0xFFFFFF));
    return text;
}

// Gives a masked export's two clips to the host: the image as clip 1 with
// FLTMSG_SAVE, then the 8-bit mask rows as clip 2 (with FLTMSG_SAVE unless
// `sendMask` is false). Returns the result of the last message sent.
inline std::int32_t SendMaskedExport(TestHost& host, std::int32_t width, std::int32_t bits,
                                     const std::vector<std::vector<std::uint8_t>>& imageRows,
                                     const std::vector<tagRGBTRIPLE>& palette,
                                     const std::vector<std::vector<std::uint8_t>>& maskRows,
                                     bool sendMask = true) {
    host.clip.SetNoOfClips(2);
    host.clip.SetClipNo(1);
    host.SetImage(width, bits, imageRows, palette);
    std::int32_t result = host.Send(FLTMSG_SAVE);
    if (!sendMask) {
        return result;
    }
    host.clip.SetClipNo(2);
    host.SetImage(width, 8, maskRows);
    return host.Send(FLTMSG_SAVE);
}

} // namespace xpmflt

#endif
