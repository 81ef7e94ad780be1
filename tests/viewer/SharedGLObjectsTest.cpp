// The GL objects the viewers share go with their share group once the last
// viewer has stopped and nothing holds them; a host or a cache still
// holding a name keeps the group, since a new group numbers its objects
// from 1 again and the old name would then stand for one of them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DownLookPicture.h"
#include "ViewerTestSupport.h"
#include "labels/Label.h"
#include "labels/LabelStructs.h"
#include "platform/dataengine/Kelvoran.h"
#include "render/CVertexBuffer.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "support/TempFolder.h"
#include "viewer/CGLWindow.h"
#include "viewer/WindowRegistry.h"

namespace {

using namespace test::downlook;

const std::wstring kReleased = L"GL share group released.";
const std::wstring kKeptByBuffers = L"GL share group kept: vertex buffers still holds its objects.";

// A label (glyphs from the shared atlas) and a box (buffers of its own) in
// a viewer looking straight down at them, captured once settled; the viewer
// then stops, the last one.
Picture DrawLabelAndBoxThenStop(const std::unique_ptr<Kelvoran> &store) {
    test::RunningViewer viewer;
    EXPECT_TRUE(viewer.Start(store.get(), kWidth, kHeight));
    EXPECT_TRUE(WindowRegistry::Activate(viewer.hWnd));
    EXPECT_EQ(SceneResult::kOk, TerrainViewer::instance().terrain.Load(L"dem.tqt", L"secret"));
    test::LookStraightDown(*viewer.window, kEyeHeight, kLat, kLon);
    const Picture empty = Settled(viewer, [](const Picture &) { return true; }, 20000);
    const std::string root = CInformationTree::GetRootID();
    _LabelStruct text;
    text.text = L"GROUP";
    text.textColor = 0xFF00FF;
    text.fontName = L"Arial";
    text.fontSize = 28;
    text.leaderMode = 0;
    text.scaleFactor = 60.0;
    const kmt::Vector3D at = Near(0, 40, 60);
    EXPECT_NE(nullptr, ObjectManager::CreateLabel(viewer.hWnd, text, at.x, at.y, at.z,
                                                  HeightRelativeToGround, root, L"label"));
    EXPECT_NE(nullptr, ObjectManager::CreateBox(viewer.hWnd, Near(0, -60, 0), 80, 60, 40, 20.0,
                                                0xFFFFFFu, 1.0, 0x2080E0u, HeightRelativeToGround,
                                                root, L"box"));
    const Picture drawn = Settled(
        viewer, [&](const Picture &p) { return ChangedNearPlace(p, empty) >= kEnoughPixels; },
        20000);
    viewer.Stop();
    return drawn;
}

TEST(SharedGLObjects, TheLastViewerEndsTheGroupAndTheNextDrawsAlike) {
    const test::ScopedWorldImage world(40, 40, 40);
    test::TempFolder folder;
    const std::unique_ptr<Kelvoran> store = test::MakeTerrainStore(folder, true);
    ASSERT_TRUE(store);
    std::vector<Picture> pictures;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        test::MainLogCursor log;
        pictures.push_back(DrawLabelAndBoxThenStop(store));
        ASSERT_FALSE(pictures.back().Empty());
        EXPECT_EQ(1u, test::CountOccurrences(log.NewText(), kReleased)) << "the group stayed";
        EXPECT_EQ(0u, LiveVertexBufferNames());
    }
    // The second viewer's objects live in a new group, whose names start
    // again where the first group's did: any name kept from the first would
    // draw the wrong buffer or texture here.
    EXPECT_EQ(0, PixelsOff(pictures[0], pictures[1]));
}

TEST(SharedGLObjects, ABufferTheHostStillHoldsKeepsTheGroup) {
    CVertexBuffer held;
    std::vector<float> corners = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    held.SetType(CVertexBuffer::VERTEX);
    held.LoadData(corners);
    {
        test::MainLogCursor log;
        test::RunningViewer viewer;
        ASSERT_TRUE(viewer.Start());
        {
            test::ScopedPassHook upload([&] {
                if (!held.HasBufferObject())
                    held.OnLoadVBO();
            });
            ASSERT_TRUE(test::WaitFor([&] { return held.HasBufferObject(); }));
        }
        viewer.Stop();
        EXPECT_EQ(1u, test::CountOccurrences(log.NewText(), kKeptByBuffers));
        EXPECT_EQ(0u, test::CountOccurrences(log.NewText(), kReleased));
    }
    EXPECT_EQ(1u, LiveVertexBufferNames());
    // Given up, the name is deleted by the next viewer, in the group it was
    // made in; that viewer's end then ends the group.
    held.ReleaseVideoResource();
    test::MainLogCursor log;
    test::RunningViewer viewer;
    ASSERT_TRUE(viewer.Start());
    EXPECT_TRUE(test::WaitFor([] { return LiveVertexBufferNames() == 0; }));
    viewer.Stop();
    EXPECT_EQ(1u, test::CountOccurrences(log.NewText(), kReleased));
}

} // namespace
