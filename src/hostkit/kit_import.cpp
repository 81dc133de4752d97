/*
 * Runs an import from an input source through the module's entry into the host's rows.
 * KitImportBegin asks for the description, KitImportPlan decides which source pixels make up the
 * area wanted, KitImportRows has the image clip and, where it has a place to go, the mask clip
 * delivered, and KitImportEnd closes the load. KitImport makes these calls in that order for a
 * whole job and adds the size checks and the host's callbacks. The module calls back while it
 * works: ReadInput and SeekInput serve the file, and AcceptRows converts each row and stores it.
 * All of them share one KITIMPORT, which they reach through the clip's host data or the pointer
 * handed over as fm.
 */
#include "hostkit/kit_import.h"

#include "hostkit/kit_heap.h"
#include "xpmflt/xpm_header.h"

#include <cstdio>
#include <cstring>

namespace hostkit {

// The raw form depends on the depth: one byte at 8 bits, three at any other, so `bits` matters to
// no other form.
std::size_t BytesPerPixel(KitForm form, std::int32_t bits) {
    switch (form) {
    case KitForm::Raw:
        return bits == 8 ? 1 : 3;
    case KitForm::Indexed:
        return 1;
    case KitForm::Rgb:
        return 3;
    case KitForm::Rgba:
        return 4;
    }
    // Reached only with a value outside the enumeration. Four is the widest pixel, so a size
    // computed from it is not too small for any form.
    return 4;
}

// Rounds index × sourceCount / destinationCount down. The product is made in 64 bits because two
// large 32-bit counts overflow. Five elements from three take the sources 0, 0, 1, 1, 2. For an
// index from 0 to destinationCount - 1 the result stays below sourceCount; destinationCount must
// not be 0. AcceptRows inverts this same rounding for rows, so the two must change together.
std::int32_t KitNearestSource(std::int32_t index, std::int32_t sourceCount,
                              std::int32_t destinationCount) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(index) * sourceCount /
                                     destinationCount);
}

namespace {

// The element size is a template argument so that memcpy has a constant length. The __restrict
// promise holds only for buffers that do not overlap, which the caller tests first.
template <std::size_t kSize>
void Stretch(const std::uint8_t* __restrict source, std::uint8_t* __restrict destination,
             std::int32_t sourceCount, std::int32_t destinationCount) {
    for (std::int32_t d = 0; d < destinationCount; ++d) {
        const std::int32_t s = KitNearestSource(d, sourceCount, destinationCount);
        std::memcpy(destination + static_cast<std::size_t>(d) * kSize,
                    source + static_cast<std::size_t>(s) * kSize, kSize);
    }
}

} // namespace

// Serves as the clip's resample function when the host sets none. It has no way to report an
// error: arguments it cannot use leave the destination as it was.
void FLTAPI KitNearestResample(std::uint8_t* source, std::uint8_t* destination,
                               std::int32_t sourceCount, std::int32_t destinationCount,
                               std::int16_t bitsPerElement) {
    if (source == nullptr || destination == nullptr || sourceCount <= 0 || destinationCount <= 0) {
        return;
    }
    // Only whole elements of 1, 3 or 4 bytes are handled; the default case below relies on this to
    // mean 4.
    if (bitsPerElement != 8 && bitsPerElement != 24 && bitsPerElement != 32) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(bitsPerElement / 8);
    const std::uint8_t* sourceEnd = source + static_cast<std::size_t>(sourceCount) * size;
    const std::uint8_t* destinationEnd =
        destination + static_cast<std::size_t>(destinationCount) * size;
    // The ends point one past the last byte, so buffers that merely touch count as apart.
    if (sourceEnd <= destination || destinationEnd <= source) {
        // Apart: one loop per element size, so that each copy is a plain move.
        switch (size) {
        case 1:
            Stretch<1>(source, destination, sourceCount, destinationCount);
            return;
        case 3:
            Stretch<3>(source, destination, sourceCount, destinationCount);
            return;
        default:
            Stretch<4>(source, destination, sourceCount, destinationCount);
            return;
        }
    }
    // Buffers that overlap go element by element with memmove, because an element may overlap its
    // own copy, which memcpy does not allow.
    for (std::int32_t d = 0; d < destinationCount; ++d) {
        const std::int32_t s = KitNearestSource(d, sourceCount, destinationCount);
        std::memmove(destination + static_cast<std::size_t>(d) * size,
                     source + static_cast<std::size_t>(s) * size, size);
    }
}

namespace {

// Gives null for a missing clip or one without host data; KitImportBegin stores the import there
// before the module is first called.
KITIMPORT* ImportOf(FLTCLIPDATA* clip) {
    return clip != nullptr ? static_cast<KITIMPORT*>(clip->GetHostData()) : nullptr;
}

// Without an import the answer is -1, as there is no source to move in.
std::int32_t FLTAPI SeekInput(FLTCLIPDATA* clip, std::int32_t offset, std::int32_t origin) {
    KITIMPORT* import = ImportOf(clip);
    return import != nullptr ? SourceSeek(import->pSource, offset, origin) : -1;
}

// Passes the source's count on to the module and notes on the way why a read brought nothing,
// since the module's error number alone does not tell a failed read from a file that ended early.
std::int32_t FLTAPI ReadInput(FLTCLIPDATA* clip, void* buffer, std::int32_t size) {
    KITIMPORT* import = ImportOf(clip);
    if (import == nullptr) {
        return 0;
    }
    const std::int32_t got = SourceRead(import->pSource, buffer, size);
    // The failure is tested before the count, so that a failed read that returns 0 is not recorded
    // as the end of the input. KitImportFailureText uses bInputEnded to word its message.
    if (import->pSource->bFailed) {
        NoteFault(&import->report, KitFault::SourceRead, import->pSource->nSystemError);
    } else if (got == 0) {
        import->bInputEnded = true;
    }
    return got;
}

// An import has no output. The 0 tells the module that nothing was written, and the noted fault
// makes Outcome fail the message even if the module carries on and reports success.
std::int32_t FLTAPI RefuseWrite(FLTCLIPDATA* clip, const void* /*bytes*/, std::int32_t /*length*/,
                                std::int32_t /*reserved*/) {
    if (KITIMPORT* import = ImportOf(clip)) {
        NoteFault(&import->report, KitFault::WroteDuringImport);
    }
    return 0;
}

// Rows flow from the module to the host in an import, so a request for rows gets none and leaves a
// fault for Outcome to find.
std::int32_t FLTAPI RefuseGetLines(void* /*rowBuffer*/, std::int32_t /*reserved*/,
                                   std::int32_t /*row*/, std::int32_t /*width*/,
                                   std::int32_t /*rowCount*/, FLTCLIPDATA* clip) {
    if (KITIMPORT* import = ImportOf(clip)) {
        NoteFault(&import->report, KitFault::RowsAskedDuringImport);
    }
    return 0;
}

// The start call of a delivery: the module has just described the clip, so
// its depth and palette are those of the rows that follow.
bool StartDelivery(KITIMPORT* import) {
    // Returns false, with a fault noted, when the delivery cannot go on; AcceptRows turns that
    // into a refusal to the module.
    FLTCLIPDATA& clip = import->clip;
    const KITROWS& rows = *import->pRows;
    import->nBits = clip.GetBitsPerPixel();
    // The mask is checked for its depth only. It has no palette to copy, and pfnStart is not
    // called for it, because the host has already heard of the start with the image.
    if (import->nClipNo == 2) {
        if (import->nBits != 8) {
            NoteFault(&import->report, KitFault::MaskDepth, import->nBits);
            return false;
        }
    } else {
        // The host may have sized its rows from the depth in the description, so a different one
        // now would not fit them.
        if (import->nBits != import->info.nBitsPerPixel) {
            NoteFault(&import->report, KitFault::DepthChanged, import->nBits);
            return false;
        }
        if (import->nBits == 8) {
            // The palette lives until the next message: its colours are
            // copied now. Indices it does not reach show opaque black.
            const tagRGBTRIPLE* palette = clip.GetRGBPalette();
            std::int32_t count = clip.GetClrUsed();
            // A missing palette or a negative count becomes 0, and a count above 256 becomes 256,
            // the size of the table. The loop then fills all 256 entries, so any index byte finds
            // a colour.
            count = palette == nullptr || count < 0 ? 0 : (count > 256 ? 256 : count);
            for (std::int32_t i = 0; i < 256; ++i) {
                import->aPalette[i] = i < count ? KITCOLOUR{palette[i].rgbtRed, palette[i].rgbtGreen,
                                          palette[i].rgbtBlue, 255} : KITCOLOUR{0, 0, 0, 255};
            }
            import->nPaletteColors = count;
        }
        // A host that takes rows in order has already used those it was given, so a second start
        // of the image cannot be undone. Other hosts just have their rows stored again.
        if (rows.bInOrder) {
            if (import->bImageStarted) {
                NoteFault(&import->report, KitFault::StartedTwice);
                return false;
            }
            import->nNextRow = 0;
        }
        import->bImageStarted = true;
        // Called after the depth and the palette are in place, so that the host can read both from
        // the import.
        if (rows.pfnStart != nullptr && rows.pfnStart(rows.pContext, import) == 0) {
            NoteFault(&import->report, KitFault::HostRefused);
            return false;
        }
    }
    // The marks and the count start afresh for each delivery, so rows of the image do not count
    // for the mask. The array was sized by KitImportPlan for nSourceHeight rows.
    std::memset(import->abyRowSeen, 0, static_cast<std::size_t>(import->nSourceHeight));
    import->nRowsSeen = 0;
    import->bStarted = true;
    return true;
}

// Source columns: the same column, or the plan's map.
struct SameColumn {
    // A type of its own, not a null map, so that the compiler picks the overloads that copy a
    // whole row at once.
    std::size_t operator()(std::size_t x) const { return x; }
};
struct MappedColumn {
    const std::int32_t* anColumns;
    // The map holds nWidth entries, each a column of the source row.
    std::size_t operator()(std::size_t x) const { return static_cast<std::size_t>(anColumns[x]); }
};

// The loops that store a delivered row. The module's row and the host's
// never overlap, which lets the compiler move several pixels at a time.

// Mask bytes, 0 or 255, every kStep-th byte of `out`.
template <std::size_t kStep, typename Column>
void StoreMask(const std::uint8_t* __restrict source, std::uint8_t* __restrict out,
               std::size_t width, Column column) {
    for (std::size_t x = 0; x < width; ++x) {
        // Any value but 0 becomes 255, so the host sees no partly transparent pixel. With a step
        // of 4 the bytes between, which are the colours, stay untouched.
        out[kStep * x] = source[column(x)] == 0 ? 0 : 255;
    }
}

template <typename Column>
void StoreIndices(const std::uint8_t* __restrict source, std::uint8_t* __restrict out,
                  std::size_t width, Column column) {
    for (std::size_t x = 0; x < width; ++x) {
        out[x] = source[column(x)];
    }
}

// A whole row as it is: one copy.
void StoreIndices(const std::uint8_t* __restrict source, std::uint8_t* __restrict out,
                  std::size_t width, SameColumn) {
    std::memcpy(out, source, width);
}

// Palette indices to red, green, blue (kStep 3) or red, green, blue, alpha 255.
template <std::size_t kStep, typename Column>
void StorePaletteColours(const KITCOLOUR* palette, const std::uint8_t* __restrict source,
                         std::uint8_t* __restrict out, std::size_t width, Column column) {
    for (std::size_t x = 0; x < width; ++x) {
        // Relies on the order of the bytes in KITCOLOUR: the first three are red, green and blue,
        // so a step of 3 merely leaves the alpha out.
        std::memcpy(out + kStep * x, &palette[source[column(x)]], kStep);
    }
}

// Blue, green, red to red, green, blue (and `alpha`).
template <std::size_t kStep, typename Column>
void StoreColours(const std::uint8_t* __restrict source, std::uint8_t* __restrict out,
                  std::size_t width, Column column, std::uint8_t alpha) {
    for (std::size_t x = 0; x < width; ++x) {
        // Both the source and the column count in pixels; column 5 starts at byte 15, with its
        // blue at 15 and its red at 17.
        const std::size_t from = 3 * column(x);
        out[kStep * x] = source[from + 2];
        out[kStep * x + 1] = source[from + 1];
        out[kStep * x + 2] = source[from];
        if (kStep == 4) {
            out[kStep * x + 3] = alpha;
        }
    }
}

// Alpha 0 in every pixel of an RGBA row, until the mask clip gives it.
void ClearAlpha(std::uint8_t* out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        out[4 * x + 3] = 0;
    }
}

// Blue, green, red as they are.
template <typename Column>
void StoreTriples(const std::uint8_t* __restrict source, std::uint8_t* __restrict out,
                  std::size_t width, Column column) {
    for (std::size_t x = 0; x < width; ++x) {
        std::memcpy(out + 3 * x, source + 3 * column(x), 3);
    }
}

void StoreTriples(const std::uint8_t* __restrict source, std::uint8_t* __restrict out,
                  std::size_t width, SameColumn) {
    std::memcpy(out, source, 3 * width);
}

// Out of line and on a boundary of its own, so that the speed of the loops
// does not hang on where the code around them happens to fall: the GdkPixbuf
// loader's 24-bit loads moved by 3 to 10 % between builds that changed no
// line of them.
#if defined(__GNUC__) || defined(__clang__)
#define KIT_ROW_LOOPS __attribute__((noinline, aligned(64)))
#else
#define KIT_ROW_LOOPS
#endif
// Picks the loop from the clip, the host's form and the depth. The tests depend on their order,
// and each loop is built once for direct rows and once for mapped columns.
template <typename Column>
KIT_ROW_LOOPS void StoreRowThrough(const KITIMPORT* import, const std::uint8_t* source,
                                   std::uint8_t* out, Column column) {
    const std::size_t width = static_cast<std::size_t>(import->nWidth);
    const KitForm form = import->pRows->form;
    // Comes first because the mask is also 8 bits deep, and its bytes would otherwise be taken for
    // palette indices. In the RGBA form the store starts at byte 3, the alpha of the first pixel.
    if (import->nClipNo == 2) {
        if (form == KitForm::Rgba) {
            StoreMask<4>(source, out + 3, width, column);
        } else {
            StoreMask<1>(source, out, width, column);
        }
        return;
    }
    if (form == KitForm::Raw && import->nBits == 24) {
        StoreTriples(source, out, width, column);
        return;
    }
    if (import->nBits == 8) {
        switch (form) {
        case KitForm::Raw:
        case KitForm::Indexed:
            StoreIndices(source, out, width, column);
            return;
        case KitForm::Rgb:
            StorePaletteColours<3>(import->aPalette, source, out, width, column);
            return;
        case KitForm::Rgba:
            StorePaletteColours<4>(import->aPalette, source, out, width, column);
            // The palette gave every pixel alpha 255. It goes back to 0 here, so that a pixel
            // whose mask row does not arrive stays transparent.
            if (import->bAlphaFromMask) {
                ClearAlpha(out, width);
            }
            return;
        }
    }
    // Only 24-bit rows get here, and the raw form has left above. KitImportRows refuses the
    // indexed form at this depth, so what remains beside RGB is RGBA.
    if (form == KitForm::Rgb) {
        StoreColours<3>(source, out, width, column, 255);
    } else {
        StoreColours<4>(source, out, width, column, import->bAlphaFromMask ? 0 : 255);
    }
}

// Where row y of the delivery under way goes.
std::uint8_t* TargetRow(const KITIMPORT* import, std::int32_t y) {
    // A mask for indexed or raw rows has a plane of its own, while a mask for RGBA goes to the
    // rows that already hold the colours. A row function is preferred to the pointer, and its null
    // answer is the host's refusal.
    const KITROWS& rows = *import->pRows;
    if (import->nClipNo == 2 && (rows.form == KitForm::Indexed || rows.form == KitForm::Raw)) {
        return rows.pfnAlphaRow != nullptr
                   ? rows.pfnAlphaRow(rows.pContext, y)
                   : rows.pAlpha + static_cast<std::size_t>(y) * rows.nAlphaStride;
    }
    return rows.pfnRow != nullptr ? rows.pfnRow(rows.pContext, y)
                                  : rows.pPixels + static_cast<std::size_t>(y) * rows.nStride;
}

// Takes two kinds of call: one whose data is the clip itself, which starts a delivery, and one for
// each row after it. Returns 1 to go on and 0 to refuse, and each 0 after the first test has a
// fault noted with it.
std::int32_t FLTAPI AcceptRows(void* data, std::int32_t row, std::int32_t /*reserved*/,
                               std::int32_t rowCount, std::int32_t width, std::int32_t byteCount,
                               std::int32_t percent, void* fm) {
    KITIMPORT* import = static_cast<KITIMPORT*>(fm);
    if (import == nullptr || import->pRows == nullptr) {
        return 0;
    }
    if (data == &import->clip) {
        return StartDelivery(import) ? 1 : 0;
    }
    // Without a start the depth is unknown and the marks are not cleared, so a row could be
    // neither checked nor counted.
    if (!import->bStarted) {
        NoteFault(&import->report, KitFault::RowsWithoutStart);
        return 0;
    }
    // The bytes of a row without padding, rounded up from bits: 10 pixels at 24 bits are 240 bits,
    // and (240 + 7) / 8 gives 30. The product is made in 64 bits because a wide row overflows 32.
    const std::int64_t expectedBytes =
        (static_cast<std::int64_t>(import->nBits) * import->nSourceWidth + 7) / 8;
    // Everything below trusts these numbers: the row indexes the marks, and the width and the byte
    // count bound what is read from data.
    if (data == nullptr || rowCount != 1 || width != import->nSourceWidth ||
        byteCount != expectedBytes || row < 0 || row >= import->nSourceHeight) {
        NoteFault(&import->report, KitFault::RowOutside, row, width, byteCount);
        return 0;
    }
    // Rows count from the bottom; t counts source rows from the top.
    const std::int32_t t = import->nSourceHeight - 1 - row;
    // A row that comes twice is stored again but counted once, so a count equal to the source
    // height means that every row came.
    if (import->abyRowSeen[t] == 0) {
        import->abyRowSeen[t] = 1;
        ++import->nRowsSeen;
    }
    const std::int32_t height = import->nHeight;
    std::int32_t first = t;
    std::int32_t last = t;
    // The module delivers the whole image here, so rows above the crop get a negative number and
    // rows below it one past the end.
    if (import->placement == KitPlacement::Crop) {
        first = last = t - import->nCropTop;
    } else if (import->placement == KitPlacement::Stretch) {
        // The rows y whose source row y × sourceHeight / height is t.
        const std::int64_t n = import->nSourceHeight;
        // Inverts KitNearestSource by rounding up: first is t × height / n rounded up, and last is
        // one before the first of the next source row. For 3 source rows stretched to 5, t = 1
        // gives first = (5 + 2) / 3 = 2 and last = (10 + 2) / 3 - 1 = 3, the two rows that take
        // source row 1.
        first = static_cast<std::int32_t>((t * static_cast<std::int64_t>(height) + n - 1) / n);
        last =
            static_cast<std::int32_t>(((t + 1) * static_cast<std::int64_t>(height) + n - 1) / n) -
            1;
    }
    // Limiting each end on its own side turns a row outside the picture into an empty range: -2 to
    // -2 becomes 0 to -2.
    first = first < 0 ? 0 : first;
    last = last >= height ? height - 1 : last;
    // A stretch to fewer rows gets here too: with 5 source rows for 1, t = 1 gives first 1 and
    // last 0, so no row needs it. The answer is still 1, as the module must go on.
    if (first > last) {
        return 1; // a row outside the crop
    }
    const KITROWS& rows = *import->pRows;
    // The range must begin where the last one ended. Rows that the host does not need have
    // returned above and do not disturb the order.
    if (rows.bInOrder) {
        if (first != import->nNextRow) {
            NoteFault(&import->report, KitFault::RowOutOfOrder, row);
            return 0;
        }
        import->nNextRow = last + 1;
    }
    // The source row is converted once, into the first row it fills; the loop below copies the
    // result to the others.
    std::uint8_t* out = TargetRow(import, first);
    if (out == nullptr) {
        NoteFault(&import->report, KitFault::HostRefused);
        return 0;
    }
    const std::uint8_t* source = static_cast<const std::uint8_t*>(data);
    if (import->placement == KitPlacement::Direct && rows.form == KitForm::Raw) {
        // The row as it came: byteCount bytes, as checked above.
        std::memcpy(out, source, static_cast<std::size_t>(byteCount));
    } else if (import->placement == KitPlacement::Direct) {
        StoreRowThrough(import, source, out, SameColumn());
    } else {
        StoreRowThrough(import, source, out, MappedColumn{import->anColumns});
    }
    // The same test as in TargetRow: a mask plane has one byte a pixel whatever the form, while an
    // RGBA mask row is copied with its colours.
    const bool maskPlane =
        import->nClipNo == 2 && (rows.form == KitForm::Indexed || rows.form == KitForm::Raw);
    const std::size_t rowBytes = static_cast<std::size_t>(import->nWidth) *
                                 (maskPlane ? 1 : BytesPerPixel(rows.form, import->nBits));
    for (std::int32_t y = first; y <= last; ++y) {
        if (y != first) {
            std::uint8_t* copy = TargetRow(import, y);
            if (copy == nullptr) {
                NoteFault(&import->report, KitFault::HostRefused);
                return 0;
            }
            // A row function may answer with one and the same buffer for each row; it then already
            // holds the pixels, and memcpy must not copy a block onto itself.
            if (copy != out) {
                std::memcpy(copy, out, rowBytes);
            }
        }
        // Called for every row of the picture, copies included, and separately for the image and
        // the mask. A 0 ends the delivery.
        if (rows.pfnRowDone != nullptr &&
            rows.pfnRowDone(rows.pContext, import->nClipNo, y, percent) == 0) {
            NoteFault(&import->report, KitFault::HostRefused);
            return 0;
        }
    }
    return 1;
}

// The outcome of a message: the module's error number when it left one,
// else the one the kit's fault stands for.
std::int32_t Outcome(KITIMPORT* import, std::int32_t ok) {
    // An error number counts even when the module returned success, and so does a fault of the
    // kit's, since a module may ignore a refused call.
    std::int32_t error = import->clip.GetErrorNo();
    if (error == 0 && import->report.fault != KitFault::None) {
        error = ErrorOfFault(import->report.fault);
    }
    // A failure that nobody explained still needs a number other than 0, or the caller would take
    // it for success.
    if (error == 0 && ok == 0) {
        error = FLTERR_IO;
    }
    import->report.nModuleError = import->clip.GetErrorNo();
    import->report.nError = error;
    return error;
}

// The numbers a to f are the details for the fault's text. The error comes from the fault the
// report holds after the note, not from the argument, so the number and the text agree.
std::int32_t Fail(KITIMPORT* import, KitFault fault, std::int64_t a = 0, std::int64_t b = 0,
                  std::int64_t c = 0, std::int64_t d = 0, std::int64_t e = 0, std::int64_t f = 0) {
    NoteFault(&import->report, fault, a, b, c, d, e, f);
    import->report.nError = ErrorOfFault(import->report.fault);
    return import->report.nError;
}

// The inline array belongs to the import and must not go to the heap's free. The null left behind
// makes a second call harmless and tells KitImportRows that no plan is in place.
void FreeRowSeen(KITIMPORT* import) {
    if (import->abyRowSeen != import->abyRowSeenInline) {
        KitFree(import->abyRowSeen);
    }
    import->abyRowSeen = nullptr;
}

// Everything that belongs to one message is reset before the module is called, because AcceptRows
// already reads nClipNo and bStarted during the call, and an old error number would look like a
// new failure.
std::int32_t Deliver(KITIMPORT* import, std::int32_t clipNo) {
    import->nClipNo = clipNo;
    import->bStarted = false;
    import->clip.SetClipNo(clipNo);
    import->clip.SetErrorNo(0);
    const std::int32_t error = Outcome(import, import->pfnEntry(FLTMSG_LOAD, &import->clip));
    if (error != 0) {
        return error;
    }
    // The module's word is not enough: a delivery without a start or with rows left out would
    // leave parts of the host's picture unset.
    if (!import->bStarted || import->nRowsSeen != import->nSourceHeight) {
        return Fail(import, KitFault::RowsMissing, import->nRowsSeen, import->nSourceHeight);
    }
    return 0;
}

} // namespace

// The hooks and both pointers to the import must be set before the first message, since the module
// may call back during any of them. On failure the host still calls KitImportEnd.
std::int32_t KitImportBegin(KITIMPORT* import, FILTERENTRYPROC entry, KITSOURCE* source) {
    import->step = KitStep::Describe;
    import->pfnEntry = entry;
    import->pSource = source;
    FLTCLIPDATA& clip = import->clip;
    *clip.GetHookSet() = tag_HOOKSET{RefuseWrite, RefuseGetLines, SeekInput, ReadInput, AcceptRows};
    clip.SetResampleFn(import->pfnResample != nullptr ? import->pfnResample : KitNearestResample);
    clip.SetHostData(import);
    clip.SetFMInternal(import);
    // Checks the source before the module reads from it, and tells an input that is too large from
    // one that cannot seek by the error number alone.
    const std::int32_t checked = SourceCheck(source);
    if (checked != 0) {
        NoteFault(&import->report,
                  checked == FLTERR_UNSUPPORTED ? KitFault::SourceTooLarge : KitFault::SourceSeek,
                  source->nSystemError);
        import->report.nError = checked;
        return checked;
    }
    // The answer to this message is not used; only the capabilities it leaves in the clip are. The
    // error number is cleared after it, so that only the description's own error counts below.
    entry(FLTMSG_CAPS, &clip);
    import->info.nCapabilities = clip.GetAppSettings2();
    clip.SetClipNo(1);
    clip.SetErrorNo(0);
    const std::int32_t error = Outcome(import, entry(FLTMSG_INFO, &clip));
    if (error != 0) {
        return error;
    }
    // Copied out because the module describes the clip anew at each delivery, and StartDelivery
    // compares that depth with this one.
    KITIMAGEINFO& info = import->info;
    info.nWidth = clip.GetWidth();
    info.nHeight = clip.GetHeight();
    info.nBitsPerPixel = clip.GetBitsPerPixel();
    info.nColorsUsed = clip.GetClrUsed();
    info.nClips = clip.GetNoOfClips();
    return 0;
}

// Settles three things: the size of the host's picture, the size of the rows the module will send,
// and who fits one to the other. A null area means the whole image. It may run again with another
// area, as it frees the arrays of the plan before.
std::int32_t KitImportPlan(KITIMPORT* import, const KITAREA* area) {
    import->step = KitStep::Plan;
    const KITIMAGEINFO& info = import->info;
    if (info.nWidth < 1 || info.nHeight < 1) {
        return Fail(import, KitFault::NoPixels, info.nWidth, info.nHeight);
    }
    if (info.nBitsPerPixel != 8 && info.nBitsPerPixel != 24) {
        return Fail(import, KitFault::BadDepth, info.nBitsPerPixel);
    }
    // One clip is the image alone, two are the image and its mask.
    if (info.nClips != 1 && info.nClips != 2) {
        return Fail(import, KitFault::BadClips, info.nClips);
    }
    const std::int32_t w = import->info.nWidth;
    const std::int32_t h = import->info.nHeight;
    const KITAREA whole;
    const KITAREA& request = area != nullptr ? *area : whole;
    tagRECT rect{0, 0, 0, 0}; // empty: the whole image
    std::int32_t settings = 0;
    import->placement = KitPlacement::Direct;
    import->nSourceWidth = w;
    import->nSourceHeight = h;
    import->nWidth = w;
    import->nHeight = h;
    if (request.area == KitArea::Crop) {
        const tagRECT& c = request.rcCrop;
        // The right and bottom edges belong to the crop, so they must lie below the width and the
        // height. A crop from 2 to 5 is 4 columns wide.
        if (c.left < 0 || c.top < 0 || c.left > c.right || c.top > c.bottom || c.right >= w ||
            c.bottom >= h) {
            return Fail(import, KitFault::AreaOutside, c.left, c.top, c.right, c.bottom, w, h);
        }
        import->nWidth = c.right - c.left + 1;
        import->nHeight = c.bottom - c.top + 1;
        // The module does the crop itself, so its rows already have the host's size and are stored
        // directly.
        if (import->nWidth >= 2 && import->nHeight >= 2) {
            rect = c;
            import->nSourceWidth = import->nWidth;
            import->nSourceHeight = import->nHeight;
        } else {
            // The module takes a rectangle one pixel wide or high for no
            // rectangle at all: the kit crops the whole image itself.
            import->placement = KitPlacement::Crop;
            import->nCropTop = c.top;
        }
    } else if (request.area == KitArea::Size) {
        if (request.nWidth < 1 || request.nHeight < 1) {
            return Fail(import, KitFault::AreaEmpty, request.nWidth, request.nHeight);
        }
        import->nWidth = request.nWidth;
        import->nHeight = request.nHeight;
        // The module scales to this rectangle. A size one pixel wide or high would reach it as no
        // rectangle, so there the kit takes the whole image and stretches it with its own maps.
        if (import->nWidth >= 2 && import->nHeight >= 2) {
            rect = tagRECT{0, 0, import->nWidth - 1, import->nHeight - 1};
            settings = FLTAPP_RESAMPLE;
            import->nSourceWidth = import->nWidth;
            import->nSourceHeight = import->nHeight;
        } else {
            import->placement = KitPlacement::Stretch;
        }
    }
    import->clip.SetClipRect(rect);
    import->clip.SetAppSettings(settings);
    // Both arrays depend on the sizes just planned, so those of an earlier plan go before new ones
    // are made.
    KitFree(import->anColumns);
    FreeRowSeen(import);
    import->anColumns = nullptr;
    import->abyRowSeen =
        import->nSourceHeight <= KIT_INLINE_ROWS
            ? import->abyRowSeenInline
            : KitNew<std::uint8_t>(static_cast<std::size_t>(import->nSourceHeight));
    if (import->abyRowSeen == nullptr) {
        return Fail(import, KitFault::OutOfMemory);
    }
    // Only a crop or a stretch made by the kit needs a column map.
    if (import->placement != KitPlacement::Direct) {
        import->anColumns = KitNew<std::int32_t>(static_cast<std::size_t>(import->nWidth));
        if (import->anColumns == nullptr) {
            return Fail(import, KitFault::OutOfMemory);
        }
        // A crop of the one column 7 gives the map {7}; 3 columns stretched to 5 give {0, 0, 1, 1,
        // 2}.
        for (std::int32_t x = 0; x < import->nWidth; ++x) {
            import->anColumns[x] = import->placement == KitPlacement::Crop
                                       ? request.rcCrop.left + x
                                       : KitNearestSource(x, w, import->nWidth);
        }
    }
    return 0;
}

// The rows must stay valid until the call returns, because AcceptRows reads them through pRows for
// every row. Without a plan the whole image is imported.
std::int32_t KitImportRows(KITIMPORT* import, const KITROWS* rows) {
    if (import->report.nError != 0) {
        // An import that failed to begin or to plan delivers nothing.
        return import->report.nError;
    }
    import->pRows = rows;
    if (import->abyRowSeen == nullptr) {
        const std::int32_t planned = KitImportPlan(import, nullptr);
        if (planned != 0) {
            return planned;
        }
    }
    import->step = KitStep::Rows;
    // A 24-bit image has no palette indices to give.
    if (rows->form == KitForm::Indexed && import->info.nBitsPerPixel != 8) {
        return Fail(import, KitFault::FormUnfit);
    }
    // The mask clip is loaded only when its values have somewhere to go: the alpha of RGBA pixels,
    // or a plane beside indexed or raw rows. RGB rows drop it.
    const bool keepMask = import->info.nClips == 2 &&
                          (rows->form == KitForm::Rgba ||
                           ((rows->form == KitForm::Indexed || rows->form == KitForm::Raw) &&
                            (rows->pAlpha != nullptr || rows->pfnAlphaRow != nullptr)));
    // The mask comes as a second pass over rows that such a host has already used.
    if (keepMask && rows->bInOrder) {
        return Fail(import, KitFault::FormUnfit);
    }
    import->bAlphaFromMask = keepMask && rows->form == KitForm::Rgba;
    // The image must come first: storing an RGBA image row writes the alpha as well, which would
    // wipe out a mask stored before it.
    const std::int32_t error = Deliver(import, 1);
    if (error != 0 || !keepMask) {
        return error;
    }
    return Deliver(import, 2);
}

namespace {

// The source as the module's reading of the header sees it: a clip of its
// own, so that the check leaves the import's account of its input alone.
std::int32_t FLTAPI SeekSource(FLTCLIPDATA* clip, std::int32_t offset, std::int32_t origin) {
    return SourceSeek(static_cast<KITSOURCE*>(clip->GetHostData()), offset, origin);
}

std::int32_t FLTAPI ReadSource(FLTCLIPDATA* clip, void* buffer, std::int32_t size) {
    return SourceRead(static_cast<KITSOURCE*>(clip->GetHostData()), buffer, size);
}

// Whether the input can hold the rows of the size the module described, as
// the module reads its header. The module seeks before each of its passes,
// so the position the reading leaves does not matter.
bool InputHoldsRows(KITSOURCE* source, const KITIMAGEINFO& info) {
    // The host data of this clip is the source itself, not an import, so the hooks that call
    // ImportOf must not be set on it.
    FLTCLIPDATA clip;
    *clip.GetHookSet() = tag_HOOKSET{nullptr, nullptr, SeekSource, ReadSource, nullptr};
    clip.SetHostData(source);
    return xpmflt::XpmInputHoldsRows(&clip, source->nInputSize, info.nWidth, info.nHeight);
}

// The declared size against what the input can hold and the host's limit,
// before anything is sized for it.
std::int32_t CheckDeclaredSize(KITIMPORT* import, const KITIMPORTJOB& job) {
    import->step = KitStep::Check;
    const KITIMAGEINFO& info = import->info;
    KITSOURCE* source = job.pSource;
    // An input size of SIZE_MAX gives no bound to compare with, so the check is left out.
    if (source->nInputSize != SIZE_MAX && !InputHoldsRows(source, info)) {
        return Fail(import, KitFault::CutShort, info.nWidth, info.nHeight,
                    static_cast<std::int64_t>(source->nInputSize));
    }
    // Both sides are known to be positive before the casts, and the product of two such 32-bit
    // numbers fits 64 bits. A picture of exactly nMaxPixels passes. A size of 0 or less is left to
    // KitImportPlan, which refuses it.
    if (info.nWidth > 0 && info.nHeight > 0 &&
        static_cast<std::uint64_t>(info.nWidth) * static_cast<std::uint64_t>(info.nHeight) >
            job.nMaxPixels) {
        return Fail(import, KitFault::PixelLimit, info.nWidth, info.nHeight);
    }
    return 0;
}

// A host callback's answer: 0 goes on, KIT_IMPORT_STOP ends the import, an
// error number fails it (an allocation without a fault of the host's is the
// picture's room).
std::int32_t HostAnswer(KITIMPORT* import, std::int32_t answer) {
    if (answer == 0 || answer == KIT_IMPORT_STOP) {
        return answer;
    }
    if (answer == FLTERR_MEMORY && import->report.fault == KitFault::None) {
        return Fail(import, KitFault::PictureMemory, import->nWidth, import->nHeight);
    }
    // A host that noted a fault of its own keeps it; otherwise the report says that the host
    // refused. The error number is the host's answer in either case, not the fault's.
    if (import->report.fault == KitFault::None) {
        NoteFault(&import->report, KitFault::HostRefused);
    }
    import->report.nError = answer;
    return answer;
}

// Each step runs only while error is 0. KIT_IMPORT_STOP is not 0 either, so a host's wish to stop
// skips the remaining steps and comes back as the result.
std::int32_t RunJob(KITIMPORT* import, const KITIMPORTJOB& job) {
    std::int32_t error = KitImportBegin(import, job.pfnEntry, job.pSource);
    if (error == 0) {
        error = CheckDeclaredSize(import, job);
    }
    // A copy, so that pfnDescribed can choose another area once it knows the size, without a
    // change to the job.
    KITAREA area = job.area;
    if (error == 0 && job.pfnDescribed != nullptr) {
        error = HostAnswer(import, job.pfnDescribed(job.pContext, import, &area));
    }
    if (error == 0) {
        error = KitImportPlan(import, &area);
    }
    KITROWS rows;
    if (error == 0) {
        import->step = KitStep::Place;
        // Comes after the plan, when nWidth and nHeight are final, so that the host can make room
        // for exactly that picture. Unlike pfnDescribed, this callback is required.
        error = HostAnswer(import, job.pfnPlace(job.pContext, import, &rows));
    }
    if (error == 0) {
        error = KitImportRows(import, &rows);
    }
    return error;
}

} // namespace

// The end runs after a failure or a stop as well. The report stays in the import, so the host can
// still ask for the failure's text.
std::int32_t KitImport(KITIMPORT* import, const KITIMPORTJOB* job) {
    const std::int32_t error = RunJob(import, *job);
    KitImportEnd(import);
    return error;
}

// Reads none of the arrays that KitImportEnd frees, so it can be called after the end. A size of 0
// leaves no room even for the terminator, and nothing is written.
void KitImportFailureText(const KITIMPORT* import, char* text, std::size_t size) {
    if (size == 0) {
        return;
    }
    text[0] = '\0';
    if (import->report.fault != KitFault::None) {
        KitFaultText(&import->report, text, size);
        return;
    }
    // Without a fault of the kit's, the failure is the module's own.
    const std::int32_t error = import->report.nModuleError;
    const char* words = KitErrorMeaning(error, true);
    if (error == FLTERR_READ && import->step == KitStep::Describe) {
        // The description reads the header and the colour section only.
        words = kKitNotXpmOrDamagedHeader;
    } else if (error == FLTERR_READ && import->step == KitStep::Rows && import->bStarted) {
        // With 12 rows of 40 delivered, the text names row 13. With a rectangle the count would be
        // of rows cropped or scaled by the module, which says nothing about the place in the file,
        // so the general words stay.
        const tagRECT rect = import->clip.GetClipRect();
        if (rect.right <= rect.left || rect.bottom <= rect.top) {
            // Without a rectangle the module delivers every row of the image
            // at full width, in the file's order, each once, so the one after
            // those delivered is where it stopped: the file ended there when
            // the module had asked for more bytes than it holds.
            KitDamagedRowText(import->nRowsSeen + 1, import->nSourceHeight, import->bInputEnded,
                              text, size);
            return;
        }
    }
    // Cuts the words to the room there is and ends them with a null.
    std::snprintf(text, size, "%s", words);
}

// pfnEntry is null when KitImportBegin never ran, and then the module has nothing to end. It is
// set even when the source check failed, so the message goes out in that case too. A second call
// frees nothing twice, but sends the message again.
void KitImportEnd(KITIMPORT* import) {
    if (import->pfnEntry != nullptr) {
        import->pfnEntry(FLTMSG_ENDLOAD, &import->clip);
    }
    KitFree(import->anColumns);
    FreeRowSeen(import);
    import->anColumns = nullptr;
    import->pRows = nullptr;
}

} // namespace hostkit
