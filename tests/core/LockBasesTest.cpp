#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/CLockable.h"
#include "core/Object.h"
#include "core/RefPtr.h"

namespace {

bool TryLockFromOtherThread(platform::CriticalSection* section) {
    return std::async(std::launch::async, [section] {
               const bool entered = section->TryEnter();
               if (entered)
                   section->Leave();
               return entered;
           }).get();
}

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
    EXPECT_FALSE(TryLockFromOtherThread(lockable.GetCriticalSection()));
    lockable.UnLock();
    EXPECT_TRUE(TryLockFromOtherThread(lockable.GetCriticalSection()));
}

TEST(CLockable, CopyGetsItsOwnUnlockedSection) {
    CLockable source;
    source.Lock();
    CLockable copy(source);
    EXPECT_NE(copy.GetCriticalSection(), source.GetCriticalSection());
    EXPECT_TRUE(TryLockFromOtherThread(copy.GetCriticalSection()));
    CLockable assigned;
    assigned = source;
    EXPECT_TRUE(TryLockFromOtherThread(assigned.GetCriticalSection()));
    source.UnLock();
}

TEST(RefPtr, SelfAssignmentKeepsTheCount) {
    int deletions = 0;
    RefPtr<Counted> pointer(new Counted(&deletions));
    EXPECT_EQ(pointer->GetReferenceCount(), 1);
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
