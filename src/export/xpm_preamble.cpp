/*
 * Sends the fixed opening text through WriteOutput, one line at a time; the array declared here
 * stays open until WriteClosingLine ends it.
 */
#include "export/xpm_preamble.h"

#include <cstring>

namespace xpmflt {

std::int32_t WriteXpmPreamble(FLTCLIPDATA* clip) {
    static const char* const lines[] = {
        "/* XPM */\n",
        "static char *image_xpm[] = {\n",
        "/* width height ncolors chars_per_pixel */\n",
    };
    for (const char* line : lines) {
        std::int32_t error = WriteOutput(clip, line, static_cast<std::int32_t>(std::strlen(line)));
        if (error != 0) {
            return error;
        }
    }
    return 0;
}

} // namespace xpmflt
