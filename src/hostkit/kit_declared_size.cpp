// How many bytes the rows of a declared size need at the least, against
// what the input holds: checked before anything is sized for that size.
#include "hostkit/kit_declared_size.h"

#include "hostkit/kit_errors.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace hostkit {

namespace {

// Where the values string of the input is, as the module's reader finds it: at the first double
// quote outside a comment ("/*" to "*/"), up to the closing quote, the end of its line, a NUL or
// the end of the data. Only its start matters, so it keeps at most this many bytes.
constexpr std::size_t kValuesTextBytes = 256;

struct ValuesString {
    bool found = false;
    char text[kValuesTextBytes + 1] = {}; // after the opening quote, NUL-terminated
    std::size_t end = 0;                  // the offset right after its last byte
};

// Scans the input from offset 0 through the source, a block at a time, or
// the bytes of a memory source where they are. The read position is left
// where the scan stopped: every pass of the module seeks first.
ValuesString FindValuesString(KITSOURCE& source) {
    ValuesString values;
    if (SourceSeek(&source, 0, 0) != 0) {
        return values;
    }
    enum class State { Between, Comment, String } state = State::Between;
    char previous = '\0';
    std::size_t kept = 0;
    std::size_t offset = 0;
    char copy[4096];
    for (;;) {
        const char* block = copy;
        std::size_t got = 0;
        if (source.kind == SourceKind::Memory) {
            // Read in place: a small icon is not copied to be scanned.
            if (source.nPosition < source.nSize) {
                block = reinterpret_cast<const char*>(source.pBytes) + source.nPosition;
                got = source.nSize - source.nPosition;
                source.nPosition = source.nSize;
            }
        } else {
            const std::int32_t read = SourceRead(&source, copy, sizeof copy);
            got = read > 0 ? static_cast<std::size_t>(read) : 0;
        }
        if (got == 0) {
            break;
        }
        for (std::size_t i = 0; i < got; ++i, ++offset) {
            const char c = block[i];
            if (state == State::Between) {
                if (c == '"') {
                    state = State::String;
                } else if (previous == '/' && c == '*') {
                    state = State::Comment;
                    previous = '\0';
                    continue;
                }
            } else if (state == State::Comment) {
                if (previous == '*' && c == '/') {
                    state = State::Between;
                    previous = '\0';
                    continue;
                }
            } else {
                if (c == '"' || c == '\n' || c == '\r' || c == '\0') {
                    values.found = true;
                    values.end = offset;
                    return values;
                }
                if (kept < kValuesTextBytes) {
                    values.text[kept++] = c;
                }
            }
            previous = c;
        }
    }
    // A string that runs to the end of the data ends there.
    values.found = state == State::String;
    values.end = offset;
    return values;
}

// The characters per pixel of the values string, read as the module reads
// its four numbers: each after the first begins after the first blank that
// follows the start of the one before. -1 when the string does not give the
// width and height the module described, so that the loader and the module
// cannot disagree on what the file declares.
std::int64_t DeclaredCharsPerPixel(const ValuesString& values, std::int32_t width,
                                   std::int32_t height) {
    if (!values.found) {
        return -1;
    }
    std::int64_t numbers[4] = {};
    const char* p = values.text;
    for (int i = 0; i < 4; ++i) {
        while (*p == ' ') {
            ++p;
        }
        if (*p == '\0') {
            return -1;
        }
        const char* digits = p;
        while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r')) {
            ++digits;
        }
        const bool negative = *digits == '-';
        if (*digits == '+' || *digits == '-') {
            ++digits;
        }
        std::int64_t magnitude = 0;
        for (; *digits >= '0' && *digits <= '9' && magnitude <= INT32_MAX; ++digits) {
            magnitude = magnitude * 10 + (*digits - '0');
        }
        numbers[i] = negative ? -magnitude : magnitude;
        while (*p != '\0' && *p != ' ') {
            ++p;
        }
    }
    // The module takes no more than a few characters per pixel; a count
    // beyond 32 bits is no count it would read.
    if (numbers[0] != width || numbers[1] != height || numbers[3] < 0 || numbers[3] > INT32_MAX) {
        return -1;
    }
    return numbers[3];
}

} // namespace

// The width and height are 1 to INT32_MAX here, the description having been
// checked for pixels.
bool KitInputHoldsRows(KITSOURCE* source, std::size_t inputSize, std::int32_t width,
                       std::int32_t height) {
    if (width < 1 || height < 1) {
        return true; // nothing to hold
    }
    const ValuesString values = FindValuesString(*source);
    const std::int64_t declared = DeclaredCharsPerPixel(values, width, height);
    const std::size_t available =
        values.found && values.end < inputSize ? inputSize - values.end : inputSize;
    if (declared == 0) {
        // Rows without codes (real icons of one colour have them): each row
        // is at least its quote, and the pixels are bounded by the bytes.
        const std::uint64_t pixels =
            static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        return static_cast<std::uint64_t>(height) <= available &&
               pixels / KIT_CODELESS_PIXELS_PER_BYTE <= available;
    }
    // A count the values string does not give is taken as 1.
    const std::int64_t chars = declared < 1 ? 1 : declared;
    // width and chars are 1 to INT32_MAX: a row's bytes fit in 63 bits.
    const std::uint64_t rowBytes =
        1 + static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(chars);
    return rowBytes <= available && static_cast<std::uint64_t>(height) <= available / rowBytes;
}

void KitCutShortText(std::int32_t width, std::int32_t height, std::size_t inputSize, char* text,
                     std::size_t capacity) {
    KITREPORT report;
    NoteFault(&report, KitFault::CutShort, width, height, static_cast<std::int64_t>(inputSize));
    KitFaultText(&report, text, capacity);
}

} // namespace hostkit
