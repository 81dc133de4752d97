#include "import/color_line.h"

#include "import/x11_color_table.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xpmflt {

namespace {

// The value of every byte as a hexadecimal digit, or -1: a table, so that
// colour values of mixed digits and letters cost no mispredicted branches.
struct HexDigitTable {
    signed char anValue[256];
};

constexpr HexDigitTable MakeHexDigitTable() {
    HexDigitTable table = {};
    for (int c = 0; c < 256; ++c) {
        table.anValue[c] = -1;
    }
    for (int d = 0; d < 10; ++d) {
        table.anValue['0' + d] = static_cast<signed char>(d);
    }
    for (int d = 0; d < 6; ++d) {
        table.anValue['a' + d] = static_cast<signed char>(10 + d);
        table.anValue['A' + d] = static_cast<signed char>(10 + d);
    }
    return table;
}

constexpr HexDigitTable HEX_DIGITS = MakeHexDigitTable();

int HexDigitValue(char digit) {
    return HEX_DIGITS.anValue[static_cast<unsigned char>(digit)];
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Blanks and tabs separate the words after the code; a line break ends the
// last word as well.
constexpr bool IsWordSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text after the code ends at the closing quote or the end of the line.
constexpr bool EndsText(char c) {
    return c == '\0' || c == '"';
}

// What each byte is to the words of a colour line: part of a word, a
// separator, or the end of the text.
enum WordByte : std::uint8_t { BYTE_WORD, BYTE_SEPARATOR, BYTE_END };

struct WordClassTable {
    WordByte anClass[256];
};

constexpr WordClassTable MakeWordClassTable() {
    WordClassTable table = {};
    for (int c = 0; c < 256; ++c) {
        const char character = static_cast<char>(c);
        table.anClass[c] = IsWordSeparator(character) ? BYTE_SEPARATOR
                           : EndsText(character)      ? BYTE_END
                                                      : BYTE_WORD;
    }
    return table;
}

constexpr WordClassTable WORD_CLASSES = MakeWordClassTable();

// The keys that introduce a colour value, by preference, then "s" (a
// symbolic name, which ends a value but is never used).
enum ColorKey { KEY_C, KEY_G, KEY_G4, KEY_M, KEY_S, KEY_NONE };

ColorKey KeyOfWord(const char* word, std::size_t length) {
    if (length == 1) {
        switch (word[0]) {
        case 'c':
            return KEY_C;
        case 'g':
            return KEY_G;
        case 'm':
            return KEY_M;
        case 's':
            return KEY_S;
        default:
            return KEY_NONE;
        }
    }
    if (length == 2 && word[0] == 'g' && word[1] == '4') {
        return KEY_G4;
    }
    return KEY_NONE;
}

// Reads "#" or "%" colours: 3, 6, 9 or 12 digits, one third per component,
// each component's 8-bit value being its most significant 8 bits. The digits
// are those before the first byte that is none, among the `available` bytes.
bool ParseHexColor(const char* digits, std::size_t available, XPMCOLORSPEC* parsed) {
    std::size_t count = 0;
    while (count < available && HexDigitValue(digits[count]) >= 0) {
        ++count;
    }
    if (count != 3 && count != 6 && count != 9 && count != 12) {
        return false;
    }
    const std::size_t width = count / 3;
    std::uint8_t* components[3] = {&parsed->byRed, &parsed->byGreen, &parsed->byBlue};
    for (std::size_t i = 0; i < 3; ++i) {
        const char* first = digits + i * width;
        // A single digit d stands for d × 17, that is the digit twice.
        HexPairToByte(components[i], first[0], width == 1 ? first[0] : first[1]);
    }
    return true;
}

// Sets the colour of the six hexadecimal digits "rrggbb" at `digits`, all
// looked up before any is tested: 1, or 0 (nothing set) when one of the six
// bytes is no digit.
bool ReadHexTriple(const char* digits, XPMCOLORSPEC* parsed) {
    const int d[6] = {HexDigitValue(digits[0]), HexDigitValue(digits[1]), HexDigitValue(digits[2]),
                      HexDigitValue(digits[3]), HexDigitValue(digits[4]), HexDigitValue(digits[5])};
    if ((d[0] | d[1] | d[2] | d[3] | d[4] | d[5]) < 0) {
        return false;
    }
    parsed->byRed = static_cast<std::uint8_t>(d[0] * 16 + d[1]);
    parsed->byGreen = static_cast<std::uint8_t>(d[2] * 16 + d[3]);
    parsed->byBlue = static_cast<std::uint8_t>(d[4] * 16 + d[5]);
    return true;
}

// Whether the `length` bytes at `word` spell "None" in any case.
bool IsNoneWord(const char* word, std::size_t length) {
    return length == 4 && LowerAscii(word[0]) == 'n' && LowerAscii(word[1]) == 'o' &&
           LowerAscii(word[2]) == 'n' && LowerAscii(word[3]) == 'e';
}

// Sets the colour of a value of `length` bytes, none of them a NUL: 1, or 0
// for a "#" or "%" value that is no colour.
std::int32_t ColorOfValue(const char* value, std::size_t length, XPMCOLORSPEC* parsed) {
    parsed->bNone = 0;
    if (length > 0 && (value[0] == '#' || value[0] == '%')) {
        return ParseHexColor(value + 1, length - 1, parsed) ? 1 : 0;
    }
    if (IsNoneWord(value, length)) {
        parsed->bNone = 1;
        return 1;
    }
    LookupColorNameOf(value, length, parsed);
    return 1;
}

} // namespace

std::int32_t HexPairToByte(std::uint8_t* out, char high, char low) {
    int h = HexDigitValue(high);
    int l = HexDigitValue(low);
    if (h < 0 || l < 0) {
        return 0;
    }
    *out = static_cast<std::uint8_t>(h * 16 + l);
    return 1;
}

namespace {

#if defined(__SSE2__)
// What each of the first 24 bytes of a name weighs in its hash: 131 to the
// power of its place, modulo 65536, as 16-bit lanes.
struct NameHashWeights {
    alignas(16) std::uint16_t anWeight[24];
};

constexpr NameHashWeights MakeNameHashWeights() {
    NameHashWeights weights = {};
    std::uint32_t weight = 1;
    for (std::uint16_t& lane : weights.anWeight) {
        lane = static_cast<std::uint16_t>(weight);
        weight = weight * X11_COLOR_NAME_HASH_BASE & 0xFFFF;
    }
    return weights;
}

constexpr NameHashWeights NAME_HASH_WEIGHTS = MakeNameHashWeights();
static_assert(X11_COLOR_NAME_LONGEST <= 24, "the weights cover the longest name");

// ASCII capitals of sixteen bytes in lower case; other bytes as they are.
__m128i LowerCaseOf(__m128i bytes) {
    const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)),
                                          _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
    return _mm_or_si128(bytes, _mm_and_si128(capital, _mm_set1_epi8(0x20)));
}
#endif

} // namespace

std::int32_t LookupColorNameOf(const char* name, std::size_t length, XPMCOLORSPEC* parsed) {
    // No name of the table is empty or longer than the longest (0 - 1 wraps).
    if (length - 1 >= X11_COLOR_NAME_LONGEST) {
        return 0;
    }
    // The name as the slots hold it, lower case and zero-padded to the
    // slot's 32 bytes: a slot matches when its first 28 bytes are these.
    // Names hold no NUL, so two names of different lengths differ there.
    alignas(16) char folded[sizeof(X11COLORNAMESLOT)] = {};
    std::memcpy(folded, name, length);
#if defined(__SSE2__)
    const __m128i first = LowerCaseOf(_mm_load_si128(reinterpret_cast<const __m128i*>(folded)));
    const __m128i second =
        LowerCaseOf(_mm_load_si128(reinterpret_cast<const __m128i*>(folded + 16)));
    // The hash: the bytes widened to 16-bit lanes, each times its weight,
    // all lanes added, modulo 65536 as the lanes wrap. Bytes 24 on are zero.
    const __m128i zero = _mm_setzero_si128();
    const __m128i* weights = reinterpret_cast<const __m128i*>(NAME_HASH_WEIGHTS.anWeight);
    __m128i sum =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(first, zero), weights[0]),
                                    _mm_mullo_epi16(_mm_unpackhi_epi8(first, zero), weights[1])),
                      _mm_mullo_epi16(_mm_unpacklo_epi8(second, zero), weights[2]));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 4));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 2));
    const auto h = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum) & 0xFFFF);
    // The bytes of the second half that belong to the name: 16 to 27.
    constexpr int NAME_BYTES_OF_SECOND = 0x0FFF;
#else
    for (std::size_t i = 0; i < length; ++i) {
        folded[i] = LowerAscii(folded[i]);
    }
    const std::uint32_t h = X11ColorNameHashOf(folded, length);
#endif
    // Each probe reads one slot. The table is never full, so the probes end
    // at a free slot.
    for (std::uint32_t slot = X11ColorNameHomeSlot(h);; slot = (slot + 1) % X11_COLOR_NAME_SLOTS) {
        const X11COLORNAMESLOT& entry = X11ColorNameSlots[slot];
        if (entry.nLength == 0) {
            return 0;
        }
#if defined(__SSE2__)
        const __m128i* held = reinterpret_cast<const __m128i*>(entry.szFolded);
        const bool same =
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(held), first)) == 0xFFFF &&
            (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(held + 1), second)) &
             NAME_BYTES_OF_SECOND) == NAME_BYTES_OF_SECOND;
#else
        const bool same = std::memcmp(entry.szFolded, folded, sizeof entry.szFolded) == 0;
#endif
        if (same) {
            parsed->byRed = entry.byRed;
            parsed->byGreen = entry.byGreen;
            parsed->byBlue = entry.byBlue;
            return 1;
        }
    }
}

std::int32_t ParseColorLine(const char* text, std::int32_t length, std::int32_t charsPerPixel,
                            XPMCOLORSPEC* parsed) {
    *parsed = XPMCOLORSPEC{};
    if (length < 1 || text[0] != '"' || charsPerPixel < 0 || charsPerPixel > XPM_MAX_CODE_CHARS) {
        return 0;
    }
    // The code: any characters, blanks and quotes included, cut short only by
    // a NUL or the end of the text.
    std::int32_t codeLength = 0;
    while (codeLength < charsPerPixel && 1 + codeLength < length && text[1 + codeLength] != '\0') {
        parsed->szCode[codeLength] = text[1 + codeLength];
        ++codeLength;
    }
    const char* p = text + 1 + codeLength;
    // The line nearly every writer writes, " c #rrggbb" after the code and
    // nothing else, told by its length and four bytes: 11 % fewer
    // instructions on the import of 200,000 colours.
    if (codeLength == charsPerPixel && length == 1 + charsPerPixel + 10 && p[0] == ' ' &&
        p[1] == 'c' && p[2] == ' ' && p[3] == '#' && ReadHexTriple(p + 4, parsed)) {
        return 1;
    }
    const char* const last = text + length;
    auto classOf = [](char c) { return WORD_CLASSES.anClass[static_cast<unsigned char>(c)]; };
    // The same layout with another one-word value, " c <word>" to the end of
    // the text, read as the words below would read it: 4 % fewer
    // instructions on the 1,000 small icons, whose removal would take them
    // past 5 % slower than before.
    if (codeLength == charsPerPixel && last - p > 3 && p[0] == ' ' && p[1] == 'c' && p[2] == ' ') {
        const char* q = p + 3;
        while (q < last && classOf(*q) == BYTE_WORD) {
            ++q;
        }
        const std::size_t wordLength = static_cast<std::size_t>(q - (p + 3));
        if (q == last && KeyOfWord(p + 3, wordLength) == KEY_NONE) {
            return ColorOfValue(p + 3, wordLength, parsed);
        }
    }
    // One pass over the words after the code, up to a NUL, a quote or the
    // end of the text. The value of the most preferred key is the words after
    // its first appearance up to the next key, joined by single blanks: a
    // value of one word is read where it lies, a longer one is joined in
    // `joined`. A value longer than that is no colour name, and the digits
    // of a "#" value, which are fewer, lie in its first word: the rest is
    // cut.
    constexpr std::size_t JOINED_BYTES = 64;
    char joined[JOINED_BYTES];
    const char* value = "";
    std::size_t valueLength = 0;
    bool valueJoined = false;
    bool collecting = false;
    ColorKey chosen = KEY_NONE;
    for (;;) {
        while (p < last && classOf(*p) == BYTE_SEPARATOR) {
            ++p;
        }
        if (p == last || classOf(*p) == BYTE_END) {
            break;
        }
        const char* const word = p;
        while (p < last && classOf(*p) == BYTE_WORD) {
            ++p;
        }
        const std::size_t wordLength = static_cast<std::size_t>(p - word);
        const ColorKey key = KeyOfWord(word, wordLength);
        if (key != KEY_NONE) {
            collecting = key < chosen;
            if (collecting) {
                chosen = key;
                value = "";
                valueLength = 0;
                valueJoined = false;
            }
        } else if (collecting && valueLength == 0 && !valueJoined) {
            value = word;
            valueLength = wordLength;
        } else if (collecting) {
            if (!valueJoined) {
                std::memcpy(joined, value, valueLength < JOINED_BYTES ? valueLength : JOINED_BYTES);
                valueLength = valueLength < JOINED_BYTES ? valueLength : JOINED_BYTES;
                value = joined;
                valueJoined = true;
            }
            const std::size_t room = JOINED_BYTES - valueLength;
            if (room > 0) {
                joined[valueLength++] = ' ';
                const std::size_t take = wordLength < room - 1 ? wordLength : room - 1;
                std::memcpy(joined + valueLength, word, take);
                valueLength += take;
            }
        }
    }
    if (chosen > KEY_M) {
        return 0;
    }
    return ColorOfValue(value, valueLength, parsed);
}

} // namespace xpmflt
