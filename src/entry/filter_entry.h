// The module's two exports, declared in the public header, with the host
// contract as the filter uses it.
#ifndef XPMFLT_ENTRY_FILTER_ENTRY_H
#define XPMFLT_ENTRY_FILTER_ENTRY_H

#include "host/filter_host.h"
#include "xpmflt/xpmflt.h"

#endif
