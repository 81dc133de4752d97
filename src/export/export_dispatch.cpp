#include "export/export_dispatch.h"

#include "export/image_buffering.h"
#include "export/image_export.h"
#include "platform/heap.h"

namespace xpmflt {

std::int32_t SaveClip(FLTCLIPDATA* clip) {
    if (clip->GetNoOfClips() != 2) {
        return ExportImage(clip, nullptr);
    }
    if (clip->GetClipNo() == 1) {
        return BufferImageClip(clip);
    }
    // The mask clip writes the file from the image that clip 1 buffered; a
    // mask without one is refused before anything is fetched or written.
    const EXPORTBUFFEREDIMAGE* buffered =
        static_cast<const EXPORTBUFFEREDIMAGE*>(clip->GetInternalFilterData());
    if (buffered == nullptr || buffered->pTempFile == nullptr) {
        return FLTERR_UNSUPPORTED;
    }
    return ExportImage(clip, buffered);
}

std::int32_t EndExport(FLTCLIPDATA* clip) {
    EXPORTBUFFEREDIMAGE* buffered =
        static_cast<EXPORTBUFFEREDIMAGE*>(clip->GetInternalFilterData());
    if (buffered == nullptr) {
        return 0;
    }
    ReleaseBufferedImage(buffered);
    HeapFree(buffered);
    clip->SetInternalFilterData(nullptr);
    return 0;
}

} // namespace xpmflt
