/*
 * Plays the host that the filter talks to while it is fuzzed, and holds the filter to the host's
 * rules. Send hands the clip to FilterEntry; the hooks installed by the FuzzHost constructor then
 * serve input, picture rows and output from the same FuzzHost, checking arguments first and
 * recording a broken rule through Violate. Row deliveries are checked in stages: ExpectRows before
 * the message, StartDelivery at the start call, then FuzzPutLines row by row. UseResample must
 * come before any resampling, because FuzzResample finds its host only through a global. ImportXpm
 * stands apart and reads text back through hostkit's own import.
 */
#include "fuzz_host.h"

#include "hostkit/kit_errors.h"
#include "hostkit/kit_import.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace xpmflt;

namespace {

// The resample function has no clip argument; one host runs at a time.
FuzzHost* g_resampleHost = nullptr;

// Works because the constructor stores the FuzzHost's own address as the clip's host data; the
// hooks that are given a clip all start here.
FuzzHost* HostOf(FLTCLIPDATA* clip) {
    return static_cast<FuzzHost*>(clip->GetHostData());
}

// Folds the bytes into a running checksum that depends on their order, wrapping modulo 2^32. It
// reads every byte up to count, so a buffer shorter than the filter claimed is touched here, where
// a sanitizer can notice it.
void Absorb(FuzzHost* host, const void* data, std::int64_t count) {
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t sum = host->nChecksum;
    for (std::int64_t i = 0; i < count; ++i) {
        sum = sum * 31 + bytes[i];
    }
    host->nChecksum = sum;
}

// k × 100 / n rounded to the nearest integer, halves up: the progress of a
// row call.
std::int32_t ProgressOf(std::int64_t k, std::int64_t n) {
    // Adding n before dividing by 2n does the rounding: k = 1, n = 8 gives 208 / 16 = 13 for 12.5,
    // and k = 1, n = 3 gives 203 / 6 = 33. n must not be zero; FuzzPutLines rejects k >= nRows
    // before it calls this.
    return static_cast<std::int32_t>((k * 200 + n) / (2 * n));
}

// Appends the filter's bytes to host->output. A length of 0 is allowed, even with a null pointer,
// and still counts as a call that Refuse can pick.
std::int32_t FLTAPI FuzzWrite(FLTCLIPDATA* clip, const void* bytes, std::int32_t length,
                              std::int32_t reserved) {
    FuzzHost* host = HostOf(clip);
    if (reserved != 0 || length < 0 || (length > 0 && bytes == nullptr)) {
        host->Violate("pfnWrite: bad arguments");
        return 0;
    }
    if (host->Refused(FuzzHook::Write)) {
        return 0;
    }
    host->output.append(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return 1;
}

// Serves one row of the picture being exported: clip 1 reads the image, any other clip number the
// mask. Argument errors return before Refused, so they do not use up the count of calls.
std::int32_t FLTAPI FuzzGetLines(void* rowBuffer, std::int32_t reserved, std::int32_t row,
                                 std::int32_t width, std::int32_t rowCount, FLTCLIPDATA* clip) {
    FuzzHost* host = HostOf(clip);
    const FuzzPicture& picture = clip->GetClipNo() == 1 ? host->image : host->mask;
    if (reserved != 0 || rowCount != 1 || rowBuffer == nullptr || width != clip->GetWidth() ||
        clip->GetBitsPerPixel() != picture.nBitsPerPixel) {
        host->Violate("pfnGetLines: bad arguments");
        return 0;
    }
    if (row < 0 || row >= clip->GetHeight()) {
        host->Violate("pfnGetLines: row outside the picture");
        return 0;
    }
    if (host->Refused(FuzzHook::GetLines)) {
        return 0;
    }
    // The clip's size is the one the host reports, which need not be the
    // picture's: the host then delivers what it has.
    const std::int32_t height = static_cast<std::int32_t>(picture.rows.size());
    // Success with the row buffer left as the filter passed it: the clip reports more rows than
    // the picture holds.
    if (row >= height) {
        return 1;
    }
    // Row 0 is the last entry of rows: with 5 entries, row 0 reads index 4 and row 4 reads index
    // 0.
    const std::vector<std::uint8_t>& source =
        picture.rows[static_cast<std::size_t>(height - 1 - row)];
    // The copy is limited to the shorter of the requested width and the stored row, so neither
    // buffer is overrun when the two sizes disagree. The rest of rowBuffer stays as it was.
    const std::int64_t bytes = width > 0 ? RowBytesOf(picture.nBitsPerPixel, width) : 0;
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::int64_t>(bytes, static_cast<std::int64_t>(source.size())));
    if (count > 0) {
        std::memcpy(rowBuffer, source.data(), count);
    }
    return 1;
}

// Origin 0 counts from the start of the input, 1 from the current position. Success returns the
// new position; a failure returns -1 and leaves the position alone.
std::int32_t FLTAPI FuzzSeek(FLTCLIPDATA* clip, std::int32_t offset, std::int32_t origin) {
    FuzzHost* host = HostOf(clip);
    if (origin != 0 && origin != 1) {
        host->Violate("pfnSeek: bad origin");
        return -1;
    }
    if (host->Refused(FuzzHook::Seek)) {
        return -1;
    }
    // Summed in 64 bits so that a large offset cannot overflow before the range check. A target
    // past the end of the input is accepted; FuzzRead then finds nothing to deliver.
    const std::int64_t target = (origin == 1 ? host->nPosition : 0) + std::int64_t{offset};
    if (target < 0 || target > INT32_MAX) {
        return -1;
    }
    host->nPosition = static_cast<std::int32_t>(target);
    return host->nPosition;
}

std::int32_t FLTAPI FuzzRead(FLTCLIPDATA* clip, void* buffer, std::int32_t size) {
    FuzzHost* host = HostOf(clip);
    if (size <= 0 || buffer == nullptr) {
        host->Violate("pfnRead: bad arguments");
        return 0;
    }
    if (host->Refused(FuzzHook::Read)) {
        return 0;
    }
    // Negative when a seek went past the end, which the max with 0 turns into an empty read. With
    // 10 bytes of input at position 8, a request for 4 yields 2, and the next one yields 0.
    std::int64_t available = static_cast<std::int64_t>(host->nInputSize) - host->nPosition;
    std::int64_t count = std::max<std::int64_t>(0, std::min<std::int64_t>(available, size));
    // A positive nMaxRead forces short reads in the middle of the input, so the filter cannot take
    // a short count for the end of the data.
    if (host->nMaxRead > 0) {
        count = std::min<std::int64_t>(count, host->nMaxRead);
    }
    // The whole buffer is the host's to fill: a buffer shorter than `size`
    // shows up here.
    std::memset(buffer, 0xA5, static_cast<std::size_t>(size));
    if (count > 0) {
        std::memcpy(buffer, host->pInput + host->nPosition, static_cast<std::size_t>(count));
    }
    host->nPosition += static_cast<std::int32_t>(count);
    return static_cast<std::int32_t>(count);
}

// Checks the values in a delivered row. Only 8-bit rows have a rule here: clip 2 is a mask of 0
// and 255, any other clip holds palette indices. The first bad byte ends the scan, since Violate
// keeps only the first message anyway.
void CheckRowBytes(FuzzHost* host, const std::uint8_t* bytes, std::int32_t count) {
    FLTCLIPDATA& clip = host->clip;
    if (clip.GetBitsPerPixel() != 8) {
        return;
    }
    if (clip.GetClipNo() == 2) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (bytes[i] != 0 && bytes[i] != 255) {
                host->Violate("pfnPutLines: a mask byte other than 0 and 255");
                return;
            }
        }
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (bytes[i] >= clip.GetClrUsed()) {
            host->Violate("pfnPutLines: an index outside the palette");
            return;
        }
    }
}

// The start call fixes what the rows must look like: the clip is described
// by then.
void StartDelivery(FuzzHost* host) {
    FLTCLIPDATA& clip = host->clip;
    RowExpectation& expect = host->expect;
    const tagRECT rect = clip.GetClipRect();
    // The rectangle's right and bottom edges are inclusive: left 2 and right 5 make 4 columns. The
    // 64-bit type keeps extreme edges from overflowing.
    const std::int64_t rectWidth = std::int64_t{rect.right} - rect.left + 1;
    const std::int64_t rectHeight = std::int64_t{rect.bottom} - rect.top + 1;
    expect.nDelivered = 0;
    expect.bStarted = true;
    // A resampled delivery has the rectangle's size without having to lie inside the image. The -1
    // tested next is overwritten below, so ExpectRows has to set it again before another cropped
    // delivery.
    if (expect.bResampled) {
        expect.nWidth = static_cast<std::int32_t>(rectWidth);
        expect.nRows = static_cast<std::int32_t>(rectHeight);
    } else if (expect.nWidth < 0) {
        // Cropped: only a rectangle inside the image is delivered.
        if (rect.left < 0 || rect.top < 0 || rect.right >= clip.GetWidth() ||
            rect.bottom >= clip.GetHeight()) {
            host->Violate("pfnPutLines: rows announced for a rectangle outside the image");
        }
        expect.nWidth = static_cast<std::int32_t>(rectWidth);
        expect.nRows = static_cast<std::int32_t>(rectHeight);
    } else {
        expect.nWidth = clip.GetWidth();
        expect.nRows = clip.GetHeight();
    }
}

// Receives both the start call, recognised by data being the clip itself, and the row calls. There
// is no clip argument, so the host comes from fm, which the constructor set to the FuzzHost.
std::int32_t FLTAPI FuzzPutLines(void* data, std::int32_t row, std::int32_t reserved,
                                 std::int32_t rowCount, std::int32_t width, std::int32_t byteCount,
                                 std::int32_t percent, void* fm) {
    FuzzHost* host = static_cast<FuzzHost*>(fm);
    if (host == nullptr || fm != host->clip.GetFMInternal()) {
        // Nothing to report the violation to.
        __builtin_trap();
    }
    if (data == &host->clip) {
        if (row != 0 || reserved != 0 || rowCount != 0 || width != 0 || byteCount != 0 ||
            percent != 0) {
            host->Violate("pfnPutLines: bad start call");
        }
        StartDelivery(host);
        return host->Refused(FuzzHook::PutLines) ? 0 : 1;
    }
    RowExpectation& expect = host->expect;
    // Counted before any check, so a rejected row still moves the expected row number and progress
    // on by one.
    const std::int32_t k = expect.nDelivered++;
    if (data == nullptr || reserved != 0 || rowCount != 1) {
        host->Violate("pfnPutLines: bad row call");
        return 0;
    }
    if (k >= expect.nRows) {
        host->Violate("pfnPutLines: more rows than the delivery has");
        return 0;
    }
    // The size has to be confirmed before Absorb and CheckRowBytes, which read byteCount bytes
    // from the filter's buffer.
    if (width != expect.nWidth || byteCount != RowBytesOf(host->clip.GetBitsPerPixel(), width)) {
        host->Violate("pfnPutLines: row of the wrong size");
        return 0;
    }
    // Rows arrive from the highest number down, and progress counts the rows already delivered: 4
    // rows come as 3, 2, 1, 0 with 0, 25, 50, 75, never 100.
    if (row != expect.nRows - 1 - k || percent != ProgressOf(k, expect.nRows)) {
        host->Violate("pfnPutLines: wrong row number or progress");
        return 0;
    }
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    Absorb(host, bytes, byteCount);
    CheckRowBytes(host, bytes, byteCount);
    return host->Refused(FuzzHook::PutLines) ? 0 : 1;
}

// Fills the table that maps each destination row to a source row, nearest first, then bends it as
// rowTableMode says. The modes let the filter meet tables that are reversed, partly out of range
// or not written at all.
void FillRowTable(FuzzHost* host, const std::int32_t* source, std::int32_t* destination,
                  std::int32_t sourceCount, std::int32_t destinationCount) {
    for (std::int32_t d = 0; d < destinationCount; ++d) {
        const std::int64_t from = std::int64_t{d} * sourceCount / destinationCount;
        std::int64_t value = sourceCount > 0 ? source[from] : 0;
        switch (host->rowTableMode) {
        case RowTableMode::Scrambled: {
            // Offsets far out of range now and then, small ones mostly.
            const std::int8_t offset = host->rowTableOffsets.SignedByte();
            // An odd offset is multiplied by 2^24. Odd signed bytes reach at most 127 in size, and
            // 127 × 2^24 = 2130706432 still fits in 32 bits; an even offset is added as it is.
            value += (offset & 1) != 0 ? std::int64_t{offset} * (1 << 24) : offset;
            break;
        }
        case RowTableMode::Untouched:
            // Continues the for loop, so the write below is skipped and the entry keeps whatever
            // the filter had put there.
            continue;
        case RowTableMode::Reversed:
            value = sourceCount - 1 - value;
            break;
        case RowTableMode::Nearest:
            break;
        }
        const std::int32_t entry = static_cast<std::int32_t>(value);
        std::memcpy(destination + d, &entry, sizeof entry);
    }
}

// Serves two kinds of call, told apart by bits: 32 means a table of row numbers sized by the
// heights, 8 or 24 a row of pixels sized by the widths. Both counts must match the clip and its
// rectangle before either buffer is touched.
void FLTAPI FuzzResample(std::uint8_t* source, std::uint8_t* destination, std::int32_t sourceCount,
                         std::int32_t destinationCount, std::int16_t bits) {
    FuzzHost* host = g_resampleHost;
    FLTCLIPDATA& clip = host->clip;
    const tagRECT rect = clip.GetClipRect();
    const std::int64_t rectWidth = std::int64_t{rect.right} - rect.left + 1;
    const std::int64_t rectHeight = std::int64_t{rect.bottom} - rect.top + 1;
    if (source == nullptr || destination == nullptr) {
        host->Violate("resample: null buffer");
        return;
    }
    if (bits == 32) {
        if (sourceCount != clip.GetHeight() || destinationCount != rectHeight) {
            host->Violate("resample: row table of the wrong size");
            return;
        }
    } else if (bits != clip.GetBitsPerPixel() || (bits != 8 && bits != 24) ||
               sourceCount != clip.GetWidth() || destinationCount != rectWidth) {
        host->Violate("resample: pixel row of the wrong size");
        return;
    }
    const std::size_t elementBytes = static_cast<std::size_t>(bits / 8);
    Absorb(host, source, std::int64_t{sourceCount} * bits / 8);
    if (bits == 32) {
        std::int32_t* table = reinterpret_cast<std::int32_t*>(destination);
        const std::int32_t* rows = reinterpret_cast<const std::int32_t*>(source);
        FillRowTable(host, rows, table, sourceCount, destinationCount);
        return;
    }
    if (sourceCount <= 0) {
        std::memset(destination, 0, static_cast<std::size_t>(destinationCount) * elementBytes);
        return;
    }
    // Nearest source pixel, rounded down: 3 pixels stretched to 6 take sources 0, 0, 1, 1, 2, 2.
    // The index stays below sourceCount because i stays below destinationCount.
    for (std::int32_t i = 0; i < destinationCount; ++i) {
        const std::int64_t from = std::int64_t{i} * sourceCount / destinationCount;
        std::memcpy(destination + static_cast<std::size_t>(i) * elementBytes,
                    source + static_cast<std::size_t>(from) * elementBytes, elementBytes);
    }
}

} // namespace

// Exhausted input yields zeros instead of failing, so a caller can go on drawing choices from an
// input of any length.
std::uint8_t FuzzBytes::Byte() {
    if (nSize == 0) {
        return 0;
    }
    --nSize;
    return *pData++;
}

// Low byte first: 0x34 then 0x12 gives 0x1234. Reading the low byte in its own statement fixes the
// order of the two reads.
std::uint16_t FuzzBytes::Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
}

// The clip holds this address twice, for HostOf and for FuzzPutLines, so the object must stay
// where it was built while the clip is in use.
FuzzHost::FuzzHost() {
    clip.SetHostData(this);
    clip.SetFMInternal(this);
    *clip.GetHookSet() = tag_HOOKSET{FuzzWrite, FuzzGetLines, FuzzSeek, FuzzRead, FuzzPutLines};
}

// The global is cleared only if it still names this host, since a later UseResample may have given
// it to another.
FuzzHost::~FuzzHost() {
    if (g_resampleHost == this) {
        g_resampleHost = nullptr;
    }
    // An export's palette is the host's own.
    if (clip.GetRGBPalette() == image.palette.data() ||
        clip.GetRGBPalette() == mask.palette.data()) {
        clip.SetRGBPalette(nullptr);
    }
}

// Passes one message to the filter and checks its answer: 1, or 0 together with an error number
// that hostkit knows. Anything else is a violation, but the result is returned either way.
std::int32_t FuzzHost::Send(std::int32_t message) {
    // XPMFLT_FUZZ_TRACE set: every message and its result go to stderr, to
    // follow a finding.
    static const bool trace = std::getenv("XPMFLT_FUZZ_TRACE") != nullptr;
    // Taken before the call, so that the trace shows the clip number the message was sent with
    // even if the filter changes it.
    const std::int32_t clipNo = clip.GetClipNo();
    const std::int32_t result = FilterEntry(message, &clip);
    if (trace) {
        std::fprintf(stderr, "message %d, clip %d: result %d, error %d\n", message, clipNo, result,
                     clip.GetErrorNo());
    }
    if (result != 1 && !(result == 0 && hostkit::KitIsErrorNumber(clip.GetErrorNo()))) {
        Violate("FilterEntry: neither success nor a host error number");
    }
    return result;
}

// Must run before each message that delivers rows, with the rectangle and settings already in
// place, because it also resets the row count.
void FuzzHost::ExpectRows() {
    // The reader that the filter picks, decided as the message arrives:
    // nWidth -1 marks the cropped reader until the start call sizes it.
    const tagRECT rect = clip.GetClipRect();
    // A rectangle whose edges coincide counts as empty, and an empty one is expected to deliver
    // the whole image, whatever the resample settings say.
    const bool empty = rect.right <= rect.left || rect.bottom <= rect.top;
    const bool whole = rect.left == 0 && rect.top == 0 &&
                       std::int64_t{rect.right} == std::int64_t{clip.GetWidth()} - 1 &&
                       std::int64_t{rect.bottom} == std::int64_t{clip.GetHeight()} - 1;
    expect = RowExpectation{};
    expect.bResampled =
        !empty && (clip.GetAppSettings() & (FLTAPP_RESAMPLE | FLTAPP_KEEPCLIPNO)) != 0;
    expect.nWidth = !empty && !expect.bResampled && !whole ? -1 : 0;
}

void FuzzHost::UseResample() {
    g_resampleHost = this;
    clip.SetResampleFn(FuzzResample);
}

// Arranges for the n-th call of one hook to fail, counting from 1. For PutLines the start call
// counts too, so n = 2 is the first row of the first delivery.
void FuzzHost::Refuse(FuzzHook hook, int n, std::int32_t presetError) {
    m_refuseHook = hook;
    m_refuseAt = n;
    m_presetError = presetError;
}

// Keeps the first violation, as later ones may only follow from it. The pointer is stored, not the
// text, so rule must outlive the host; the callers here pass literals.
void FuzzHost::Violate(const char* rule) {
    if (m_violation == nullptr) {
        m_violation = rule;
    }
}

// Every hook asks this once its arguments have passed. The count must match exactly, so one call
// is refused and later ones succeed again, which shows whether the filter carries on after a
// failure.
bool FuzzHost::Refused(FuzzHook hook) {
    const int count = ++m_calls[static_cast<int>(hook)];
    if (hook != m_refuseHook || count != m_refuseAt) {
        return false;
    }
    // With a preset of 0 the clip's error number is left alone, and the filter has to supply one
    // itself to satisfy Send.
    if (m_presetError != 0) {
        clip.SetErrorNo(m_presetError);
    }
    m_refused = true;
    return true;
}

// Rounds up to whole bytes and adds no padding to a wider boundary: 9 pixels of 1 bit take 2
// bytes, 5 pixels of 24 bits take 15.
std::int64_t RowBytesOf(std::int32_t bits, std::int32_t pixels) {
    return (std::int64_t{bits} * pixels + 7) / 8;
}

// Fills picture and sets *why to null on success; on failure picture is left untouched and *why
// names the reason.
bool ImportXpm(const std::string& text, ImportedPicture* picture, const char** why) {
    // A well-behaved host: the kit's own import into RGBA rows.
    hostkit::KITSOURCE source;
    hostkit::SourceFromMemory(&source, text.data(), text.size());
    std::vector<std::uint8_t> rgba;
    hostkit::KITIMPORTJOB job;
    job.pfnEntry = FilterEntry;
    job.pSource = &source;
    // The lambda captures nothing, so it can serve as a plain function pointer; the pixel vector
    // reaches it through pContext. It is sized here because the dimensions are known only once the
    // import is under way.
    job.pfnPlace = [](void* context, hostkit::KITIMPORT* import,
                      hostkit::KITROWS* rows) -> std::int32_t {
        std::vector<std::uint8_t>& pixels = *static_cast<std::vector<std::uint8_t>*>(context);
        pixels.resize(static_cast<std::size_t>(import->nWidth) * import->nHeight * 4);
        rows->pPixels = pixels.data();
        rows->nStride = static_cast<std::size_t>(import->nWidth) * 4;
        return 0;
    };
    job.pContext = &rgba;
    hostkit::KITIMPORT import;
    std::int32_t error = hostkit::KitImport(&import, &job);
    if (error != 0 && import.report.fault == hostkit::KitFault::NoPixels) {
        // The module writes an image without pixels, and reads it back so:
        // the kit only refuses to deliver it.
        error = 0;
        import.nWidth = import.info.nWidth;
        import.nHeight = import.info.nHeight;
    }
    if (error != 0) {
        *why = import.report.fault != hostkit::KitFault::None
                   ? "the module broke the host contract importing the exported text"
                   : "the import of the exported text failed";
        return false;
    }
    picture->nWidth = import.nWidth;
    picture->nHeight = import.nHeight;
    picture->bHasMask = import.info.nClips == 2;
    picture->colors.clear();
    picture->transparent.clear();
    // Four bytes per pixel. Only an alpha of exactly 0 counts as transparent, and the colour bytes
    // are stored even then.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        picture->colors.push_back(std::uint32_t{rgba[i]} << 16 | std::uint32_t{rgba[i + 1]} << 8 |
                                  rgba[i + 2]);
        picture->transparent.push_back(rgba[i + 3] == 0 ? 1 : 0);
    }
    *why = nullptr;
    return true;
}
