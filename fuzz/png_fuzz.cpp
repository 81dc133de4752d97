// flthost's PNG reader under fuzzing, through the libpng wrapper it loads at
// run time, and the export plan flthost makes of the picture.
#include "host_fuzz_input.h"
#include "host_fuzz_targets.h"

#include "flthost/export_transfer.h"
#include "flthost/image_files.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

enum : std::uint8_t {
    KEEP_CHECK_SUMS = 1,
    AS_FILE = 2,
    STRETCH_CUT_CHUNK = 16,
};

std::uint32_t ChunkLength(const std::vector<std::uint8_t>& file, std::size_t at) {
    return (static_cast<std::uint32_t>(file[at]) << 24) |
           (static_cast<std::uint32_t>(file[at + 1]) << 16) |
           (static_cast<std::uint32_t>(file[at + 2]) << 8) | file[at + 3];
}

// Where the first chunk that is not wholly in the file starts, before
// IEND; the file's size when every chunk up to IEND, or to the end, is
// whole. A chunk counts once its 8 bytes of length and type are there.
std::size_t CutChunk(const std::vector<std::uint8_t>& file) {
    std::size_t at = 8;
    while (at + 8 <= file.size()) {
        const std::uint64_t length = ChunkLength(file, at);
        if (length + 12 > file.size() - at) {
            return at;
        }
        if (file[at + 4] == 'I' && file[at + 5] == 'E' && file[at + 6] == 'N' &&
            file[at + 7] == 'D') {
            break;
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    return file.size();
}

// Makes the chunk the file ends in claim more than the file holds: one byte
// more than its rest, or 64 MiB, 1 GiB or the largest length PNG allows.
void StretchCutChunk(std::vector<std::uint8_t>& file, std::uint8_t choice) {
    const std::size_t at = CutChunk(file);
    if (at == file.size()) {
        return;
    }
    const std::uint32_t rest = static_cast<std::uint32_t>(file.size() - at - 8);
    const std::uint32_t lengths[4] = {rest + 1, std::uint32_t{1} << 26, std::uint32_t{1} << 30,
                                      0x7fffffffu};
    const std::uint32_t length = lengths[choice & 3];
    for (int i = 0; i < 4; ++i) {
        file[at + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
}

// The CRC-32 of PNG chunks (polynomial 0xedb88320), a bit at a time: the
// inputs are small.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Sets the check sum of every whole chunk after the signature to the one
// its type and data make.
void MendCheckSums(std::vector<std::uint8_t>& file) {
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = (static_cast<std::uint32_t>(file[at]) << 24) |
                                     (static_cast<std::uint32_t>(file[at + 1]) << 16) |
                                     (static_cast<std::uint32_t>(file[at + 2]) << 8) | file[at + 3];
        if (length > file.size() - at - 12) {
            return;
        }
        const std::size_t end = at + 8 + length;
        const std::uint32_t crc = Crc32(file.data() + at + 4, 4 + length);
        for (int i = 0; i < 4; ++i) {
            file[end + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at = end + 4;
    }
}

} // namespace

const char* FuzzPngInput(const std::uint8_t* data, std::size_t size) {
    if (size < FUZZ_PNG_HEADER || !PngSupported()) {
        return nullptr;
    }
    const std::uint8_t choices = data[0];
    std::vector<std::uint8_t> file(data + FUZZ_PNG_HEADER, data + size);
    if ((choices & KEEP_CHECK_SUMS) == 0) {
        MendCheckSums(file);
    }
    if ((choices & STRETCH_CUT_CHUNK) != 0) {
        StretchCutChunk(file, static_cast<std::uint8_t>(choices >> 5));
    }
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const bool cut = file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0 &&
                     CutChunk(file) != file.size();
    InputHolder input;
    OpenFuzzInput(file.data(), file.size(), (choices & AS_FILE) != 0, input.source);
    Picture picture;
    std::string reason;
    if (!ReadImage(input.source, picture, reason)) {
        // A chunk that runs past the end is refused before a decoder sizes a
        // buffer by its length.
        if (cut && reason.rfind("cut short: a chunk at byte ", 0) != 0) {
            return "a chunk longer than the rest of the file is not refused as cut short";
        }
        return reason.empty() ? "a file is refused without a reason" : nullptr;
    }
    if (cut) {
        return "a file with a chunk longer than the rest of it is read";
    }
    if (const char* broken = CheckPicture(picture)) {
        return broken;
    }
    // The picture is grown as its rows arrive, never past its own size.
    if (picture.pixels.capacity() != picture.pixels.size()) {
        return "the picture holds more than its pixels";
    }
    static const std::int32_t kBits[4] = {0, 1, 8, 24};
    // The export's plan alone: the job ends once the picture is found fit.
    ExportSource source;
    source.picture = &picture;
    bool planned = false;
    const ExportModule planOnly = [&](const hostkit::KITEXPORTPLAN&, const PixelBuffer&,
                                      FILTERENTRYPROC&, Failure&) {
        planned = true;
        return false;
    };
    Failure failure;
    ExportXpm(source, kBits[(choices >> 2) & 3], planOnly, nullptr, "in", "out", false, failure);
    if (!planned && failure.message.empty()) {
        return "an export plan is refused without a reason";
    }
    return nullptr;
}
