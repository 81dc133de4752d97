#include "import/row_reading.h"

#include "platform/win_api.h"

namespace xpmflt {

std::int32_t LoadRows(FLTCLIPDATA* clip) {
    const tagRECT rect = clip->GetClipRect();
    // A rectangle one column wide or one row high counts as none.
    if (IsRectEmpty(&rect)) {
        return ReadFullRows(clip);
    }
    if ((clip->GetAppSettings() & (FLTAPP_RESAMPLE | FLTAPP_KEEPCLIPNO)) != 0) {
        return ReadResampledRows(clip);
    }
    const bool wholeImage = rect.left == 0 && rect.top == 0 &&
                            rect.right == static_cast<std::int64_t>(clip->GetWidth()) - 1 &&
                            rect.bottom == static_cast<std::int64_t>(clip->GetHeight()) - 1;
    return wholeImage ? ReadFullRows(clip) : ReadCroppedRows(clip);
}

} // namespace xpmflt
