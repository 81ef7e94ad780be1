/*
 * Exercises a process-wide queue that orders managed objects by their last visit, so that the
 * longest idle one is considered for clean-up first. Active() stamps an object with a frame number
 * and moves it to the front; CleanUp() looks at the oldest end, and ReclaimForMemory() picks the
 * idle limit from a memory estimate before doing the same. An object may refuse, and reclaiming
 * waits for the cull lock. The queue outlives the tests while the objects are locals of them, so
 * the fixture empties it around each test.
 */
#include "scene/ManagedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/FrameValues.h"
#include "render/MemoryMonitor.h"
#include "render/MemoryThresholds.h"
#include "scene/CullLock.h"
#include "scene/VisitPriorityQueue.h"
#include "support/TwoWindowFrames.h"

namespace {

constexpr uint64_t kMiB = 1048576;

class TestObject : public ManagedObject {
public:
    void OnCleanUp() override {
        ++cleanUps;
        // The cull pass may run while an object cleans up.
        cullLockFree = CullLock().TryEnter();
        // Only a successful TryEnter() owns the lock, so Leave() belongs to that case alone.
        if (cullLockFree)
            CullLock().Leave();
    }
    bool CanCleanUp() override { return allowed; }

    int cleanUps = 0;
    bool allowed = true;
    bool cullLockFree = false;
};

class PlainNode : public VisitPriorityNode {
public:
    PlainNode() : VisitPriorityNode(0) {}
};

// Each test starts and ends with an empty managed-object queue.
class ManagedObjectTest : public ::testing::Test {
protected:
    void SetUp() override { Drain(); }
    void TearDown() override { Drain(); }
    // Pops until the null that marks an empty queue. The nodes belong to the tests, so nothing is
    // deleted here.
    static void Drain() {
        while (ManagedObjectQueue().PopOldest()) {
        }
    }
};

} // namespace

TEST_F(ManagedObjectTest, FirstVisitJoinsTheQueueAndVisitsMoveToTheFront) {
    TestObject a, b;
    EXPECT_EQ(a.GetQueue(), nullptr);
    a.Active(2000);
    b.Active(2001);
    EXPECT_EQ(a.GetQueue(), &ManagedObjectQueue());
    EXPECT_EQ(ManagedObjectQueue().OldestVisit(), 2000u);
    // The second visit moves a behind b in age: oldest first the queue is now b (2001), a (2002).
    // Had a kept its place, the pop below would return a.
    a.Active(2002);
    EXPECT_EQ(ManagedObjectQueue().OldestVisit(), 2001u);
    EXPECT_EQ(ManagedObjectQueue().PopOldest(), &b);
    EXPECT_EQ(b.GetQueue(), nullptr);
    b.DetachQueue(); // nothing: already in no queue
    // Only a is left: detaching a node that was already popped must not lower the count.
    EXPECT_EQ(ManagedObjectQueue().Size(), 1u);
}

TEST_F(ManagedObjectTest, AttachQueueKeepsOrMovesMembership) {
    VisitPriorityQueue first, second;
    PlainNode a, b;
    a.AttachQueue(&first);
    b.AttachQueue(&first);
    a.AttachQueue(&first); // its own queue: keeps its place
    // a joined before b, and attaching it again did not move it behind b, so it is still the
    // oldest.
    EXPECT_EQ(first.PopOldest(), &a);
    // The pop left a in no queue. It joins the first one again so that the next line tests a move
    // between queues.
    a.AttachQueue(&first);
    a.AttachQueue(&second);
    // b alone remains here: a node is in one queue at most, so joining the second queue took a out
    // of the first.
    EXPECT_EQ(first.Size(), 1u);
    EXPECT_EQ(second.Size(), 1u);
    EXPECT_EQ(a.GetQueue(), &second);
    second.Remove(&b); // a node of another queue is ignored
    EXPECT_EQ(b.GetQueue(), &first);
}

TEST_F(ManagedObjectTest, DestroyedNodeLeavesItsQueue) {
    VisitPriorityQueue queue;
    {
        PlainNode node;
        // The queue outlives the node and holds no ownership. Without the unlinking on
        // destruction, the pop below would return a pointer to a dead local.
        node.AttachQueue(&queue);
        EXPECT_EQ(queue.Size(), 1u);
    }
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.PopOldest(), nullptr);
}

// Ages against the frame counter and the estimate against the thresholds.
TEST_F(ManagedObjectTest, ReclaimFollowsTheThresholdsAndAges) {
    // The table is in MiB and the estimate in bytes. kMiB is 64 bits wide, which keeps the product
    // from wrapping at 4 GiB.
    const uint64_t first = MemoryThresholds::processMemory[0] * kMiB;
    const uint64_t second = MemoryThresholds::processMemory[1] * kMiB;
    const uint64_t third = MemoryThresholds::processMemory[2] * kMiB;
    const uint64_t fourth = MemoryThresholds::processMemory[3] * kMiB;
    // Both comparisons are strict: above the first threshold an object goes after more than 1000
    // idle frames, above the second after more than 200, above the third after more than 10.
    struct Case {
        uint64_t estimate;
        uint32_t unvisitedFrames;
        bool reclaimed;
    } cases[] = {
        {first, 5000, false},     // not above the lowest threshold
        {first + 1, 1000, false}, // exactly 1000 frames: not more
        {first + 1, 1001, true},
        {second, 1001, true}, // the second threshold itself still is the
                              // first rule
        {second + 1, 200, false},
        {second + 1, 201, true},
        {third + 1, 10, false},
        {third + 1, 11, true},
        {fourth + 1, 11, true}, // above the fourth the limit stays 10
        {fourth + 1, 10, false},
    };
    // The second argument of ReclaimForMemory() is the current frame, so 1001 unvisited frames
    // mean a call at frame 6001.
    const uint32_t stamp = 5000;
    for (const Case &c : cases) {
        TestObject object;
        object.Active(stamp);
        EXPECT_EQ(ReclaimForMemory(c.estimate, stamp + c.unvisitedFrames), c.reclaimed)
            << c.estimate << " bytes, " << c.unvisitedFrames << " frames";
        EXPECT_EQ(object.cleanUps, c.reclaimed ? 1 : 0);
        // The estimate is published in the cases that reclaim nothing, too.
        EXPECT_EQ(g_processMemoryEstimate.load(), c.estimate);
        if (c.reclaimed) {
            EXPECT_EQ(object.GetQueue(), nullptr);
            EXPECT_EQ(object.GetLastTime(), 0u);
            EXPECT_TRUE(object.cullLockFree) << "OnCleanUp runs outside the cull lock";
        }
        Drain();
    }
}

// Every window counts its own frames from 1000 and all of them share the
// queue: an object's idle time is counted in the frames of the window that
// visited it last, never by subtracting one window's count from another's.
TEST_F(ManagedObjectTest, IdleTimeOfAnObjectCountsInTheFramesOfTheWindowThatVisitedIt) {
    // The frames are the owner's count, the frames passed since its visit, whether it has closed,
    // and the monitor's count. Subtracting across windows would fail both ways: 5000 - 1001 = 3999
    // would reclaim an object visited just now, and 1005 - 1001 = 4 would keep one that is idle
    // for 11 frames.
    struct Case {
        const char *what;
        // The owner visits the object; the other window is the monitor's.
        test::TwoWindowFrames frames;
        bool fromLoader; // stamped by a loader naming the window, not on its thread
        bool reclaimed;
    } cases[] = {
        {"visited just now by an older window", {5000, 0, false, 1000}, false, false},
        {"visited just now by a younger window", {1001, 0, false, 5000}, false, false},
        {"visited 10 frames ago by an older window", {5000, 10, false, 1000}, false, false},
        {"visited 11 frames ago by a younger window", {1001, 11, false, 5000}, false, true},
        {"idle 11 frames in a window behind the monitor's", {1001, 11, false, 1005}, false, true},
        {"loaded just now for an older window", {5000, 0, false, 1000}, true, false},
        {"loaded 11 frames ago for a younger window", {1001, 11, false, 1005}, true, true},
        {"visited by a window that has closed", {5000, 0, true, 6000}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestObject object;
        test::ActInTwoWindows(
            c.frames,
            [&](FrameContext &owner) {
                if (c.fromLoader) {
                    object.Stamp(owner);
                } else {
                    // A visit reads the frame number of the current context, so the owner's has to
                    // be entered first. A loader has no such context and hands the owner to
                    // Stamp() instead.
                    FrameContextScope scope(owner);
                    object.Active(g_frameNumber().load());
                }
            },
            [&] {
                EXPECT_EQ(ManagedObjectQueue().CleanUp(10, g_frameNumber().load()), c.reclaimed);
            });
        EXPECT_EQ(object.cleanUps, c.reclaimed ? 1 : 0);
        Drain();
    }
}

TEST_F(ManagedObjectTest, RefusingObjectMovesToTheFrontAndTheNextIsConsidered) {
    TestObject refusing, willing;
    refusing.allowed = false;
    refusing.Active(100);
    willing.Active(101);
    // One call considers one object. The refusing one is 400 frames idle, well over 10, but its
    // veto only restamps it and the call returns false; the next call reaches the willing one,
    // idle for 399 frames.
    EXPECT_FALSE(ManagedObjectQueue().CleanUp(10, 500));
    EXPECT_EQ(refusing.GetLastTime(), 500u) << "a refusal gets a full new lease";
    EXPECT_EQ(refusing.GetQueue(), &ManagedObjectQueue());
    EXPECT_TRUE(ManagedObjectQueue().CleanUp(10, 500));
    EXPECT_EQ(willing.cleanUps, 1);
    EXPECT_EQ(refusing.cleanUps, 0);
    // The refusing object is the only one left, and with its new stamp it is 0 frames idle.
    EXPECT_FALSE(ManagedObjectQueue().CleanUp(10, 500));
}

TEST_F(ManagedObjectTest, EmptyQueueReclaimsNothing) {
    // With a limit of 0 at frame 100000 the age check could hardly fail, so the refusal comes from
    // the queue being empty.
    EXPECT_FALSE(ManagedObjectQueue().CleanUp(0, 100000));
}

TEST_F(ManagedObjectTest, ReclaimWaitsForTheCullPass) {
    TestObject object;
    // Idle for 999 frames at the call below, so the lock alone holds up the clean-up.
    object.Active(1);
    std::atomic<bool> reclaimed{false};
    CullLock().Enter();
    std::thread monitor([&] { reclaimed = ManagedObjectQueue().CleanUp(10, 1000); });
    // Gives the thread time to reach the lock. If it starts later, the flag is still false and the
    // check holds as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(reclaimed.load());
    // The lock has to be given up before the join, since the thread waits for it inside CleanUp().
    CullLock().Leave();
    monitor.join();
    EXPECT_TRUE(reclaimed.load());
}

TEST_F(ManagedObjectTest, TeardownCleansUpEveryObjectOldestFirst) {
    std::vector<int> order;
    struct Ordered : ManagedObject {
        Ordered(std::vector<int> &order, int index) : order(order), index(index) {}
        void OnCleanUp() override { order.push_back(index); }
        std::vector<int> &order;
        int index;
    };
    // The visits below come in another order than the construction, so the expected 1, 2, 0 can
    // only follow from the stamps. The vector is declared before the objects that refer to it and
    // so outlives them.
    Ordered a(order, 0), b(order, 1), c(order, 2);
    b.Active(10);
    c.Active(11);
    a.Active(12);
    CleanUpAllManagedObjects();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(ManagedObjectQueue().Empty());
}

TEST(MemoryMonitor, EstimateCountsPrivateMemory) {
    // The test program itself holds anonymous memory.
    std::vector<char> ballast(8 * kMiB, 1);
    EXPECT_GT(EstimateProcessMemory(), 8 * kMiB);
}
