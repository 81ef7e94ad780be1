/*
 * Checks both kinds of event: auto-reset, used up by one successful wait, and manual-reset, which
 * stays signalled until Reset.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/sync/Event.h"

TEST(Event, AutoResetReleasesOneWaitThenClears) {
    platform::Event event(false, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, ManualResetStaysSignalled) {
    platform::Event event(true, false);
    std::thread setter([&] { event.Set(); });
    // Succeeds whether Set runs before or after the wait begins, because the signal stays.
    EXPECT_TRUE(event.Wait());
    setter.join();
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(10));
}
