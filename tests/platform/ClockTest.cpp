/*
 * Checks the platform clock functions first on the running system, where only bounds can be
 * asserted, then on a ManualClock whose readings are exact. The functions take no clock argument,
 * so the scope of the ScopedClockSource guard decides which clock they read.
 */
#include "platform/time/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, SystemClockMovesForwardAndCountsInItsFrequency) {
    int64_t frequency = 0, first = 0, second = 0;
    ASSERT_TRUE(platform::QueryPerformanceFrequency(&frequency));
    EXPECT_GE(frequency, 1000);
    ASSERT_TRUE(platform::QueryPerformanceCounter(&first));
    const uint32_t tickBefore = platform::timeGetTime();
    platform::Sleep(5);
    ASSERT_TRUE(platform::QueryPerformanceCounter(&second));
    // Asks for 4 ms out of a 5 ms sleep to leave room for rounding: at 1000000 counts per second
    // the bound is 4000 counts.
    EXPECT_GE(second - first, frequency * 4 / 1000);
    EXPECT_GE(static_cast<uint32_t>(platform::timeGetTime() - tickBefore), 4u);
    EXPECT_FALSE(platform::QueryPerformanceCounter(nullptr));

    const platform::SystemTime now = platform::GetLocalTime();
    EXPECT_GE(now.wYear, 2020);
    EXPECT_TRUE(now.wMonth >= 1 && now.wMonth <= 12);
    EXPECT_LT(now.wMilliseconds, 1000);
}

TEST(Clock, InjectedClockDrivesEveryReadingAndTheTickWraps) {
    platform::ManualClock clock;
    clock.SetTickCount(0xFFFFFFF0u);
    clock.SetLocalTime({2011, 7, 5, 22, 23, 59, 58, 999});
    {
        platform::ScopedClockSource guard(&clock);
        const uint32_t start = platform::timeGetTime();
        EXPECT_EQ(start, 0xFFFFFFF0u);
        int64_t before = 0, after = 0;
        platform::QueryPerformanceCounter(&before);
        clock.Advance(0x20);
        platform::QueryPerformanceCounter(&after);
        // 0xFFFFFFF0 + 0x20 is 0x100000010, and 32 bits keep 0x10 of it.
        EXPECT_EQ(platform::timeGetTime(), 0x10u);
        // Elapsed time across the wrap, computed the way callers do.
        EXPECT_EQ(platform::timeGetTime() - start, 0x20u);
        // Advance counts in milliseconds: 0x20 is 32 ms, scaled here to counter units.
        EXPECT_EQ(after - before, 0x20 * platform::ManualClock::kFrequency / 1000);
        platform::SystemTime t;
        platform::GetLocalTime(&t);
        EXPECT_EQ(t.wYear, 2011);
        EXPECT_EQ(t.wMilliseconds, 999);
    }
    EXPECT_GE(platform::GetLocalTime().wYear, 2020); // system clock is back
}

} // namespace
