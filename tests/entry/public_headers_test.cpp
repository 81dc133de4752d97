// The version macros of the public headers against the project's version,
// which the build passes in: a release that changes one must change both.
#include "fltframe/filter_messages.h"
#include "fltframe/fltframe.h"
#include "fltframe/fltframe_c.h"
#include "xpmflt/xpmflt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PublicHeaders, VersionMacrosAreTheProjectVersion) {
    struct Case {
        const char* name;
        int major, minor, patch, number;
        const char* text;
    };
    const Case cases[] = {
        {"fltframe", FLTFRAME_VERSION_MAJOR, FLTFRAME_VERSION_MINOR, FLTFRAME_VERSION_PATCH,
         FLTFRAME_VERSION, FLTFRAME_VERSION_STRING},
        {"xpmflt", XPMFLT_VERSION_MAJOR, XPMFLT_VERSION_MINOR, XPMFLT_VERSION_PATCH, XPMFLT_VERSION,
         XPMFLT_VERSION_STRING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.major, XPMFLT_PROJECT_VERSION_MAJOR);
        EXPECT_EQ(c.minor, XPMFLT_PROJECT_VERSION_MINOR);
        EXPECT_EQ(c.patch, XPMFLT_PROJECT_VERSION_PATCH);
        EXPECT_EQ(c.number, c.major * 10000 + c.minor * 100 + c.patch);
        EXPECT_EQ(std::string(c.text), XPMFLT_PROJECT_VERSION);
    }
}

} // namespace
