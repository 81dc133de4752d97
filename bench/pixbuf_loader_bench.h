// gdk_pixbuf_new_from_file through the xpmflt loader against GdkPixbuf's own
// XPM loader, and gdk_pixbuf_save of the photograph as XPM.
#ifndef XPMFLT_BENCH_PIXBUF_LOADER_BENCH_H
#define XPMFLT_BENCH_PIXBUF_LOADER_BENCH_H

#include "ratio_report.h"

#include <string>
#include <vector>

// Registers the benchmarks and their comparisons. It points GdkPixbuf at a
// loaders cache holding both loaders, so it must run before anything calls
// GdkPixbuf. `icons` is a folder of real XPM icons.
void RegisterPixbufLoaderBenchmarks(const std::string& icons, std::vector<Comparison>& comparisons,
                                    std::vector<std::string>& notRun);

#endif
