#include "raster/SourceOpenGuard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace {

// What an open that throws turns into: a result code passes on unchanged;
// anything else becomes the system's error number, or the open failure when
// that number is 0 (which a caller would read as success).
TEST(SourceOpenGuard, ThrownResultCodes) {
    struct Case {
        const char *name;
        int errnoBefore;
        bool throwsLong;
        long expected;
    } cases[] = {
        {"result code passes on", ENOENT, true, 0x80040BBAL},
        {"other exception with an error number", ENOENT, false, ENOENT},
        {"other exception without an error number", 0, false, kRasterOpenFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        long thrown = 0;
        try {
            Raster::GuardSourceOpen(L"open failed: %d", [&]() -> int {
                errno = c.errnoBefore;
                if (c.throwsLong)
                    throw 0x80040BBAL;
                throw std::runtime_error("driver");
            });
        } catch (long code) {
            thrown = code;
        }
        EXPECT_EQ(thrown, c.expected);
    }
}

TEST(SourceOpenGuard, ResultOfASuccessfulOpenPassesThrough) {
    EXPECT_EQ(Raster::GuardSourceOpen(L"open failed: %d", [] { return 7; }), 7);
}

} // namespace
