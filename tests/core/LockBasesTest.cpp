/*
 * Exercises the re-entrant lock, its scoped guard, the intrusive reference count and the Object
 * base. Whether a lock is free is probed from a second thread, since the owning thread could
 * simply enter again. The threaded tests join their workers before the final checks, so plain
 * variables can be read there without a race.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/CLockable.h"
#include "core/Object.h"
#include "core/RefPtr.h"

namespace {

bool TryLockFromOtherThread(platform::CriticalSection* section) {
    // std::launch::async is needed: a deferred task would run on the caller's thread inside get(),
    // where a re-entrant section lets its owner in and looks free.
    return std::async(std::launch::async, [section] {
               const bool entered = section->TryEnter();
               // Undone on the thread that entered, so a probe leaves the section as it found it.
               if (entered)
                   section->Leave();
               return entered;
           }).get();
}

// Adds one to the test's own int when destroyed. That int has to outlive the object, which is why
// the tests declare it before the RefPtr.
class Counted : public ReferenceCounter {
public:
    explicit Counted(int* deletions) : m_deletions(deletions) {}
    ~Counted() override { ++*m_deletions; }

private:
    int* m_deletions;
};

class Plain : public Object {};

} // namespace

TEST(ScopedLock, ReleasesOnEveryExitPath) {
    CLockable lockable;
    auto throwing = [&] {
        ScopedLock guard(lockable);
        throw std::runtime_error("leave by exception");
    };
    EXPECT_THROW(throwing(), std::runtime_error);
    // Unwinding has already destroyed the guard by the time the exception is caught, so the
    // section must be free here.
    EXPECT_TRUE(TryLockFromOtherThread(lockable.GetCriticalSection()));

    auto early = [&](bool leaveEarly) {
        ScopedLock guard(lockable);
        if (leaveEarly)
            return 1;
        return 2;
    };
    EXPECT_EQ(early(true), 1);
    EXPECT_TRUE(TryLockFromOtherThread(lockable.GetCriticalSection()));
}

TEST(CLockable, IsReentrantForTheOwningThread) {
    CLockable lockable;
    lockable.Lock();
    lockable.Lock(); // must not deadlock
    EXPECT_FALSE(TryLockFromOtherThread(lockable.GetCriticalSection()));
    lockable.UnLock();
    // Two Locks need two UnLocks: after the first, the section is still held once.
    EXPECT_FALSE(TryLockFromOtherThread(lockable.GetCriticalSection()));
    lockable.UnLock();
    EXPECT_TRUE(TryLockFromOtherThread(lockable.GetCriticalSection()));
}

TEST(CLockable, CopyGetsItsOwnUnlockedSection) {
    CLockable source;
    source.Lock();
    CLockable copy(source);
    EXPECT_NE(copy.GetCriticalSection(), source.GetCriticalSection());
    // The source is still locked here, so a copy that shared its section or took over its state
    // would fail the probe.
    EXPECT_TRUE(TryLockFromOtherThread(copy.GetCriticalSection()));
    CLockable assigned;
    // Assignment must likewise leave the target's own section alone and unlocked.
    assigned = source;
    EXPECT_TRUE(TryLockFromOtherThread(assigned.GetCriticalSection()));
    source.UnLock();
}

// Threads that enter, enter again and try to enter once more while holding
// the section: every increment of the plain counter must survive, and each
// thread's try from inside must succeed.
TEST(CriticalSectionConcurrency, NestedEntriesOfManyThreadsExcludeEachOther) {
    platform::CriticalSection section;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    long counter = 0;
    // Atomic so that this count does not rely on the section being tested.
    std::atomic<int> failedInnerTries{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                section.Enter();
                section.Enter();
                ++counter;
                if (section.TryEnter()) {
                    ++counter;
                    section.Leave();
                } else {
                    ++failedInnerTries;
                }
                section.Leave();
                section.Leave();
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    // Each round adds two, one at depth two and one at depth three: 2 * 4 * 20000 = 160000. A lost
    // update makes it smaller.
    EXPECT_EQ(counter, 2L * kThreads * kRounds);
    EXPECT_EQ(failedInnerTries.load(), 0);
    EXPECT_TRUE(TryLockFromOtherThread(&section));
}

// A thread that finds the section held long enough to stop spinning and
// sleep gets it once the holder leaves, and sees what the holder wrote.
TEST(CriticalSectionConcurrency, AWaiterAsleepGetsTheSectionWhenTheHolderLeaves) {
    platform::CriticalSection section;
    int written = 0;
    section.Enter();
    std::atomic<bool> started{false};
    std::thread waiter([&] {
        started = true;
        section.Enter();
        EXPECT_EQ(written, 42);
        written = 43;
        section.Leave();
    });
    while (!started)
        std::this_thread::yield();
    // The flag shows only that the waiter is running, not that it is blocked. The pause gives it
    // time to get past spinning; a late waiter would still pass, but without covering the sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A plain int on purpose: Leave here and Enter in the waiter are all that make the write
    // visible.
    written = 42;
    section.Leave();
    waiter.join();
    section.Enter();
    EXPECT_EQ(written, 43);
    section.Leave();
}

TEST(RefPtr, SelfAssignmentKeepsTheCount) {
    int deletions = 0;
    RefPtr<Counted> pointer(new Counted(&deletions));
    EXPECT_EQ(pointer->GetReferenceCount(), 1);
    // Assigns the pointer already held. Dropping the old reference before taking the new one would
    // bring the count from 1 to 0 and delete the object in mid-assignment.
    pointer = pointer.get();
    pointer = pointer;
    EXPECT_EQ(pointer->GetReferenceCount(), 1);
    EXPECT_EQ(deletions, 0);
}

TEST(RefPtr, LastReleaseDeletesExactlyOnce) {
    int deletions = 0;
    {
        RefPtr<Counted> first(new Counted(&deletions));
        {
            RefPtr<Counted> second(first);
            RefPtr<Counted> third = second;
            EXPECT_EQ(first->GetReferenceCount(), 3);
        }
        // The inner pair has gone, taking the count from 3 to 1, which must not delete anything
        // yet.
        EXPECT_EQ(first->GetReferenceCount(), 1);
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(RefPtr, CountsSafelyAcrossThreads) {
    int deletions = 0;
    RefPtr<Counted> shared(new Counted(&deletions));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i) {
                // Takes and drops one reference per pass, 40000 pairs in all. shared keeps its own
                // throughout, so the count never reaches zero, and a lost update would show in the
                // final count.
                RefPtr<Counted> local(shared.get());
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    EXPECT_EQ(deletions, 0);
}

TEST(Object, ComparesByIdAndStoresClientData) {
    Plain a, b;
    EXPECT_TRUE(a == b); // both ids empty
    EXPECT_EQ(a.SetClientData(L""), 0);
    EXPECT_EQ(a.SetClientData(L"note"), 0);
    EXPECT_EQ(a.GetClientData(), L"note");
    Plain copy(a);
    EXPECT_EQ(copy.GetClientData(), L"note");
}
