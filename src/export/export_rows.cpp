#include "export/export_rows.h"

#include "export/export_colors.h"
#include "platform/heap.h"

#include <cstring>

namespace xpmflt {

namespace {

constexpr std::uint32_t WHITE = 0xFFFFFF;
constexpr std::uint32_t BLACK = 0x000000;
// Bytes that row buffers have after their last pixel.
constexpr std::size_t ROW_SLACK = 4;

// Pixel x of a row: a bit (least significant first) for 1 bit, white when
// set; a palette index for 8 bits; blue, green and red bytes for 24 bits.
template <int Bits>
inline std::uint32_t PixelColor(const std::uint8_t* row, std::int32_t x,
                                const std::uint8_t* palette) {
    if constexpr (Bits == 1) {
        return (row[x >> 3] >> (x & 7)) & 1 ? WHITE : BLACK;
    } else if constexpr (Bits == 8) {
        const std::uint8_t* entry = palette + 3 * static_cast<std::size_t>(row[x]);
        return PackColor(entry[2], entry[1], entry[0]);
    } else {
        const std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(x);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return PackColor(pixel[2], pixel[1], pixel[0]);
#else
        // Four bytes at once, the fourth dropped: row buffers have room
        // after their last pixel.
        std::uint32_t bytes;
        std::memcpy(&bytes, pixel, 4);
        return bytes & 0xFFFFFF;
#endif
    }
}

// An unmasked 24-bit row is registered four pixels at a time while the image
// has at most this many colours: the export of 200 colours runs 12 % fewer
// instructions.
constexpr std::uint32_t EXPORT_GROUPED_MAX_COLORS = 256;

// Every index of an 8-bit row names an entry of the palette.
bool RowFitsPalette(const EXPORTROWFORMAT& format, const std::uint8_t* row, std::int32_t width) {
    if (width <= 0) {
        return true;
    }
    if (format.pPalette == nullptr) {
        return false;
    }
    std::uint8_t highest = 0;
    for (std::int32_t x = 0; x < width; ++x) {
        highest = row[x] > highest ? row[x] : highest;
    }
    return highest < format.nPaletteColors;
}

template <int Bits, bool Masked, bool Grouped>
std::int32_t RegisterRow(XPMEXPORTDATA* record, const std::uint8_t* row, const std::uint8_t* mask,
                         std::int32_t width, const std::uint8_t* palette, bool* transparent) {
    EXPORTCOLORINDEX& index = record->ColorIndex;
    if (!ReserveExportColorBits(&index)) {
        return FLTERR_MEMORY;
    }
    // Registering a colour sets its bit but never moves the bits, which
    // would otherwise be read from the record again for every pixel.
    const std::uint64_t* const seen = index.anSeen;
    for (std::int32_t x = 0; x < width; ++x) {
        if (Masked && mask[x] == 0) {
            *transparent = true;
            continue;
        }
        if constexpr (Bits == 8) {
            // A palette index met before has its colour registered: only an
            // index met for the first time needs its colour's bit (half the
            // instructions of the 8-bit export of 200 colours).
            const std::uint8_t* const valueSeen = record->abValueSeen;
            if constexpr (Grouped) {
                // Eight pixels whose values are all met cost one test.
                if (x + 8 <= width &&
                    (valueSeen[row[x]] & valueSeen[row[x + 1]] & valueSeen[row[x + 2]] &
                     valueSeen[row[x + 3]] & valueSeen[row[x + 4]] & valueSeen[row[x + 5]] &
                     valueSeen[row[x + 6]] & valueSeen[row[x + 7]]) != 0) {
                    x += 7;
                    continue;
                }
            }
            const std::uint8_t value = row[x];
            if (valueSeen[value] != 0) {
                continue;
            }
            const std::uint32_t color = PixelColor<Bits>(row, x, palette);
            const std::int32_t error =
                IsColorSeen(seen, color) ? 0 : RegisterNewExportColor(record, color);
            if (error != 0) {
                return error;
            }
            record->abValueSeen[value] = 1;
        } else {
            if constexpr (Grouped) {
                // Four pixels whose colours are all registered, as most are
                // in an image of few colours, cost one test; a group with a
                // new colour is taken pixel by pixel, in order.
                if (x + 4 <= width) {
                    const std::uint32_t c0 = PixelColor<Bits>(row, x, palette);
                    const std::uint32_t c1 = PixelColor<Bits>(row, x + 1, palette);
                    const std::uint32_t c2 = PixelColor<Bits>(row, x + 2, palette);
                    const std::uint32_t c3 = PixelColor<Bits>(row, x + 3, palette);
                    const std::uint64_t all =
                        (seen[c0 >> 6] >> (c0 & 63)) & (seen[c1 >> 6] >> (c1 & 63)) &
                        (seen[c2 >> 6] >> (c2 & 63)) & (seen[c3 >> 6] >> (c3 & 63));
                    if ((all & 1) != 0) {
                        x += 3;
                        continue;
                    }
                }
            }
            const std::uint32_t color = PixelColor<Bits>(row, x, palette);
            if (!IsColorSeen(seen, color)) {
                const std::int32_t error = RegisterNewExportColor(record, color);
                if (error != 0) {
                    return error;
                }
            }
        }
    }
    return 0;
}

template <int Bits>
std::int32_t RegisterRowOfDepth(XPMEXPORTDATA* record, const std::uint8_t* row,
                                const std::uint8_t* mask, std::int32_t width,
                                const std::uint8_t* palette, bool* transparent) {
    if (mask != nullptr) {
        return RegisterRow<Bits, true, false>(record, row, mask, width, palette, transparent);
    }
    // Rows of many colours meet new ones too often for groups of pixels to
    // pay: each group with a new colour is tested twice.
    if (Bits == 8 || (Bits == 24 && record->ColorIndex.nUsed <= EXPORT_GROUPED_MAX_COLORS)) {
        return RegisterRow<Bits, false, Bits != 1>(record, row, mask, width, palette, nullptr);
    }
    return RegisterRow<Bits, false, false>(record, row, mask, width, palette, nullptr);
}

// The codes of a row's pixels from `out` on; the end of them, or null for a
// colour that has no code. Codes have at most 4 characters and are copied 4
// bytes at a time: the line has room beyond the last one.
template <int Bits, bool Masked, bool Hashed>
char* AppendRowCodes(const XPMEXPORTDATA* record, const std::uint8_t* row, const std::uint8_t* mask,
                     std::int32_t width, const std::uint8_t* palette, const char* noneCode,
                     char* out) {
    // A copy: the codes stored into the line could otherwise, as far as the
    // compiler knows, change the index, whose tables would then be read
    // again for every pixel.
    const EXPORTCOLORINDEX index = record->ColorIndex;
    const std::uint32_t* const valueCodes = record->anValueCodes;
    const std::size_t chars = static_cast<std::size_t>(record->nCharsPerPixel);
    if (!index.bCoded || (Bits == 24 && !Hashed && index.apCells == nullptr)) {
        // No colour has a code: only transparent pixels have one.
        for (std::int32_t x = 0; x < width; ++x) {
            if (!Masked || mask[x] != 0) {
                return nullptr;
            }
        }
    }
    for (std::int32_t x = 0; x < width; ++x) {
        if (Masked && mask[x] == 0) {
            std::memcpy(out, noneCode, 4);
            out += chars;
            continue;
        }
        std::uint32_t code;
        if constexpr (Bits == 24 && Hashed) {
            // An image of few colours has its codes in one table; a slot
            // that holds the colour holds its code, which is never 0.
            const std::uint32_t key = ExportHashKey(PixelColor<Bits>(row, x, palette));
            const EXPORTHASHSLOT& slot =
                index.pHashSlots[ExportHashSlot(key, index.nHashMultiplier)];
            if (slot.nKey != key) {
                return nullptr;
            }
            std::memcpy(out, &slot.nCode, 4);
            out += chars;
            continue;
        } else if constexpr (Bits == 24) {
            // The leaf entry is the code itself, 0 for a colour without one.
            code = FindIndexedColorEntry(index, PixelColor<Bits>(row, x, palette));
        } else if constexpr (Bits == 8) {
            code = valueCodes[row[x]];
        } else {
            code = valueCodes[(row[x >> 3] >> (x & 7)) & 1];
        }
        if (code == 0) {
            return nullptr;
        }
        std::memcpy(out, &code, 4);
        out += chars;
    }
    return out;
}

template <int Bits>
char* AppendRowCodesOfDepth(const XPMEXPORTDATA* record, const std::uint8_t* row,
                            const std::uint8_t* mask, std::int32_t width,
                            const std::uint8_t* palette, const char* noneCode, char* out) {
    if (Bits == 24 && record->ColorIndex.pHashSlots != nullptr) {
        return mask != nullptr ? AppendRowCodes<Bits, true, true>(record, row, mask, width, palette,
                                                                  noneCode, out)
                               : AppendRowCodes<Bits, false, true>(record, row, mask, width,
                                                                   palette, noneCode, out);
    }
    return mask != nullptr
               ? AppendRowCodes<Bits, true, false>(record, row, mask, width, palette, noneCode, out)
               : AppendRowCodes<Bits, false, false>(record, row, mask, width, palette, noneCode,
                                                    out);
}

// Gives each pixel value of a 1 or 8-bit image (bit values, palette indices)
// the code of its colour, 0 for a value whose colour has no code, so that the
// rows take their codes straight from the values; for 8 bits, 2.1 times
// fewer instructions than finding each pixel's colour (200 colours). The
// colours have their codes.
void MapPixelValuesToCodes(XPMEXPORTDATA* record, const EXPORTROWFORMAT& format) {
    for (std::uint32_t& code : record->anValueCodes) {
        code = 0;
    }
    std::int32_t values = 0;
    if (format.nBitsPerPixel == 1) {
        values = 2;
    } else if (format.nBitsPerPixel == 8 && format.pPalette != nullptr) {
        // Pixel values are bytes: entries past 256 are never named.
        values = format.nPaletteColors < 256 ? format.nPaletteColors : 256;
    }
    for (std::int32_t value = 0; value < values; ++value) {
        const std::uint8_t byte = static_cast<std::uint8_t>(value);
        const std::uint32_t color = format.nBitsPerPixel == 1
                                        ? PixelColor<1>(&byte, 0, nullptr)
                                        : PixelColor<8>(&byte, 0, format.pPalette);
        record->anValueCodes[value] = FindExportColorCode(record->ColorIndex, color);
    }
    record->bValueCodes = true;
}

} // namespace

std::int32_t FetchHostRow(FLTCLIPDATA* clip, std::uint8_t* buffer, std::int32_t row,
                          std::int32_t width) {
    if (clip->GetHookSet()->pfnGetLines(buffer, 0, row, width, 1, clip) == 0) {
        return RefusedRowError(clip);
    }
    return 0;
}

std::uint8_t* AllocateBuffer(std::int32_t bytes) {
    if (bytes < 0) {
        return nullptr;
    }
    return HeapNew<std::uint8_t>(static_cast<std::size_t>(bytes));
}

std::uint8_t* AllocateImageRow(std::int32_t bytes) {
    if (bytes < 0) {
        return nullptr;
    }
    return HeapNew<std::uint8_t>(static_cast<std::size_t>(bytes) + ROW_SLACK);
}

std::int32_t RegisterBlackAndWhite(XPMEXPORTDATA* record) {
    std::int32_t error = RegisterExportColor(record, BLACK);
    return error != 0 ? error : RegisterExportColor(record, WHITE);
}

std::int32_t RegisterRowColors(XPMEXPORTDATA* record, const EXPORTROWFORMAT& format,
                               const std::uint8_t* row, const std::uint8_t* mask,
                               std::int32_t width, bool* transparent) {
    switch (format.nBitsPerPixel) {
    case 1:
        return RegisterRowOfDepth<1>(record, row, mask, width, nullptr, transparent);
    case 8:
        if (!RowFitsPalette(format, row, width)) {
            return FLTERR_UNSUPPORTED;
        }
        return RegisterRowOfDepth<8>(record, row, mask, width, format.pPalette, transparent);
    case 24:
        return RegisterRowOfDepth<24>(record, row, mask, width, nullptr, transparent);
    default:
        return FLTERR_UNSUPPORTED;
    }
}

std::int32_t WriteRowLine(XPMEXPORTDATA* record, FLTCLIPDATA* clip, const EXPORTROWFORMAT& format,
                          const std::uint8_t* row, const std::uint8_t* mask, std::int32_t width,
                          const char* noneCode, char* line, std::int32_t lineCapacity) {
    // The quote, the codes stored 4 bytes at a time, and the closing quote,
    // comma and line feed.
    const std::int32_t chars = record->nCharsPerPixel;
    const std::int64_t needed = static_cast<std::int64_t>(width) * chars + 4;
    if (chars < 1 || chars > 4 || width < 0 || needed > lineCapacity) {
        return FLTERR_UNSUPPORTED;
    }
    const std::int32_t error = AssignExportCodes(record);
    if (error != 0) {
        return error;
    }
    if (format.nBitsPerPixel <= 8 && !record->bValueCodes) {
        MapPixelValuesToCodes(record, format);
    }
    char* out = line;
    *out++ = '"';
    switch (format.nBitsPerPixel) {
    case 1:
        out = AppendRowCodesOfDepth<1>(record, row, mask, width, nullptr, noneCode, out);
        break;
    case 8:
        out =
            RowFitsPalette(format, row, width)
                ? AppendRowCodesOfDepth<8>(record, row, mask, width, format.pPalette, noneCode, out)
                : nullptr;
        break;
    case 24:
        out = AppendRowCodesOfDepth<24>(record, row, mask, width, nullptr, noneCode, out);
        break;
    default:
        out = nullptr;
        break;
    }
    if (out == nullptr) {
        return FLTERR_UNSUPPORTED;
    }
    std::memcpy(out, "\",\n", 3);
    out += 3;
    return WriteOutput(clip, line, static_cast<std::int32_t>(out - line));
}

} // namespace xpmflt
