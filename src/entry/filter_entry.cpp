#include "entry/filter_entry.h"

#include "export/export_dispatch.h"
#include "import/image_description.h"
#include "import/row_reading.h"

namespace xpmflt {
namespace {

typedef std::int32_t (*MESSAGEHANDLER)(FLTCLIPDATA* clip);

// The handler of a message, or null for the messages that need none.
MESSAGEHANDLER HandlerOf(std::int32_t message) {
    switch (message) {
    case FLTMSG_LOAD:
        return LoadRows;
    case FLTMSG_SAVE:
        return SaveClip;
    case FLTMSG_INFO:
        return DescribeImage;
    case FLTMSG_ENDLOAD:
        return EndImport;
    case FLTMSG_ENDSAVE:
        return EndExport;
    default:
        return nullptr;
    }
}

// Whether the clip's callback table holds every callback that the message's
// handler may call: the import reads its input through pfnSeek and pfnRead
// and delivers rows through pfnPutLines; an export fetches rows through
// pfnGetLines and writes through pfnWrite, but for clip 1 of two, which is
// only kept until the mask comes.
bool HasCallbacksFor(std::int32_t message, FLTCLIPDATA* clip) {
    const tag_HOOKSET* hooks = clip->GetHookSet();
    switch (message) {
    case FLTMSG_INFO:
        return hooks->pfnSeek != nullptr && hooks->pfnRead != nullptr;
    case FLTMSG_LOAD:
        return hooks->pfnSeek != nullptr && hooks->pfnRead != nullptr &&
               hooks->pfnPutLines != nullptr;
    case FLTMSG_SAVE: {
        const bool keepsImageClip = clip->GetNoOfClips() == 2 && clip->GetClipNo() == 1;
        return hooks->pfnGetLines != nullptr && (keepsImageClip || hooks->pfnWrite != nullptr);
    }
    default:
        return true;
    }
}

} // namespace
} // namespace xpmflt

extern "C" std::int32_t FLTAPI FilterEntry(std::int32_t message, FLTCLIPDATA* clip) {
    // Without a clip there is nowhere to store an error.
    if (clip == nullptr) {
        return 0;
    }
    const std::int32_t entryClipNo = clip->GetClipNo();

    if (message == FLTMSG_CAPS) {
        clip->SetAppSettings2(clip->GetAppSettings2() | XPMFLT_CAPABILITIES);
    } else if (xpmflt::MESSAGEHANDLER handler = xpmflt::HandlerOf(message)) {
        const std::int32_t error =
            xpmflt::HasCallbacksFor(message, clip) ? handler(clip) : FLTERR_UNSUPPORTED;
        if (error != 0) {
            clip->SetErrorNo(error);
            return 0;
        }
    }

    // A handler may change the clip number while it works (a description
    // turns clip 0 into clip 1); a host that asks for it gets its own back.
    if ((clip->GetAppSettings() & FLTAPP_KEEPCLIPNO) != 0) {
        clip->SetClipNo(entryClipNo);
    }
    return 1;
}
