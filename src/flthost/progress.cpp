/*
 * Draws a one-line text bar by returning to the line's start with \r and writing over it. A null
 * `stream` silences each call, and `shown` remembers the last percentage drawn.
 */
#include "flthost/progress.h"

namespace {
constexpr int kBarWidth = 30;
}

void StartProgress(ProgressBar& bar, std::FILE* stream, bool enabled, const char* label) {
    bar.stream = enabled ? stream : nullptr;
    bar.label = label;
    bar.shown = -1;
}

void ShowProgress(ProgressBar& bar, int percent) {
    if (bar.stream == nullptr) {
        return;
    }
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    if (percent == bar.shown) {
        return;
    }
    bar.shown = percent;
    char line[kBarWidth + 1];
    // Rounds down: 50 fills 15 cells and 99 fills 29, so the bar is full only at 100.
    const int filled = percent * kBarWidth / 100;
    for (int i = 0; i < kBarWidth; ++i) {
        line[i] = i < filled ? '#' : '.';
    }
    line[kBarWidth] = '\0';
    std::fprintf(bar.stream, "\r%s [%s] %3d%%", bar.label, line, percent);
    std::fflush(bar.stream);
}

void EndProgress(ProgressBar& bar) {
    if (bar.stream == nullptr || bar.shown < 0) {
        return;
    }
    // Blanks 62 columns; the bar takes 38 besides its label, which leaves room for a label of 24.
    std::fprintf(bar.stream, "\r%*s\r", kBarWidth + 32, "");
    std::fflush(bar.stream);
    bar.shown = -1;
}
