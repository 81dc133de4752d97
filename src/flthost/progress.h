// A progress bar on stderr for long conversions.
#ifndef FLTHOST_PROGRESS_H
#define FLTHOST_PROGRESS_H

#include <cstdint>
#include <cstdio>

// Pictures of at least this many pixels show a bar (on a terminal).
constexpr std::int64_t kProgressPixels = 4000000;

struct ProgressBar {
    std::FILE* stream = nullptr; // null: no bar
    const char* label = "";
    int shown = -1; // the percentage on screen, -1 before the first
};

// Starts a bar on `stream` when `enabled`; otherwise the bar stays silent.
void StartProgress(ProgressBar& bar, std::FILE* stream, bool enabled, const char* label);

// Shows `percent` (clamped to 0..100); redraws only when it changed.
void ShowProgress(ProgressBar& bar, int percent);

// Clears the bar's line.
void EndProgress(ProgressBar& bar);

#endif
