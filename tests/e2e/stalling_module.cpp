// A stand-in filter module for the interrupt tests: it describes a 1 x 1
// palette image, and at the row delivery it starts the delivery and then
// waits, so that flthost is interrupted in the middle of a conversion with
// its temporary output open.
#include "fltframe/filter_messages.h"

#include <unistd.h>

namespace {
tagRGBTRIPLE g_palette[1] = {{0, 0, 0}};
}

extern "C" __attribute__((visibility("default"))) std::int32_t FLTAPI
FilterEntry(std::int32_t message, FLTCLIPDATA* clip) {
    if (message == FLTMSG_INFO || message == FLTMSG_LOAD) {
        clip->SetWidth(1);
        clip->SetHeight(1);
        clip->SetBitsPerPixel(8);
        clip->SetClrUsed(1);
        clip->SetRGBPalette(g_palette);
        clip->SetNoOfClips(1);
    }
    if (message == FLTMSG_LOAD) {
        tag_HOOKSET* hooks = clip->GetHookSet();
        hooks->pfnPutLines(clip, 0, 0, 0, 0, 0, 0, clip->GetFMInternal());
        for (int i = 0; i < 600; ++i) {
            usleep(100000); // a minute at most, then the conversion fails
        }
        return 0;
    }
    if (message == FLTMSG_ENDLOAD) {
        clip->SetRGBPalette(nullptr);
    }
    return 1;
}
