#include "platform/gl/DriverLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using platform::gl::DriverLock;
using platform::gl::DriverLockReleased;

// True when another thread can take the driver lock now.
bool OtherThreadGetsTheLock() {
    std::promise<void> taken;
    auto future = taken.get_future();
    std::thread other([&] {
        DriverLock lock;
        taken.set_value();
    });
    const bool got = future.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    if (!got) {
        // Blocked behind this thread's lock: let it through before joining.
        DriverLockReleased release;
        other.join();
        return false;
    }
    other.join();
    return true;
}

TEST(DriverLockTest, KeepsOtherThreadsOutUntilLeftAtEveryDepth) {
    {
        DriverLock outer;
        DriverLock inner;
        EXPECT_FALSE(OtherThreadGetsTheLock());
    }
    EXPECT_TRUE(OtherThreadGetsTheLock());
}

TEST(DriverLockTest, ReleasedScopeLetsOthersInAndTakesTheLockBackAtTheSameDepth) {
    DriverLock outer;
    DriverLock::Enter();
    {
        DriverLockReleased release;
        EXPECT_TRUE(OtherThreadGetsTheLock());
    }
    EXPECT_FALSE(OtherThreadGetsTheLock());
    DriverLock::Leave();
    // Still held once by the outer scope.
    EXPECT_FALSE(OtherThreadGetsTheLock());
}

TEST(DriverLockTest, ReleasedScopeWithoutTheLockDoesNothing) {
    { DriverLockReleased release; }
    EXPECT_TRUE(OtherThreadGetsTheLock());
}

} // namespace
