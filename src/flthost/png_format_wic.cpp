// PNG files through the Windows Imaging Component. The pictures read and
// written are the same as with libpng on other systems: a palette PNG keeps
// its indices and palette, a 1-bit grey PNG is black and white, everything
// else is RGB, or RGBA when it carries transparency; 16-bit samples are
// scaled to 8 bits with rounding. A PNG is read from an open file in place
// or from bytes held in memory, and written a row at a time as the rows
// come. Only ole32.dll is linked: the component is created through COM.
#include "flthost/image_files.h"

#include <windows.h>

#include <io.h>
#include <wincodec.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// An interface pointer, released when it goes.
template <typename T> struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p != nullptr) {
            p->Release();
        }
    }
    T* operator->() const { return p; }
};

// COM on the calling thread for as long as the object lives. A thread that
// already entered a single-threaded apartment keeps it, which serves as well.
struct ComApartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComApartment() = default;
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
    }
    bool Usable() const { return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE; }
};

// An IStream over an open C file, from its current position on: offset 0 of
// the stream is where the file stood. The codec reads or writes through it
// as it goes, so a picture is never held twice as file bytes. Its owner
// keeps it until every codec that holds it is released, so the reference
// count only answers the protocol. Asking for the current position never
// moves the file, so a pipe serves for writing.
class FileStream final : public IStream {
  public:
    explicit FileStream(std::FILE* file) : m_file(file) {
        const __int64 start = _ftelli64(file);
        m_start = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) ||
            IsEqualIID(iid, IID_IStream)) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* done) override {
        const std::size_t got = std::fread(buffer, 1, size, m_file);
        m_position += got;
        if (done != nullptr) {
            *done = static_cast<ULONG>(got);
        }
        if (got < size && std::ferror(m_file) != 0) {
            return STG_E_READFAULT;
        }
        return got == size ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* done) override {
        const std::size_t put = std::fwrite(buffer, 1, size, m_file);
        m_position += put;
        if (done != nullptr) {
            *done = static_cast<ULONG>(put);
        }
        return put == size ? S_OK : STG_E_WRITEFAULT;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* position) override {
        if (origin != STREAM_SEEK_CUR || move.QuadPart != 0) {
            __int64 offset = move.QuadPart;
            int whence = SEEK_CUR;
            if (origin == STREAM_SEEK_SET) {
                if (offset < 0) {
                    return STG_E_INVALIDFUNCTION;
                }
                offset += static_cast<__int64>(m_start);
                whence = SEEK_SET;
            } else if (origin == STREAM_SEEK_END) {
                whence = SEEK_END;
            } else if (origin != STREAM_SEEK_CUR) {
                return STG_E_INVALIDFUNCTION;
            }
            if (_fseeki64(m_file, offset, whence) != 0) {
                return STG_E_SEEKERROR;
            }
            const __int64 now = _ftelli64(m_file);
            if (now < static_cast<__int64>(m_start)) {
                return STG_E_SEEKERROR;
            }
            m_position = static_cast<std::uint64_t>(now) - m_start;
        }
        if (position != nullptr) {
            position->QuadPart = m_position;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD /*flags*/) override {
        if (stat == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        const __int64 length = _filelengthi64(_fileno(m_file));
        stat->cbSize.QuadPart = length > static_cast<__int64>(m_start)
                                    ? static_cast<std::uint64_t>(length) - m_start
                                    : m_position;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD /*flags*/) override {
        // The output file is flushed and committed by its owner.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER /*size*/) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* /*to*/, ULARGE_INTEGER /*size*/,
                                     ULARGE_INTEGER* /*read*/,
                                     ULARGE_INTEGER* /*written*/) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Revert() override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER /*offset*/, ULARGE_INTEGER /*size*/,
                                         DWORD /*type*/) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER /*offset*/, ULARGE_INTEGER /*size*/,
                                           DWORD /*type*/) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
        if (clone != nullptr) {
            *clone = nullptr;
        }
        return STG_E_INVALIDFUNCTION;
    }

  private:
    std::FILE* m_file;
    std::uint64_t m_start = 0;    // where the stream begins in the file
    std::uint64_t m_position = 0; // from m_start
    ULONG m_references = 1;
};

// The imaging component's own failures, which the system's message table
// does not hold.
struct CodecError {
    HRESULT result;
    const char* text;
};
const CodecError kCodecErrors[] = {
    {WINCODEC_ERR_UNKNOWNIMAGEFORMAT, "not an image the codec reads"},
    {WINCODEC_ERR_BADHEADER, "bad header"},
    {WINCODEC_ERR_BADIMAGE, "bad image data"},
    {WINCODEC_ERR_BADSTREAMDATA, "bad stream data"},
    {WINCODEC_ERR_FRAMEMISSING, "no image in the file"},
    {WINCODEC_ERR_STREAMREAD, "read error"},
    {WINCODEC_ERR_STREAMWRITE, "write error"},
    {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "image size out of range"},
    {WINCODEC_ERR_VALUEOUTOFRANGE, "value out of range"},
    {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "unsupported pixel format"},
    {WINCODEC_ERR_COMPONENTNOTFOUND, "no PNG codec installed"},
};

// The text for a failure: the codec's, the system's, or its number.
std::string ErrorText(HRESULT result) {
    for (const CodecError& error : kCodecErrors) {
        if (error.result == result) {
            char text[96];
            std::snprintf(text, sizeof text, "%s (0x%08lx)", error.text,
                          static_cast<unsigned long>(result));
            return text;
        }
    }
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0 && text != nullptr) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                             nullptr, nullptr);
        if (size > 0) {
            message.resize(static_cast<std::size_t>(size));
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &message[0], size,
                                nullptr, nullptr);
        }
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    if (message.empty()) {
        char number[32];
        std::snprintf(number, sizeof number, "error 0x%08lx", static_cast<unsigned long>(result));
        message = number;
    }
    return message;
}

bool CreateFactory(ComRef<IWICImagingFactory>& factory, std::string& reason) {
    const HRESULT result =
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, reinterpret_cast<void**>(&factory.p));
    if (FAILED(result)) {
        reason = "the Windows Imaging Component is not available: " + ErrorText(result);
        return false;
    }
    return true;
}

bool ResizeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size) {
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The header values that decide the picture's size and form, and whether it
// is interlaced, from the IHDR chunk that every PNG starts with: signature (8),
// length (4), "IHDR" (4), width, height (4 each), then bit depth, colour
// type, compression, filter and interlace method. The input is left where it
// was; `left` is the number of bytes after the header chunk.
bool ReadPngHeader(InputSource& input, std::uint32_t& width, std::uint32_t& height, int& bitDepth,
                   int& colorType, bool& interlaced, std::uint64_t& left) {
    const std::int64_t start = InputPosition(input);
    const std::int64_t size = InputSize(input);
    unsigned char header[29];
    const bool read = start >= 0 && ReadInputBytes(input, header, sizeof header) == sizeof header;
    if (start < 0 || !SeekInput(input, start) || !read ||
        std::memcmp(header + 12, "IHDR", 4) != 0) {
        return false;
    }
    width = (static_cast<std::uint32_t>(header[16]) << 24) |
            (static_cast<std::uint32_t>(header[17]) << 16) |
            (static_cast<std::uint32_t>(header[18]) << 8) | header[19];
    height = (static_cast<std::uint32_t>(header[20]) << 24) |
             (static_cast<std::uint32_t>(header[21]) << 16) |
             (static_cast<std::uint32_t>(header[22]) << 8) | header[23];
    bitDepth = header[24];
    colorType = header[25];
    interlaced = header[28] == 1;
    // The rows come after the signature and the IHDR chunk: its length,
    // type, 13 bytes of values and check sum.
    const std::int64_t rows = start + 8 + 25;
    left = size > rows ? static_cast<std::uint64_t>(size - rows) : 0;
    return true;
}

constexpr int kPngPalette = 3;
constexpr int kPngGrey = 0;
constexpr int kPngAlphaBit = 4;

// libpng's rounding of a 16-bit sample to 8 bits, so that both builds read
// 16-bit files to the same pixels.
std::uint8_t Scale16(std::uint16_t value) {
    return static_cast<std::uint8_t>((value * 255u + 32895u) >> 16);
}

// One decoded row in the codec's format to the picture's RGB or RGBA.
enum class SourceLayout { Bgr24, Bgra32, Rgb48, Rgba64, Grey8, Grey16 };

void ConvertRow(SourceLayout layout, const std::uint8_t* in, std::int32_t width, bool alpha,
                std::uint8_t* out) {
    const std::size_t step = alpha ? 4 : 3;
    for (std::int32_t x = 0; x < width; ++x, out += step) {
        std::uint8_t red = 0, green = 0, blue = 0, opacity = 255;
        switch (layout) {
        case SourceLayout::Bgr24:
            blue = in[0], green = in[1], red = in[2];
            in += 3;
            break;
        case SourceLayout::Bgra32:
            blue = in[0], green = in[1], red = in[2], opacity = in[3];
            in += 4;
            break;
        case SourceLayout::Rgb48:
        case SourceLayout::Rgba64: {
            // Little-endian 16-bit samples, red first.
            std::uint16_t samples[4] = {0, 0, 0, 0xffff};
            const int count = layout == SourceLayout::Rgb48 ? 3 : 4;
            for (int i = 0; i < count; ++i) {
                samples[i] = static_cast<std::uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
            }
            in += 2 * count;
            red = Scale16(samples[0]), green = Scale16(samples[1]), blue = Scale16(samples[2]);
            opacity = Scale16(samples[3]);
            break;
        }
        case SourceLayout::Grey8:
            red = green = blue = in[0];
            in += 1;
            break;
        case SourceLayout::Grey16:
            red = green = blue = Scale16(static_cast<std::uint16_t>(in[0] | in[1] << 8));
            in += 2;
            break;
        }
        out[0] = red, out[1] = green, out[2] = blue;
        if (alpha) {
            out[3] = opacity;
        }
    }
}

std::string DamagedReason(HRESULT result) {
    return "damaged PNG: " + ErrorText(result);
}

// The palette of an indexed frame, at most 256 colours as ARGB.
bool FramePalette(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                  std::vector<WICColor>& colours, std::string& reason) {
    ComRef<IWICPalette> palette;
    HRESULT result = factory->CreatePalette(&palette.p);
    if (SUCCEEDED(result)) {
        result = frame->CopyPalette(palette.p);
    }
    UINT count = 0;
    if (SUCCEEDED(result)) {
        result = palette->GetColorCount(&count);
    }
    if (SUCCEEDED(result)) {
        colours.assign(count < 256 ? count : 256, 0);
        UINT got = 0;
        result = colours.empty()
                     ? S_OK
                     : palette->GetColors(static_cast<UINT>(colours.size()), colours.data(), &got);
        colours.resize(got < colours.size() ? got : colours.size());
    }
    if (FAILED(result)) {
        reason = DamagedReason(result);
        return false;
    }
    return true;
}

// Reads the indices of an indexed frame (1, 2, 4 or 8 bits a pixel, the
// leftmost pixel in the high bits) into the picture, one byte each.
bool ReadIndexRows(IWICBitmapFrameDecode* frame, unsigned bits, Picture& picture,
                   std::string& reason) {
    const UINT width = static_cast<UINT>(picture.width);
    const UINT stride = (width / 8) * bits + ((width % 8) * bits + 7) / 8;
    std::vector<std::uint8_t> packed;
    if (!ResizeBuffer(packed, stride)) {
        reason = "the image is too large for memory";
        return false;
    }
    const unsigned mask = (1u << bits) - 1;
    const unsigned perByte = 8 / bits;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const WICRect row = {0, y, picture.width, 1};
        const HRESULT result = frame->CopyPixels(&row, stride, stride, packed.data());
        if (FAILED(result)) {
            reason = DamagedReason(result);
            return false;
        }
        std::uint8_t* out = PictureRow(picture, y);
        for (UINT x = 0; x < width; ++x) {
            const unsigned shift = 8 - bits * (x % perByte + 1);
            out[x] = static_cast<std::uint8_t>((packed[x / perByte] >> shift) & mask);
        }
    }
    return true;
}

// Reads an RGB or RGBA picture from the frame: the codec's common layouts
// directly, any other through the codec's converter to BGRA.
bool ReadDirectRows(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                    const WICPixelFormatGUID& format, Picture& picture, std::string& reason) {
    struct Known {
        const GUID* format;
        SourceLayout layout;
        unsigned bytes;
    };
    static const Known kKnown[] = {
        {&GUID_WICPixelFormat24bppBGR, SourceLayout::Bgr24, 3},
        {&GUID_WICPixelFormat32bppBGRA, SourceLayout::Bgra32, 4},
        {&GUID_WICPixelFormat48bppRGB, SourceLayout::Rgb48, 6},
        {&GUID_WICPixelFormat64bppRGBA, SourceLayout::Rgba64, 8},
        {&GUID_WICPixelFormat8bppGray, SourceLayout::Grey8, 1},
        {&GUID_WICPixelFormat16bppGray, SourceLayout::Grey16, 2},
    };
    IWICBitmapSource* source = frame;
    SourceLayout layout = SourceLayout::Bgra32;
    unsigned bytes = 4;
    bool known = false;
    for (const Known& entry : kKnown) {
        if (IsEqualGUID(*entry.format, format)) {
            layout = entry.layout;
            bytes = entry.bytes;
            known = true;
        }
    }
    ComRef<IWICFormatConverter> converter;
    if (!known) {
        HRESULT result = factory->CreateFormatConverter(&converter.p);
        if (SUCCEEDED(result)) {
            result =
                converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                      nullptr, 0.0, WICBitmapPaletteTypeCustom);
        }
        if (FAILED(result)) {
            reason = "unsupported PNG layout: " + ErrorText(result);
            return false;
        }
        source = converter.p;
    }
    // The picture's width fits in an int32; eight bytes a pixel fit in a UINT
    // only below 2^29 pixels.
    if (static_cast<std::uint64_t>(picture.width) * bytes > UINT_MAX) {
        reason = "the image is too large";
        return false;
    }
    const UINT stride = static_cast<UINT>(picture.width) * bytes;
    std::vector<std::uint8_t> row;
    if (!ResizeBuffer(row, stride)) {
        reason = "the image is too large for memory";
        return false;
    }
    const bool alpha = picture.form == PixelForm::Rgba;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const WICRect rect = {0, y, picture.width, 1};
        const HRESULT result = source->CopyPixels(&rect, stride, stride, row.data());
        if (FAILED(result)) {
            reason = DamagedReason(result);
            return false;
        }
        ConvertRow(layout, row.data(), picture.width, alpha, PictureRow(picture, y));
    }
    return true;
}

bool HasAlphaFormat(const WICPixelFormatGUID& format) {
    return IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) ||
           IsEqualGUID(format, GUID_WICPixelFormat32bppRGBA) ||
           IsEqualGUID(format, GUID_WICPixelFormat64bppRGBA) ||
           IsEqualGUID(format, GUID_WICPixelFormat32bppPBGRA) ||
           IsEqualGUID(format, GUID_WICPixelFormat64bppPRGBA);
}

// Bits a pixel of an indexed format, or 0 for any other.
unsigned IndexBits(const WICPixelFormatGUID& format) {
    if (IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed)) {
        return 1;
    }
    if (IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed)) {
        return 2;
    }
    if (IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed)) {
        return 4;
    }
    if (IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) {
        return 8;
    }
    return 0;
}

// The picture's form, palette and transparency, from the PNG's colour type
// and bit depth and what the codec makes of them: the choices that libpng's
// reader makes on other systems.
bool ChooseForm(int colorType, int bitDepth, const WICPixelFormatGUID& format,
                const std::vector<WICColor>& colours, Picture& picture, PixelForm& form,
                std::string& reason) {
    picture.palette.clear();
    picture.hasAlpha = false;
    picture.bilevel = false;
    const unsigned indexBits = IndexBits(format);
    if (colorType == kPngPalette) {
        // A palette image keeps its indices and its palette, alpha included.
        if (indexBits == 0) {
            reason = "unexpected PNG layout";
            return false;
        }
        form = PixelForm::Indexed;
        for (WICColor colour : colours) {
            const PaletteEntry entry = {
                static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 24)};
            picture.palette.push_back(entry);
            picture.hasAlpha = picture.hasAlpha || entry.byAlpha != 255;
        }
    } else if (colorType == kPngGrey && bitDepth == 1) {
        // Black and white: a two-entry palette, index 1 white, as the pixel
        // bits are. The codec gives a transparent level as a palette entry.
        if (indexBits != 1 && !IsEqualGUID(format, GUID_WICPixelFormatBlackWhite)) {
            reason = "unexpected PNG layout";
            return false;
        }
        form = PixelForm::Indexed;
        picture.bilevel = true;
        picture.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
        for (WICColor colour : colours) {
            const std::uint8_t alpha = static_cast<std::uint8_t>(colour >> 24);
            if (alpha != 255) {
                picture.palette[(colour & 0xff) >= 0x80 ? 1 : 0].byAlpha = 0;
                picture.hasAlpha = true;
            }
        }
    } else {
        // A transparent colour or grey level comes as alpha in the codec's
        // format or palette.
        bool alpha = (colorType & kPngAlphaBit) != 0 || HasAlphaFormat(format);
        for (WICColor colour : colours) {
            alpha = alpha || (colour >> 24) != 255;
        }
        picture.hasAlpha = alpha;
        form = alpha ? PixelForm::Rgba : PixelForm::Rgb;
    }
    return true;
}

// The stream the decoder reads: the open file through a FileStream, read in
// place from where it stands, or the bytes held in memory from the current
// position on through the component's own stream over memory.
struct DecoderInput {
    std::unique_ptr<FileStream> file;
    ComRef<IWICStream> memory;
    IStream* stream = nullptr;
};

bool OpenDecoderInput(IWICImagingFactory* factory, InputSource& input, DecoderInput& opened,
                      std::string& reason) {
    if (input.file != nullptr) {
        opened.file.reset(new (std::nothrow) FileStream(input.file));
        if (opened.file == nullptr) {
            reason = "out of memory";
            return false;
        }
        opened.stream = opened.file.get();
        return true;
    }
    const std::size_t start =
        input.position < input.memory.size() ? input.position : input.memory.size();
    const std::size_t size = input.memory.size() - start;
    if (size > MAXDWORD) {
        reason = "the image is too large";
        return false;
    }
    // The stream only reads the bytes, which outlive the decoder.
    BYTE* bytes = const_cast<BYTE*>(input.memory.data() + start);
    HRESULT result = factory->CreateStream(&opened.memory.p);
    if (SUCCEEDED(result)) {
        result = opened.memory->InitializeFromMemory(bytes, static_cast<DWORD>(size));
    }
    if (FAILED(result)) {
        reason = "cannot read the PNG: " + ErrorText(result);
        return false;
    }
    opened.stream = opened.memory.p;
    return true;
}

bool DecodePng(InputSource& input, Picture& picture, std::string& reason) {
    std::uint32_t declaredWidth = 0, declaredHeight = 0;
    int bitDepth = 0, colorType = 0;
    bool interlaced = false;
    std::uint64_t left = 0;
    // The component may size a chunk's buffer by its length field, and
    // has no limit a host can set: no chunk may claim more than the file
    // holds.
    if (!PngChunksFit(input, reason)) {
        return false;
    }
    if (!ReadPngHeader(input, declaredWidth, declaredHeight, bitDepth, colorType, interlaced,
                       left)) {
        reason = input.failed ? input.error : "damaged PNG: no image header";
        return false;
    }
    // The header's size is only a claim: its rows must fit in the file
    // before the decoder, which may decode the whole frame at once, is
    // given it.
    if (!PngRowsCanFit(declaredWidth, declaredHeight, bitDepth, colorType, interlaced, left,
                       reason)) {
        return false;
    }
    ComApartment com;
    ComRef<IWICImagingFactory> factory;
    if (!com.Usable()) {
        reason = "cannot start COM: " + ErrorText(com.result);
        return false;
    }
    if (!CreateFactory(factory, reason)) {
        return false;
    }
    DecoderInput opened;
    if (!OpenDecoderInput(factory.p, input, opened, reason)) {
        return false;
    }
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    HRESULT result = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, &decoder.p);
    if (SUCCEEDED(result)) {
        result = decoder->Initialize(opened.stream, WICDecodeMetadataCacheOnDemand);
    }
    if (SUCCEEDED(result)) {
        result = decoder->GetFrame(0, &frame.p);
    }
    UINT width = 0, height = 0;
    WICPixelFormatGUID format = GUID_WICPixelFormatUndefined;
    if (SUCCEEDED(result)) {
        result = frame->GetSize(&width, &height);
    }
    if (SUCCEEDED(result)) {
        result = frame->GetPixelFormat(&format);
    }
    if (FAILED(result)) {
        reason = DamagedReason(result);
        return false;
    }
    if (width > 0x7fffffffu || height > 0x7fffffffu) {
        reason = "the image is too large";
        return false;
    }

    const unsigned indexBits = IndexBits(format);
    std::vector<WICColor> colours;
    if (indexBits != 0 && !FramePalette(factory.p, frame.p, colours, reason)) {
        return false;
    }
    PixelForm form = PixelForm::Rgb;
    if (!ChooseForm(colorType, bitDepth, format, colours, picture, form, reason)) {
        return false;
    }
    if (!AllocatePicture(picture, static_cast<std::int32_t>(width),
                         static_cast<std::int32_t>(height), form)) {
        reason = "the image is too large for memory";
        return false;
    }
    if (form == PixelForm::Indexed) {
        const unsigned bits = indexBits != 0 ? indexBits : 1;
        if (!ReadIndexRows(frame.p, bits, picture, reason)) {
            return false;
        }
        // Indices beyond the palette show black, as in the XPM the module writes.
        std::size_t largest = 0;
        for (std::uint8_t index : picture.pixels) {
            largest = index > largest ? index : largest;
        }
        while (picture.palette.size() <= largest) {
            picture.palette.push_back({0, 0, 0, 255});
        }
        return true;
    }
    return ReadDirectRows(factory.p, frame.p, format, picture, reason);
}

} // namespace

bool PngSupported() {
    return true;
}

bool ReadPng(InputSource& input, Picture& picture, std::string& reason) {
    return DecodePng(input, picture, reason);
}

// The encoder of a row stream, with the apartment, stream and interfaces it
// needs until the file ends. The members go in the reverse of their order:
// the interfaces first, then the stream they write to, then COM.
struct PngRowWriter {
    ComApartment com;
    FileStream stream;
    ComRef<IWICImagingFactory> factory;
    ComRef<IWICPalette> palette;
    ComRef<IWICBitmapEncoder> encoder;
    ComRef<IWICBitmapFrameEncode> frame;
    unsigned bits = 0;           // a pixel of a palette PNG; 0 for RGB and RGBA
    std::size_t paletteSize = 0; // indexed: the indices the palette holds
    UINT stride = 0;             // of a packed row
    std::vector<std::uint8_t> row;
    explicit PngRowWriter(std::FILE* file) : stream(file) {}
};

namespace {

bool PngFailed(RowStream& stream, HRESULT result, std::string& reason) {
    reason = "cannot write the PNG: " + ErrorText(result);
    FreePngRows(stream);
    return false;
}

// Packs one row of the layout's form for the encoder: indices at `bits` a
// pixel, the leftmost in the high bits, or BGR / BGRA.
void PackRow(const Picture& layout, const std::uint8_t* in, unsigned bits, std::uint8_t* out,
             std::size_t stride) {
    const std::size_t width = static_cast<std::size_t>(layout.width);
    if (layout.form == PixelForm::Indexed) {
        if (bits == 8) {
            std::memcpy(out, in, width);
            return;
        }
        std::memset(out, 0, stride);
        const unsigned mask = (1u << bits) - 1;
        const std::size_t perByte = 8 / bits;
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned shift = 8 - bits * static_cast<unsigned>(x % perByte + 1);
            out[x / perByte] =
                static_cast<std::uint8_t>(out[x / perByte] | (in[x] & mask) << shift);
        }
        return;
    }
    const std::size_t step = layout.form == PixelForm::Rgba ? 4 : 3;
    for (std::size_t x = 0; x < width; ++x, in += step, out += step) {
        out[0] = in[2], out[1] = in[1], out[2] = in[0];
        if (step == 4) {
            out[3] = in[3];
        }
    }
}

// Chooses the PNG's kind and starts its one frame. A palette PNG is as small
// as the palette allows; its palette carries alpha only when the picture has
// transparency.
bool StartFrame(PngRowWriter& writer, const Picture& layout, std::string& reason) {
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    std::vector<WICColor> colours;
    if (layout.form == PixelForm::Indexed) {
        const std::size_t count = layout.palette.size() < 256 ? layout.palette.size() : 256;
        if (count == 0) {
            reason = "cannot write the PNG: the palette has no colours";
            return false;
        }
        writer.bits = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
        writer.paletteSize = count;
        format = writer.bits == 1   ? GUID_WICPixelFormat1bppIndexed
                 : writer.bits == 2 ? GUID_WICPixelFormat2bppIndexed
                 : writer.bits == 4 ? GUID_WICPixelFormat4bppIndexed
                                    : GUID_WICPixelFormat8bppIndexed;
        for (std::size_t i = 0; i < count; ++i) {
            const PaletteEntry& entry = layout.palette[i];
            const std::uint32_t alpha = layout.hasAlpha ? entry.byAlpha : 255;
            colours.push_back(alpha << 24 | std::uint32_t{entry.byRed} << 16 |
                              std::uint32_t{entry.byGreen} << 8 | entry.byBlue);
        }
    } else if (layout.form == PixelForm::Rgba) {
        format = GUID_WICPixelFormat32bppBGRA;
    }
    const std::uint64_t rowBits =
        static_cast<std::uint64_t>(layout.width) * (writer.bits != 0                 ? writer.bits
                                                    : layout.form == PixelForm::Rgba ? 32u
                                                                                     : 24u);
    if ((rowBits + 7) / 8 > UINT_MAX) {
        reason = "the image is too large";
        return false;
    }
    writer.stride = static_cast<UINT>((rowBits + 7) / 8);
    if (!ResizeBuffer(writer.row, writer.stride)) {
        reason = "the image is too large for memory";
        return false;
    }

    ComRef<IPropertyBag2> options;
    HRESULT result =
        writer.factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &writer.encoder.p);
    if (SUCCEEDED(result)) {
        result = writer.encoder->Initialize(&writer.stream, WICBitmapEncoderNoCache);
    }
    if (SUCCEEDED(result)) {
        result = writer.encoder->CreateNewFrame(&writer.frame.p, &options.p);
    }
    if (SUCCEEDED(result)) {
        result = writer.frame->Initialize(options.p);
    }
    if (SUCCEEDED(result)) {
        result = writer.frame->SetSize(static_cast<UINT>(layout.width),
                                       static_cast<UINT>(layout.height));
    }
    WICPixelFormatGUID accepted = format;
    if (SUCCEEDED(result)) {
        result = writer.frame->SetPixelFormat(&accepted);
    }
    if (SUCCEEDED(result) && !IsEqualGUID(accepted, format)) {
        reason = "cannot write the PNG: the encoder does not take this pixel layout";
        return false;
    }
    if (SUCCEEDED(result) && !colours.empty()) {
        result = writer.factory->CreatePalette(&writer.palette.p);
        if (SUCCEEDED(result)) {
            result =
                writer.palette->InitializeCustom(colours.data(), static_cast<UINT>(colours.size()));
        }
        if (SUCCEEDED(result)) {
            result = writer.frame->SetPalette(writer.palette.p);
        }
    }
    if (FAILED(result)) {
        reason = "cannot write the PNG: " + ErrorText(result);
        return false;
    }
    return true;
}

} // namespace

bool BeginPngRows(RowStream& stream, std::string& reason) {
    FreePngRows(stream);
    if (stream.file == nullptr) {
        reason = "no file to write";
        return false;
    }
    stream.png = new (std::nothrow) PngRowWriter(stream.file);
    if (stream.png == nullptr) {
        reason = "out of memory";
        return false;
    }
    PngRowWriter& writer = *stream.png;
    if (!writer.com.Usable()) {
        reason = "cannot start COM: " + ErrorText(writer.com.result);
        FreePngRows(stream);
        return false;
    }
    if (!CreateFactory(writer.factory, reason) || !StartFrame(writer, stream.layout, reason)) {
        FreePngRows(stream);
        return false;
    }
    return true;
}

bool WritePngRow(RowStream& stream, const std::uint8_t* row, std::string& reason) {
    if (stream.png == nullptr) {
        reason = "the PNG is not started";
        return false;
    }
    PngRowWriter& writer = *stream.png;
    if (stream.layout.form == PixelForm::Indexed) {
        // A palette PNG holds only the indices its palette has.
        const std::size_t width = static_cast<std::size_t>(stream.layout.width);
        for (std::size_t x = 0; x < width; ++x) {
            if (row[x] >= writer.paletteSize) {
                reason = "colour index " + std::to_string(row[x]) + " lies beyond the palette of " +
                         std::to_string(writer.paletteSize) + " colours";
                FreePngRows(stream);
                return false;
            }
        }
    }
    PackRow(stream.layout, row, writer.bits, writer.row.data(), writer.stride);
    const HRESULT result =
        writer.frame->WritePixels(1, writer.stride, writer.stride, writer.row.data());
    return SUCCEEDED(result) || PngFailed(stream, result, reason);
}

bool EndPngRows(RowStream& stream, std::string& reason) {
    if (stream.png == nullptr) {
        reason = "the PNG is not started";
        return false;
    }
    HRESULT result = stream.png->frame->Commit();
    if (SUCCEEDED(result)) {
        result = stream.png->encoder->Commit();
    }
    if (FAILED(result)) {
        return PngFailed(stream, result, reason);
    }
    FreePngRows(stream);
    return true;
}

void FreePngRows(RowStream& stream) {
    delete stream.png;
    stream.png = nullptr;
}
