// A video projected onto the terrain, seen by two windows. The tree is one
// per process, so both windows' cull passes meet the video, and each must
// register its ground footprint with its own terrain overlays (before, the
// first pass to serve the video's overlay bit registered it with its window
// alone). Deleting the video takes the footprint out of every window that
// holds it: a window left holding it would have its terrain loader call a
// freed object when it composes the tiles under it.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "ViewerTestSupport.h"
#include "core/CLockable.h"
#include "models/CTerrainVideo.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "scene/CInformationTree.h"
#include "support/TempFolder.h"
#include "terrain/CTerrainManager.h"
#include "terrain/TerrainOverlayTile.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

// Whether a root of the window's overlay tree holds the drawable.
bool OverlaysHold(CGLWindow &window, IOverlayDrawable *drawable) {
    CTerrainManager *terrain = window.Scene().GetTerrainManager();
    if (!terrain)
        return false;
    for (int r = 0; r < tile_pyramid::kRootCount; ++r) {
        TerrainOverlayTile *root = terrain->GetOverlayManager().Root(r);
        if (!root)
            continue;
        platform::CriticalSectionGuard guard(root->lock);
        if (root->drawables.count(drawable) != 0)
            return true;
    }
    return false;
}

TEST(TerrainVideoWindows, EveryWindowDrapesTheFootprintAndLosesItWithTheVideo) {
    WindowRegistry::SetMaxWindowCount(3);
    std::array<test::TempFolder, 2> folders;
    std::array<std::unique_ptr<Kelvoran>, 2> stores;
    std::array<test::RunningViewer, 2> viewers;
    for (int w = 0; w < 2; ++w) {
        stores[w] = test::MakeTerrainStore(folders[w]);
        ASSERT_NE(nullptr, stores[w]);
        ASSERT_TRUE(viewers[w].Start(stores[w].get()));
        ASSERT_TRUE(WindowRegistry::Activate(viewers[w].hWnd));
        ASSERT_EQ(SceneResult::kOk, TerrainViewer::instance().terrain.Load(L"dem.tqt", L"secret"));
        test::LookStraightDown(*viewers[w].window, 3.0e6, 10.0, 10.0);
    }
    ASSERT_TRUE(WindowRegistry::Activate(viewers[0].hWnd));
    // A projector 100 km over (10 E, 10 N) looking straight down.
    auto *video = new CTerrainVideo();
    video->SetPosition(10.0, 10.0, 100000.0, 0.0, -90.0, 0.0, 0);
    video->SetMaxVisibilityDistance(1.0e8);
    const std::string id = video->GetID();
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", video));
    ASSERT_TRUE(test::WaitFor([&] {
        return OverlaysHold(*viewers[0].window, video) && OverlaysHold(*viewers[1].window, video);
    })) << "held by window 0: " << OverlaysHold(*viewers[0].window, video)
        << ", by window 1: " << OverlaysHold(*viewers[1].window, video);
    {
    // Round the point below; the corners lie about 70 km out.
    ScopedLock videoLock(*video);
    const double nadir = 10.0 * M_PI / 180.0;
    EXPECT_LT(std::hypot(video->GetFootprintLongitude() - nadir,
                         video->GetFootprintLatitude() - nadir),
              video->GetFootprintRadius());
    EXPECT_GT(video->GetFootprintRadius() * 6378137.0, 65000.0);
    EXPECT_LT(video->GetFootprintRadius() * 6378137.0, 90000.0);
    }

    // Hidden, it leaves both windows; shown again, it joins both again.
    ASSERT_TRUE(CInformationTree::SetVisibility(viewers[0].hWnd, id, 0));
    ASSERT_TRUE(test::WaitFor([&] {
        return !OverlaysHold(*viewers[0].window, video) && !OverlaysHold(*viewers[1].window, video);
    }));
    ASSERT_TRUE(CInformationTree::SetVisibility(viewers[0].hWnd, id, 255));
    ASSERT_TRUE(test::WaitFor([&] {
        return OverlaysHold(*viewers[0].window, video) && OverlaysHold(*viewers[1].window, video);
    }));

    ASSERT_TRUE(CInformationTree::DeleteItem(viewers[0].hWnd, id));
    // Deleted after the next frame of the first window. The pass count is the
    // process's, so a count of passes could all be the second window's while
    // the first waits its turn: wait for the footprint itself to go. (Only the
    // address is compared: the video is gone.)
    EXPECT_TRUE(test::WaitFor([&] {
        return !OverlaysHold(*viewers[0].window, video) && !OverlaysHold(*viewers[1].window, video);
    })) << "held by window 0: " << OverlaysHold(*viewers[0].window, video)
        << ", by window 1: " << OverlaysHold(*viewers[1].window, video);
    // The loaders compose the tiles once more where the footprint was.
    for (test::RunningViewer &viewer : viewers)
        test::LookStraightDown(*viewer.window, 2.0e5, 10.2, 10.2);
    for (test::RunningViewer &viewer : viewers)
        ASSERT_TRUE(viewer.WaitForPasses(10));
}

} // namespace
