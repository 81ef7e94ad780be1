/*
 * Exercises the window's object registry through the information tree. Items are inserted under a
 * group or the root and can then be looked up by id; deleting them moves them out of the lookup
 * and into a deferred queue, and ProcessDeferred later releases and destroys them. The tests steer
 * that queue with boxes that count calls through pointers into the test's own locals, so a box has
 * to be destroyed before those locals go away. The remaining tests cover the per-frame work:
 * update order along attachments, the focus set and tasks.
 */
#include <gtest/gtest.h>

#include "FeatureLayer/CFeatureLayer.h"
#include "SceneTestWindow.h"
#include "primitives/CBox.h"
#include "scene/CInformationTree.h"
#include "scene/ITask.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectRegistry.h"
#include "scenelayer/CSceneLayer.h"

namespace {

// A box that reports its release passes and destruction, and may refuse to be
// cleaned up.
class TrackedBox : public CBox {
public:
    // The counters are borrowed, not owned: the destructor still writes through m_destroyed, so
    // both integers must outlive the box, including the time it spends in the deferred queue.
    TrackedBox(int *releases, int *destroyed, bool cleanable)
        : CBox(kmt::Vector3D(6378137, 0, 0), 1, 1, 1, 0, 0, 0, 0, HeightAbsolute, L"tracked"),
          m_cleanable(cleanable), m_releases(releases), m_destroyed(destroyed) {}
    ~TrackedBox() override { ++*m_destroyed; }
    // Counts the call and does nothing else; CBox::Release is not run. The count shows how many
    // passes have visited a box that stays queued.
    void Release() override { ++*m_releases; }
    // While this returns false, a pass of ProcessDeferred calls Release but keeps the box in the
    // queue.
    bool CanCleanUp() override { return m_cleanable; }
    // The base update runs first, so an entry in the log means the box already has its new place.
    // Without a log, the default, it behaves like a plain CBox.
    void Update() override {
        CBox::Update();
        if (updateLog)
            updateLog->push_back(this);
    }
    std::vector<CRenderable *> *updateLog = nullptr;
    bool m_cleanable;

private:
    int *m_releases;
    int *m_destroyed;
};

class ObjectRegistryTest : public SceneTest {};

TEST_F(ObjectRegistryTest, DeletingAGroupQueuesItAndItsObjectsUntilTheyCanBeCleanedUp) {
    const std::string group = NewGroup();
    int releases[3] = {}, destroyed[3] = {};
    TrackedBox *boxes[3];
    for (int i = 0; i < 3; ++i) {
        // The middle box alone refuses cleanup, so one pass has to drop the entries on both sides
        // of it and keep the one between.
        boxes[i] = new TrackedBox(&releases[i], &destroyed[i], i != 1);
        ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group(group, boxes[i]));
    }
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    // Four entries are the group itself plus its three boxes. They leave the object count at once,
    // though they are still alive.
    EXPECT_EQ(4u, window.registry.GetDeferredCount());
    EXPECT_EQ(0u, window.registry.GetObjectCount());
    EXPECT_EQ(0, destroyed[0] + destroyed[1] + destroyed[2]); // nothing dies before the frame ends

    window.registry.ProcessDeferred();
    EXPECT_EQ(1, destroyed[0]);
    EXPECT_EQ(0, destroyed[1]);
    EXPECT_EQ(1, destroyed[2]);
    EXPECT_EQ(1u, window.registry.GetDeferredCount());
    EXPECT_EQ(1, releases[1]);

    window.registry.ProcessDeferred();
    EXPECT_EQ(2, releases[1]); // Release again on every pass
    EXPECT_EQ(0, destroyed[1]);
    // Allowing cleanup here also ends the box's life inside the test, while the counters it writes
    // to still exist.
    boxes[1]->m_cleanable = true;
    window.registry.ProcessDeferred();
    EXPECT_EQ(1, destroyed[1]);
    EXPECT_EQ(0u, window.registry.GetDeferredCount());
}

TEST_F(ObjectRegistryTest, TheSameObjectQueuedTwiceIsRefused) {
    auto *item = new CInfoTreeItem;
    EXPECT_TRUE(window.registry.DeferRelease("x", item));
    // The id differs but the pointer is the same, so the refusal has to go by object, not by id. A
    // second entry would mean a second delete.
    EXPECT_FALSE(window.registry.DeferRelease("y", item));
    EXPECT_EQ(1u, window.registry.GetDeferredCount());
    window.registry.ProcessDeferred(); // destroyed once: ASan reports a second delete
    EXPECT_EQ(0u, window.registry.GetDeferredCount());
}

TEST_F(ObjectRegistryTest, AnObjectRemovedUnderAnIdStillQueuedIsReleasedToo) {
    // One object removed, another given its id and removed before the frame
    // ends: both must die on the render thread, neither may be lost.
    int releases[2] = {}, destroyed[2] = {};
    auto *first = new TrackedBox(&releases[0], &destroyed[0], true);
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", first));
    // The id is copied because it is needed after the first box has been handed to the queue, to
    // give it to the second one.
    const std::string id = first->GetID();
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), id));

    auto *second = new TrackedBox(&releases[1], &destroyed[1], true);
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", second));
    // The second box takes over the id while the first still waits under it, so the queue will
    // hold two entries with equal ids. A queue that kept one entry per id would lose a box here.
    ASSERT_TRUE(window.registry.Rekey(second->GetID(), id));
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), id));
    EXPECT_EQ(2u, window.registry.GetDeferredCount());

    window.registry.ProcessDeferred();
    EXPECT_EQ(1, destroyed[0]);
    EXPECT_EQ(1, destroyed[1]);
    EXPECT_EQ(0u, window.registry.GetDeferredCount());
}

TEST_F(ObjectRegistryTest, CarriersUpdateBeforeTheirRiders) {
    int releases = 0, destroyed = 0;
    std::vector<CRenderable *> order;
    std::vector<TrackedBox *> boxes;
    // The four boxes share one pair of counters, since this test needs just the total; the update
    // order comes from the shared log.
    for (int i = 0; i < 4; ++i) {
        auto *box = new TrackedBox(&releases, &destroyed, true);
        box->updateLog = &order;
        ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", box));
        boxes.push_back(box);
    }
    // A chain 3 -> 0 -> 2 (rider -> carrier), whatever their id order.
    ASSERT_EQ(0, boxes[0]->AttachTo(boxes[2]->GetID(), 1, 0, 0));
    ASSERT_EQ(0, boxes[3]->AttachTo(boxes[0]->GetID(), 1, 0, 0));
    // Each link carries an offset of 1, so in one update box 0 has to land 1 from box 2, and box 3
    // another 1 from box 0. That is the 2.0 along y expected below.
    window.registry.UpdateObjects();
    // Gives the index of the box's first entry in the log. A box that was never updated yields
    // order.size(), which is behind any real entry.
    auto position = [&order](CRenderable *box) {
        return std::find(order.begin(), order.end(), box) - order.begin();
    };
    ASSERT_EQ(4u, order.size());
    EXPECT_LT(position(boxes[2]), position(boxes[0]));
    EXPECT_LT(position(boxes[0]), position(boxes[3]));
    // Box 1 is attached to nothing, and is expected before the first rider as well, not just
    // before its own chain.
    EXPECT_LT(position(boxes[1]), position(boxes[0]));
    // The second rider followed the first one's new place within the frame.
    EXPECT_NEAR(boxes[2]->GetPosition().y - 2.0, boxes[3]->GetPosition().y, 1e-6);
    // The boxes count into this frame's variables: they die before it ends.
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), "__ROOT__"));
    window.registry.ProcessDeferred();
    EXPECT_EQ(4, destroyed);
}

TEST_F(ObjectRegistryTest, LookupByIdUnderstandsLayerParts) {
    const std::string group = NewGroup();
    auto *feature = new CFeatureLayer;
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", feature));
    long code = 0;
    const MyGUID sceneGuid = MyGUID::Create();
    ASSERT_NE(nullptr, CInformationTree::InsertSceneLayer(Window(), code,
                                                          new CSceneLayer(sceneGuid), "__ROOT__"));
    // The return value and the object pointer are checked separately: a number after a feature
    // layer's id is found, yet gives no Object. In the cases, " -7" counts as a number, while an
    // empty part or "x" does not, and a plain group has no parts at all.
    struct Case {
        std::string id;
        bool found;
        bool object;
    };
    const Case cases[] = {
        {group, true, true},
        {"__ROOT__", false, false},
        {"missing", false, false},
        {feature->GetID() + "/", false, false},
        {feature->GetID() + "/123", true, false},
        {feature->GetID() + "/ -7", true, false},
        {feature->GetID() + "/x", false, false},
        // A scene layer makes a proxy for any GUID, loaded or not.
        {sceneGuid.ToString() + "/" + MyGUID::Create().ToString(), true, true},
        {sceneGuid.ToString() + "/not a guid", true, true},
        {group + "/1", false, false},
    };
    for (const Case &c : cases) {
        // A non-null dummy that is never dereferenced. A lookup that left the out parameter
        // untouched would fail the cases that expect null.
        Object *object = reinterpret_cast<Object *>(1);
        EXPECT_EQ(c.found, ObjectManager::GetObjectW(Window(), c.id, object)) << c.id;
        EXPECT_EQ(c.object, object != nullptr) << c.id;
    }
    Object *object;
    // No scene belongs to this made-up window handle, so even a valid group id must not be found.
    EXPECT_FALSE(ObjectManager::GetObjectW(reinterpret_cast<HWND>(7), group, object));
}

TEST_F(ObjectRegistryTest, FocusPassDrawsWhatTheViewShows) {
    struct Counted : CBox {
        Counted() : CBox(kmt::Vector3D(), 1, 1, 1, 0, 0, 0, 0, HeightAbsolute, L"") {}
        void Draw() override { ++draws; }
        int draws = 0;
    };
    Counted shown, hidden;
    // Mask 1 has no bit in common with the 2 passed to DrawFocused, so this box must be skipped;
    // the other box keeps its default mask.
    hidden.SetVisibleMask(1);
    window.registry.AddFocus(&shown);
    window.registry.AddFocus(&hidden);
    window.registry.DrawFocused(3, 2, 0);
    EXPECT_EQ(1, shown.draws);
    EXPECT_EQ(3, shown.GetPass());
    EXPECT_EQ(0, hidden.draws);
    // The focused boxes live on this stack frame, so the registry has to forget their pointers
    // before the function returns.
    window.registry.ClearFocus();
}

TEST_F(ObjectRegistryTest, RekeyGivesTheItemItsNewIdentity) {
    CBox *box = new CBox(kmt::Vector3D(), 1, 1, 1, 0, 0, 0, 0, HeightAbsolute, L"");
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", box));
    const std::string oldId = box->GetID();
    const std::string newId = MyGUID::Create().ToString();
    EXPECT_TRUE(window.registry.Rekey(oldId, newId));
    EXPECT_EQ(newId, box->GetID());
    EXPECT_EQ(box, window.registry.Find(newId));
    EXPECT_EQ(nullptr, window.registry.Find(oldId));
    // A repeat fails because nothing carries the old id any more.
    EXPECT_FALSE(window.registry.Rekey(oldId, newId));
}

TEST_F(ObjectRegistryTest, FocusAndTasks) {
    CBox *box = new CBox(kmt::Vector3D(), 1, 1, 1, 0, 0, 0, 0, HeightAbsolute, L"");
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", box));
    window.registry.AddFocus(box);
    // Adding the same box again, or null, has no effect, which is why the set still has one entry
    // below.
    window.registry.AddFocus(box);
    window.registry.AddFocus(nullptr);
    EXPECT_TRUE(window.registry.IsFocused(box));
    EXPECT_FALSE(window.registry.IsFocused(nullptr));
    EXPECT_EQ(1u, window.registry.GetFocused().size());
    // A deleted drawable leaves the focus set at once.
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), box->GetID()));
    // The deferred queue has not been processed yet, so the box still exists here; the focus set
    // does not wait for its destruction.
    EXPECT_FALSE(window.registry.IsFocused(box));

    // Counts through pointers to the test's locals, which must therefore still exist when
    // ClearTasks calls Release.
    struct Task : ITask {
        int *draws;
        int *releases;
        Task(int *d, int *r) : draws(d), releases(r) {}
        void OnMessage(IScreenView *, uint32_t, uintptr_t, intptr_t) override {}
        void Release() override { ++*releases; }
        void Draw() override { ++*draws; }
    };
    int draws = 0, releases = 0;
    window.registry.AddTask(new Task(&draws, &releases));
    // Tasks are not drawn for every value passed: 0 leaves the task alone and 14 draws it once.
    window.registry.DrawTasks(0);
    EXPECT_EQ(0, draws);
    window.registry.DrawTasks(14);
    EXPECT_EQ(1, draws);
    window.registry.ClearTasks();
    EXPECT_EQ(1, releases);
}

} // namespace
