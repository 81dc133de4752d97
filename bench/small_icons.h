// What hosts import most: a set of 1,000 small icons (16 to 64 pixels
// square, 2 to 256 colours, hexadecimal and X11-named colours, some with the
// transparent colour "None"), each imported whole, in process, by the module
// through FilterEntry, by libXpm (its parse, with the colour strings resolved
// and the rows made in the module's form) and by GdkPixbuf.
#ifndef XPMFLT_BENCH_SMALL_ICONS_H
#define XPMFLT_BENCH_SMALL_ICONS_H

#include "ratio_report.h"

#include <string>
#include <vector>

// Registers the three benchmarks, their comparisons and the target (the
// module at least 3 times libXpm's speed).
void RegisterSmallIcons(std::vector<Comparison>& comparisons, std::vector<Target>& targets);

// Writes the icons of the set as DIRECTORY/icon0000.xpm to icon0999.xpm, for
// the benchmarks of other programs (the Python plugin's); false when a file
// cannot be written.
bool WriteSmallIcons(const std::string& directory);

#endif
