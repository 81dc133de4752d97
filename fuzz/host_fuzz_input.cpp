/*
 * Feeds a reader either an open file or a copy in memory of the same bytes, and checks the picture
 * that comes back.
 */
#include "host_fuzz_input.h"

void OpenFuzzInput(const std::uint8_t* bytes, std::size_t size, bool asFile, InputSource& input) {
    // Releases what an earlier use left in the input before it is filled again.
    CloseInputSource(input);
    // fmemopen refuses an empty buffer; an empty file is the same as no bytes.
    if (asFile && size != 0) {
        // The cast only satisfies the signature: mode "rb" never writes to the bytes. If the open
        // fails, the memory copy below is used instead.
        std::FILE* file = fmemopen(const_cast<std::uint8_t*>(bytes), size, "rb");
        if (file != nullptr) {
            InputFromFile(file, input);
            input.ownsFile = true;
            return;
        }
    }
    input.memory.assign(bytes, bytes + size);
}

const char* CheckPicture(const Picture& picture) {
    if (picture.width < 1 || picture.height < 1) {
        return "a picture is read without pixels";
    }
    // Both sides are at least 1 here, so widening them cannot turn a negative into a huge count.
    const std::size_t bytes = static_cast<std::size_t>(picture.width) *
                              static_cast<std::size_t>(picture.height) *
                              BytesPerPixel(picture.form);
    if (picture.pixels.size() != bytes) {
        return "a picture's pixels are not its width times its height";
    }
    if (picture.form == PixelForm::Indexed) {
        for (std::uint8_t index : picture.pixels) {
            if (index >= picture.palette.size()) {
                return "an indexed picture uses an index beyond its palette";
            }
        }
    }
    return nullptr;
}

std::FILE* OpenDiscardingOutput() {
    return std::fopen("/dev/null", "wb");
}
