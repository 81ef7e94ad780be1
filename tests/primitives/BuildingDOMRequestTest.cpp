/*
 * Follows a building's request for its terrain image from FindMinBoundingDOM, through
 * ItemRequestQueue, to Execute. A request may run long after it was queued, so the tests delete
 * the building, switch the current window or close the scene's holds in between and check what
 * Execute still touches. When no patch comes, Execute returns false but still marks the building
 * as requested and sets its bounds to the unit square. Tests that need to watch the fetch replace
 * it through SetImageFetchForTesting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "primitives/BuildingDOMRequestData.h"
#include "primitives/CBuilding.h"
#include "render/RequestQueues.h"
#include "scene/SceneLock.h"
#include "scene/SceneTestWindow.h"

namespace {

// Starts each test with an empty request queue and a reset cutoff, because ItemRequestQueue is
// shared by the tests and would carry leftovers from one into the next.
class BuildingDOMRequestTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ItemRequestQueue.Clear();
        ItemRequestQueue.ResetCutoff();
    }
    void TearDown() override {
        // The installed fetch functions capture locals of the test body by reference, so they must
        // not stay in place after the test has returned.
        BuildingDOMRequestData::SetImageFetchForTesting(nullptr);
        ItemRequestQueue.Clear();
        SceneTest::TearDown();
    }

    // What the item loader would take after the pass.
    std::unique_ptr<BuildingDOMRequestData> TakeRequest() {
        ItemRequestQueue.SwapBuffers();
        std::unique_ptr<RequestData> request(ItemRequestQueue.Pop());
        // An empty queue gives a null cast and so a null result. Ownership moves only when the
        // cast succeeds; a request of another type stays with the first pointer and is destroyed
        // on return.
        auto *building = dynamic_cast<BuildingDOMRequestData *>(request.get());
        if (building)
            request.release();
        return std::unique_ptr<BuildingDOMRequestData>(building);
    }

    // The result is a plain pointer to a building held by the tree. It dangles once DeleteItem and
    // then ProcessDeferred have run for that building, so tests that delete one keep to its ID or
    // the request afterwards.
    CBuilding *AddBuilding() {
        auto *building = new CBuilding(20.0, HeightAbsolute, L"building");
        EXPECT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", building));
        return building;
    }
};

TEST_F(BuildingDOMRequestTest, AServedRequestLeavesTheUnitSquareAndStopsTheAsking) {
    CBuilding *building = AddBuilding();
    // These bounds differ from the unit square on all four sides, so the 0 and 1 values read after
    // Execute must have been set by it.
    building->SetDOMBounds({-1.0, -0.5, 2.0, 2.5});
    building->SetSortDistance(250.0f);
    building->FindMinBoundingDOM();
    std::unique_ptr<BuildingDOMRequestData> request = TakeRequest();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetBuilding(), building);
    EXPECT_EQ(request->GetBuildingID(), building->GetID());
    EXPECT_FALSE(request->Execute()); // no image patch comes
    EXPECT_TRUE(building->IsDOMRequested());
    const CBuilding::DOMBounds bounds = building->GetDOMBounds();
    EXPECT_EQ(bounds.south, 0.0);
    EXPECT_EQ(bounds.north, 1.0);
    EXPECT_EQ(bounds.west, 0.0);
    EXPECT_EQ(bounds.east, 1.0);

    // With the cutoff reset, an empty queue after the second call shows that the building itself
    // stopped asking, not that the queue turned the request away.
    ItemRequestQueue.ResetCutoff();
    building->FindMinBoundingDOM();
    EXPECT_EQ(TakeRequest(), nullptr);
}

TEST_F(BuildingDOMRequestTest, ARequestForADeletedBuildingTouchesNothing) {
    CBuilding *building = AddBuilding();
    building->FindMinBoundingDOM();
    std::unique_ptr<BuildingDOMRequestData> request = TakeRequest();
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), building->GetID()));
    window.registry.ProcessDeferred(); // the building is destroyed
    EXPECT_FALSE(request->Execute());
}

TEST_F(BuildingDOMRequestTest, TheBuildingIsFoundInItsOwnWindowWhicheverViewerIsCurrent) {
    CBuilding *building = AddBuilding();
    building->FindMinBoundingDOM();
    std::unique_ptr<BuildingDOMRequestData> request = TakeRequest();
    ASSERT_NE(request, nullptr);
    SceneTestWindow other;
    // Makes a different window current only while Execute runs. The fixture's window is put back
    // before the checks, and the rule must not be left pointing at a local that dies with this
    // test.
    SceneWindows::SetRule(&other);
    EXPECT_FALSE(request->Execute());
    SceneWindows::SetRule(&window);
    EXPECT_TRUE(building->IsDOMRequested());
    EXPECT_EQ(building->GetDOMBounds().east, 1.0);
}

TEST_F(BuildingDOMRequestTest, ARequestWaitingWhileItsBuildingIsDeletedAndDestroyedTouchesNothing) {
    // Deleted while the request waits, destroyed by the deferred release of
    // the next frame, the request running after that (AddressSanitizer
    // reports any read of the freed building).
    std::vector<std::unique_ptr<BuildingDOMRequestData>> requests;
    for (int i = 0; i < 3; ++i) {
        CBuilding *building = AddBuilding();
        building->FindMinBoundingDOM();
        requests.push_back(TakeRequest());
        ASSERT_NE(requests.back(), nullptr);
        // Without this reset, the cutoff left by one building's request could keep the next one
        // out of the queue.
        ItemRequestQueue.ResetCutoff();
    }
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), requests[1]->GetBuildingID()));
    // Queued for release, not destroyed yet: already gone for the request.
    EXPECT_FALSE(requests[1]->Execute());
    window.registry.ProcessDeferred();
    EXPECT_FALSE(requests[1]->Execute());
    // The neighbours show that the deletion hit one building only: request 0 still serves its
    // building, while building 2 stays unmarked because its request never runs.
    EXPECT_FALSE(requests[0]->Execute());
    EXPECT_TRUE(requests[0]->GetBuilding()->IsDOMRequested());
    EXPECT_FALSE(requests[2]->GetBuilding()->IsDOMRequested());
}

TEST_F(BuildingDOMRequestTest, TheImageIsFetchedWithoutTheTreeLocksAndTheBuildingLookedUpAfter) {
    // While the patch is fetched another thread (the host) takes the scene
    // lock without waiting, and deletes and destroys the building; the
    // request then leaves it alone (AddressSanitizer reports any read of it).
    struct Case {
        const char *name;
        bool deleteDuringFetch;
        bool fetched;
    } cases[] = {{"kept, no patch", false, false},
                 {"kept, a patch", false, true},
                 {"deleted meanwhile", true, false}};
    for (const Case &c : cases) {
        CBuilding *building = AddBuilding();
        // Copied while the building is alive, since the host thread uses it to delete that
        // building.
        const std::string id = building->GetID();
        building->FindMinBoundingDOM();
        std::unique_ptr<BuildingDOMRequestData> request = TakeRequest();
        ASSERT_NE(request, nullptr) << c.name;
        ItemRequestQueue.ResetCutoff();
        int fetches = 0;
        bool sceneLockFree = false, buildingLockFree = false;
        BuildingDOMRequestData::SetImageFetchForTesting(
            [&](ISceneWindow &owner, uint8_t *, int32_t &, int32_t &, double west, double east,
                double, double, int32_t side) {
                ++fetches;
                EXPECT_EQ(&window, &owner) << c.name;
                EXPECT_LE(west, east) << c.name;
                EXPECT_EQ(BuildingDOMRequestData::kMaximumSide, side) << c.name;
                // The locks must be tried from a second thread, because a recursive lock would let
                // the thread that holds it enter again and hide the fault.
                std::thread host([&] {
                    if ((sceneLockFree = SceneLock().TryEnter()))
                        SceneLock().Leave();
                    // This has to come before the deletion below, after which the building and its
                    // critical section no longer exist.
                    if ((buildingLockFree = building->GetCriticalSection()->TryEnter()))
                        building->GetCriticalSection()->Leave();
                    // Deletes only when the scene lock was free. Otherwise the deletion could wait
                    // for a lock whose holder is itself waiting in join.
                    if (sceneLockFree && c.deleteDuringFetch) {
                        EXPECT_TRUE(CInformationTree::DeleteItem(Window(), id)) << c.name;
                        window.registry.ProcessDeferred();
                    }
                });
                // Joining before the return means the deletion is complete when Execute carries
                // on, and the two flags can be read without a race.
                host.join();
                return c.fetched;
            });
        const bool served = request->Execute();
        EXPECT_EQ(1, fetches) << c.name;
        EXPECT_TRUE(sceneLockFree) << c.name;
        EXPECT_TRUE(buildingLockFree) << c.name;
        EXPECT_EQ(c.fetched, served) << c.name;
        // The building has been destroyed in this case, so the checks below would read freed
        // memory.
        if (c.deleteDuringFetch)
            continue;
        EXPECT_TRUE(building->IsDOMRequested()) << c.name;
        // The unit square only when no patch came.
        EXPECT_EQ(c.fetched ? 3.141592653589793 : 1.0, building->GetDOMBounds().east) << c.name;
    }
}

TEST_F(BuildingDOMRequestTest, WhileTheOwningScenesTerrainGoesNoImageIsAskedAndTheBuildingIsServed) {
    int fetches = 0;
    BuildingDOMRequestData::SetImageFetchForTesting(
        [&](ISceneWindow &, uint8_t *, int32_t &, int32_t &, double, double, double, double,
            int32_t) { return ++fetches, false; });
    // The closed round expects no fetch at all and the open round exactly one that fails. In both,
    // the building ends up marked and with the unit square, so it does not go on asking.
    for (bool closed : {true, false}) {
        CBuilding *building = AddBuilding();
        building->FindMinBoundingDOM();
        std::unique_ptr<BuildingDOMRequestData> request = TakeRequest();
        ASSERT_NE(request, nullptr);
        ItemRequestQueue.ResetCutoff();
        if (closed)
            SceneWindows::CloseHolds(window);
        fetches = 0;
        EXPECT_FALSE(request->Execute());
        // Reopened before the checks so that the next round, which expects a fetch, does not
        // inherit closed holds.
        SceneWindows::OpenHolds(window);
        EXPECT_EQ(closed ? 0 : 1, fetches) << closed;
        EXPECT_TRUE(building->IsDOMRequested()) << closed;
        EXPECT_EQ(1.0, building->GetDOMBounds().east) << closed;
    }
}

TEST_F(BuildingDOMRequestTest, WithoutAViewerWindowNothingIsAsked) {
    CBuilding building(20.0, HeightAbsolute, L"loose");
    ICurrentWindowRule *rule = SceneWindows::GetRule();
    // With no rule there is no current window to ask on behalf of. The old rule is restored before
    // any check, as the fixture's TearDown still follows.
    SceneWindows::SetRule(nullptr);
    building.FindMinBoundingDOM();
    SceneWindows::SetRule(rule);
    EXPECT_EQ(TakeRequest(), nullptr);
}

} // namespace
