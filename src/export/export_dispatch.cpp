/*
 * Routes a save by clip count and clip number, and at the end frees the record held as the clip's
 * internal filter data.
 */
#include "export/export_dispatch.h"

#include "export/export_colors.h"
#include "export/export_record.h"
#include "export/image_buffering.h"
#include "export/image_export.h"
#include "export/masked_export.h"
#include "platform/heap.h"

namespace xpmflt {

std::int32_t SaveClip(FLTCLIPDATA* clip) {
    if (clip->GetNoOfClips() != 2) {
        return ExportImage(clip);
    }
    if (clip->GetClipNo() == 1) {
        return BufferImageClip(clip);
    }
    return ExportMaskedImage(clip);
}

std::int32_t EndExport(FLTCLIPDATA* clip) {
    XPMEXPORTDATA* record = static_cast<XPMEXPORTDATA*>(clip->GetInternalFilterData());
    if (record == nullptr) {
        return 0;
    }
    // Both calls work through the record, so they must precede HeapFree.
    ReleaseBufferedImage(record);
    FreeExportColors(record);
    HeapFree(record);
    // With the pointer cleared, a repeated call stops at the null check instead of freeing twice.
    clip->SetInternalFilterData(nullptr);
    return 0;
}

} // namespace xpmflt
