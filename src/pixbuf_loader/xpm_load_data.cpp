#include "pixbuf_loader/xpm_load_data.h"

#include "pixbuf_loader/xpm_import.h"
#include "xpmflt/xpm_header.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

// The array goes to the module as the strings of an XPM file: each string
// in quotes on a line of its own ("text"\n), its bytes as they are, read
// lazily, at most one for each read the module makes: the module reads the
// values string, the colour strings and the rows itself, and nothing after
// them. The array has no end of its own; its extent is what its values
// string announces, read by the module's own reading of a values string, so
// that the array is taken to hold exactly the strings the module will read,
// and no string past them is ever looked at.
//
// The module's strings end at a quote or a line end, with no escapes; in an
// array any byte but NUL may be a code. A quote, a line feed or a carriage
// return of the array therefore goes to the module as a byte that the array
// does not hold (see ChooseStandIns): every code keeps its identity, and
// the module reads every other byte as the array has it.
struct ArrayStream {
    const char** data = nullptr;
    // The strings that may be read: the array's extent.
    std::size_t limit = 0;
    std::uint8_t byteOf[256] = {}; // the byte each byte of the array goes as
    // The current position: the string, the byte within its line, and the
    // offset from the start of the first.
    std::size_t index = 0;
    std::size_t at = 0;
    std::int64_t offset = 0;
    // How many strings the module has read from (the first n).
    std::size_t read = 0;
};

// The array's extent: the values string, then as many colour strings and
// rows as it announces. 0 when the module reads no values from it, or values
// of an image without pixels, which every import refuses: such an array
// need hold nothing after its values ("4 x 3 1" reads as 4 x 0 pixels of 3
// colours), so no string past them is looked at.
std::size_t ArrayExtent(const char* values) {
    xpmflt::XPMVALUES read = {};
    if (!xpmflt::ReadXpmValues(values, std::strlen(values), &read) || read.nWidth < 1 ||
        read.nHeight < 1) {
        return 0;
    }
    // Both are at most INT32_MAX: the sum fits a 64-bit size.
    return 1 + static_cast<std::size_t>(read.nColors) + static_cast<std::size_t>(read.nHeight);
}

// Quotes, the line end and the text: the string's length on its line.
std::size_t LineLength(const char* text) {
    return std::strlen(text) + 3;
}

std::int32_t ReadArray(void* context, void* buffer, std::int32_t size) {
    ArrayStream& stream = *static_cast<ArrayStream*>(context);
    if (size <= 0 || stream.index >= stream.limit) {
        return 0;
    }
    const char* text = stream.data[stream.index];
    std::size_t line = LineLength(text);
    if (stream.at == line) {
        // The module asks past this string: the next one is read.
        if (stream.index + 1 >= stream.limit) {
            return 0;
        }
        ++stream.index;
        stream.at = 0;
        text = stream.data[stream.index];
        line = LineLength(text);
    }
    stream.read = stream.index + 1 > stream.read ? stream.index + 1 : stream.read;
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    std::size_t put = 0;
    for (; put < static_cast<std::size_t>(size) && stream.at < line; ++put, ++stream.at) {
        if (stream.at == 0 || stream.at == line - 2) {
            out[put] = '"';
        } else if (stream.at == line - 1) {
            out[put] = '\n';
        } else {
            out[put] = stream.byteOf[static_cast<unsigned char>(text[stream.at - 1])];
        }
    }
    stream.offset += static_cast<std::int64_t>(put);
    return static_cast<std::int32_t>(put);
}

// Moves to an offset the module has reached before (through the strings it
// has read) or to the start of the string after them; beyond that the
// stream does not go.
std::int32_t SeekArray(void* context, std::int32_t offset, std::int32_t origin) {
    ArrayStream& stream = *static_cast<ArrayStream*>(context);
    if (origin != 0 && origin != 1) {
        return -1;
    }
    const std::int64_t target = origin == 1 ? stream.offset + offset : offset;
    if (target == stream.offset) {
        return static_cast<std::int32_t>(target);
    }
    if (target < 0) {
        return -1;
    }
    std::int64_t start = 0; // of string i
    for (std::size_t i = 0; i < stream.read; ++i) {
        const std::int64_t line = static_cast<std::int64_t>(LineLength(stream.data[i]));
        if (target <= start + line) {
            stream.index = i;
            stream.at = static_cast<std::size_t>(target - start);
            stream.offset = target;
            return static_cast<std::int32_t>(target);
        }
        start += line;
    }
    return -1;
}

// A byte that no string of the array holds, marked as taken; -1 when none
// is left. A blank stand-in is the tab, which the module, like a line end,
// reads as a blank between the words of a colour; any other is a control
// byte or a byte above ASCII, which means nothing of its own to an XPM
// reader (never the vertical tab or the form feed, blanks to some).
int TakeUnusedByte(bool used[256], bool blank) {
    if (blank && !used[static_cast<unsigned char>('\t')]) {
        used[static_cast<unsigned char>('\t')] = true;
        return '\t';
    }
    for (int byte = 1; byte < 256; ++byte) {
        const bool plain = (byte >= 1 && byte <= 8) || (byte >= 14 && byte <= 31) || byte >= 127;
        if (plain && !used[byte]) {
            used[byte] = true;
            return byte;
        }
    }
    return -1;
}

// The stand-ins for the three bytes that end a string of the module: bytes
// the first `strings` strings of the array do not hold, so that the
// renaming loses no distinction between codes. A line end goes as a blank
// where it can, as the words of a colour take it; a quote, part of a word
// there, as a byte of no meaning. False when the array leaves too few bytes
// unused: one that holds a quote or a line end and nearly every other byte
// as well has no renaming that keeps its codes apart.
bool ChooseStandIns(ArrayStream& stream, std::size_t strings) {
    bool used[256] = {};
    for (std::size_t i = 0; i < strings; ++i) {
        for (const char* p = stream.data[i]; *p != '\0'; ++p) {
            used[static_cast<unsigned char>(*p)] = true;
        }
    }
    for (int byte = 0; byte < 256; ++byte) {
        stream.byteOf[byte] = static_cast<std::uint8_t>(byte);
    }
    for (const int ending : {'\n', '\r', '"'}) {
        if (!used[ending]) {
            continue;
        }
        const int standIn = TakeUnusedByte(used, ending != '"');
        if (standIn < 0) {
            return false;
        }
        stream.byteOf[ending] = static_cast<std::uint8_t>(standIn);
    }
    return true;
}

} // namespace

GdkPixbuf* LoadXpmData(const char** data) {
    if (data == nullptr || data[0] == nullptr) {
        return nullptr;
    }
    const std::size_t strings = ArrayExtent(data[0]);
    if (strings == 0) {
        return nullptr;
    }
    for (std::size_t i = 1; i < strings; ++i) {
        if (data[i] == nullptr) {
            return nullptr;
        }
    }
    ArrayStream stream;
    stream.data = data;
    stream.limit = strings;
    if (!ChooseStandIns(stream, strings)) {
        return nullptr;
    }
    XpmSource source{nullptr, nullptr, 0};
    source.read = ReadArray;
    source.seek = SeekArray;
    source.context = &stream;
    GdkPixbuf* pixbuf = nullptr;
    if (ImportXpm(source, nullptr, &pixbuf, nullptr) != XpmImportResult::Loaded) {
        return nullptr;
    }
    return pixbuf;
}
