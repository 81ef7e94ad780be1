// A window counts as settled only once the images its objects wait for have
// been decoded: a capture taken on "settled" must not depend on how fast the
// item loader ran.
#include <gtest/gtest.h>

#include <memory>

#include "ViewerTestSupport.h"
#include "platform/dataengine/Kelvoran.h"
#include "render/RequestData.h"
#include "support/TempFolder.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

// An item request that is alive, as a queued or running image decode is,
// until the test lets it go.
class HeldItemRequest final : public ItemRequestData {
public:
    bool Execute() override { return true; }
};

// A viewer showing the relief of a terrain store.
class SettledWindow : public ::testing::Test {
protected:
    void SetUp() override {
        store = test::MakeTerrainStore(folder);
        ASSERT_NO_FATAL_FAILURE(test::StartOnTerrain(viewer, store));
    }
    bool settled() {
        WindowRegistry::Activate(viewer.hWnd);
        return facade.terrain.IsSettled(viewer.hWnd);
    }

    const test::ReliefShown relief;
    test::TempFolder folder;
    std::unique_ptr<Kelvoran> store;
    test::RunningViewer viewer;
    TerrainViewer &facade = TerrainViewer::instance();
};

TEST_F(SettledWindow, WaitsForTheItemRequestsStillOutstanding) {
    ASSERT_TRUE(test::WaitFor([&] { return viewer.WaitForPasses(1) && settled(); }));

    auto held = std::make_unique<HeldItemRequest>();
    ASSERT_TRUE(viewer.WaitForPasses(3));
    EXPECT_FALSE(settled()) << "settled while an image decode was outstanding";

    held.reset();
    EXPECT_TRUE(test::WaitFor([&] { return viewer.WaitForPasses(1) && settled(); }));
}

// A host moves the camera and asks two frames later, as hosts wait: the
// window must not answer for the place the camera left, even where the move
// splits and merges no tile.
TEST_F(SettledWindow, IsUnsettledRightAfterTheCameraMoved) {
    facade.camera.SetFlyTime(viewer.hWnd, 1);
    ASSERT_TRUE(facade.camera.SetLookAtSphere(viewer.hWnd, 10.0, 10.0, 0.0, 3e7));
    ASSERT_TRUE(test::WaitFor([&] { return viewer.WaitForPasses(2) && settled(); }));

    // A step of a metre, 30,000 km up.
    ASSERT_TRUE(facade.camera.SetLookAtSphere(viewer.hWnd, 10.00001, 10.0, 0.0, 3e7));
    ASSERT_TRUE(viewer.WaitForPasses(2));
    EXPECT_FALSE(settled()) << "settled on the frames of the move";
    EXPECT_TRUE(test::WaitFor([&] { return viewer.WaitForPasses(1) && settled(); }));
}

} // namespace
