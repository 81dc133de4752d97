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

} // namespace
} // namespace xpmflt

extern "C" std::int32_t FLTAPI FilterEntry(std::int32_t message, FLTCLIPDATA* clip) {
    const std::int32_t entryClipNo = clip->GetClipNo();

    if (message == FLTMSG_CAPS) {
        clip->SetAppSettings2(clip->GetAppSettings2() | XPMFLT_CAPABILITIES);
    } else if (xpmflt::MESSAGEHANDLER handler = xpmflt::HandlerOf(message)) {
        const std::int32_t error = handler(clip);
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
