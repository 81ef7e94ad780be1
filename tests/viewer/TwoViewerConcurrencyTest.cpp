#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "ViewerTestSupport.h"
#include "core/Vector3D.h"
#include "platform/dataengine/Kelvoran.h"
#include "primitives/CBox.h"
#include "primitives/CRegularPolygon.h"
#include "scene/ProjectDocument.h"
#include "support/TempFolder.h"
#include "scene/CInformationTree.h"
#include "scene/SceneTypes.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

using kmt::Vector3D;

constexpr double kEarthRadius = 6378137.0;
constexpr double kAltitude = 16500000.0;
constexpr double kAhead = 5000000.0; // beyond the near plane at this altitude
constexpr int kFrames = 1000;
constexpr int kBoxesBehind = 300;

// One viewer's camera and the boxes it must see (ahead of its eye) or not
// (behind its eye). The two cameras look at the earth from directions 90
// degrees apart, so neither frustum holds the other's boxes.
struct ViewerCase {
    Vector3D eye, forward, up;
    std::vector<CBox *> ahead, behind;
    std::set<const IDrawable *> expected;
    std::atomic<int> checkedFrames{0};
    std::atomic<int> wrongFrames{0};
    bool cameraSet = false;
    int framesSinceCamera = 0;
};

CBox *MakeBox(const Vector3D &centre) {
    auto *box = new CBox(centre, 1000.0, 1000.0, 1000.0, 0.0, 0xFFFFFFFFu, 1.0, 0xFF00FF00u,
                         HeightAbsolute, L"box");
    box->SetMaxVisibilityDistance(1e8);
    return box;
}

void PlaceBoxes(ViewerCase &c) {
    const Vector3D right = c.forward ^ c.up;
    const Vector3D front = c.eye + c.forward * kAhead;
    for (const Vector3D &offset : {Vector3D(0, 0, 0), c.up * 400000.0, right * -400000.0})
        c.ahead.push_back(MakeBox(front + offset));
    // Many boxes behind the eye make each walk of the tree long enough for the
    // other window's frame to start meanwhile.
    for (int i = 0; i < kBoxesBehind; ++i)
        c.behind.push_back(MakeBox(c.eye - c.forward * (kAhead + 1000.0 * i)));
    for (CBox *box : c.ahead)
        c.expected.insert(box);
    for (CBox *box : c.ahead)
        ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group(CInformationTree::GetRootID(), box));
    for (CBox *box : c.behind)
        ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group(CInformationTree::GetRootID(), box));
}

void SetCamera(CGLWindow &window, const ViewerCase &c) {
    const Vector3D right = c.forward ^ c.up;
    for (int i = 0; i < 3; ++i) {
        window.Scene().eye[i] = (&c.eye.x)[i];
        window.Scene().forward[i] = (&c.forward.x)[i];
        window.Scene().up[i] = (&c.up.x)[i];
        window.Scene().right[i] = (&right.x)[i];
    }
    window.MarkCameraChanged();
}

// On the window's render thread after each frame: the first view's queues
// hold exactly the boxes of its own camera.
void CheckFrame(CGLWindow &window, ViewerCase &c) {
    if (!c.cameraSet) {
        SetCamera(window, c);
        c.cameraSet = true;
        return;
    }
    // The frame after the camera moved may draw with the previous queues.
    if (++c.framesSinceCamera < 3)
        return;
    CullVisitor &cull = window.Views().GetView(0).GetCullVisitor();
    std::set<const IDrawable *> accepted(cull.GetOpaqueQueue().begin(),
                                         cull.GetOpaqueQueue().end());
    accepted.insert(cull.GetTransparentQueue().begin(), cull.GetTransparentQueue().end());
    if (accepted != c.expected)
        ++c.wrongFrames;
    ++c.checkedFrames;
}

TEST(TwoViewerConcurrency, EachWindowCullsWithItsOwnFrustumOverAThousandFrames) {
    WindowRegistry::SetMaxWindowCount(3);
    std::array<test::RunningViewer, 2> viewers;
    for (test::RunningViewer &viewer : viewers)
        ASSERT_TRUE(viewer.Start());
    const std::array<CGLWindow *, 2> windows = {viewers[0].window, viewers[1].window};

    const double distance = kEarthRadius + kAltitude;
    std::array<ViewerCase, 2> cases;
    cases[0].eye = Vector3D(distance, 0, 0);
    cases[0].forward = Vector3D(-1, 0, 0);
    cases[0].up = Vector3D(0, 0, 1);
    cases[1].eye = Vector3D(0, distance, 0);
    cases[1].forward = Vector3D(0, -1, 0);
    cases[1].up = Vector3D(0, 0, 1);
    for (ViewerCase &c : cases)
        PlaceBoxes(c);

    {
        test::ScopedPassHook hook([&] {
            for (size_t i = 0; i < windows.size(); ++i)
                if (windows[i]->IsRenderThread())
                    CheckFrame(*windows[i], cases[i]);
        });
        EXPECT_TRUE(test::WaitFor(
            [&] { return cases[0].checkedFrames >= kFrames && cases[1].checkedFrames >= kFrames; },
            600000));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(cases[i].checkedFrames.load(), kFrames);
        EXPECT_EQ(0, cases[i].wrongFrames.load());
    }
}

// The tree is one per process, the id maps one per window: loads, deletes
// and saves on alternating current windows, while both windows draw (each
// over a terrain it opens meanwhile, with a shape draped on it), update and
// destroy what was deleted each frame, must never leave one window's map
// pointing at what the other window's release destroyed.
TEST(TwoViewerConcurrency, LoadsDeletesAndSavesOnAlternatingWindowsWhileBothDraw) {
    constexpr int kRounds = 40;
    WindowRegistry::SetMaxWindowCount(3);
    TerrainViewer &viewer = TerrainViewer::instance();
    const test::ReliefShown relief;
    test::TempFolder folder;
    const std::unique_ptr<Kelvoran> store = test::MakeTerrainStore(folder);
    ASSERT_NE(nullptr, store);
    std::array<test::RunningViewer, 2> viewers;
    for (test::RunningViewer &running : viewers)
        ASSERT_TRUE(running.Start(store.get()));
    const std::array<HWND, 2> handles = {viewers[0].hWnd, viewers[1].hWnd};
    const std::wstring project = (folder / "two.tqx").wstring();
    const std::wstring saved = (folder / "saved.tqx").wstring();

    ASSERT_TRUE(WindowRegistry::Activate(handles[0]));
    // The tree is the process's: start from an empty one whatever earlier
    // tests of the program left in it, so the root's first child is ours.
    CInformationTree::Release();
    const Vector3D ground(kEarthRadius, 0, 0);
    std::string group;
    ASSERT_TRUE(CInformationTree::CreateGroup(handles[0], L"objects", "__ROOT__", group));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group(
            group, MakeBox(ground + Vector3D(0, 1000.0 * i, 0))));
    // A shape draped on the ground, drawn through the terrain overlay.
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group(
        "__ROOT__", new CRegularPolygon(ground, 500.0, 32, 0xFF0000FFul, 0.5, 0xFF00FF00ul,
                                        HeightClampToGround, L"drape")));
    ASSERT_EQ(0, ProjectDocument::Save(project, ProjectSaveInput{}));

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const HWND current = handles[size_t(round % 2)];
        ASSERT_TRUE(WindowRegistry::Activate(current));
        ASSERT_EQ(0, ProjectDocument::Load(project, L"", nullptr));
        // The first round of each window opens its terrain while the other
        // window draws; later rounds find it open.
        const long opened = viewer.terrain.Load(L"dem.tqt", L"secret");
        EXPECT_TRUE(opened == SceneResult::kOk || opened == SceneResult::kDuplicateId) << opened;
        EXPECT_TRUE(viewer.terrain.IsConnected(current));
        std::string first;
        ASSERT_TRUE(CInformationTree::GetNextItem(current, "__ROOT__", 11, first));
        ASSERT_TRUE(CInformationTree::GetNextItem(current, first, 11, first));
        EXPECT_TRUE(CInformationTree::DeleteItem(current, first));
        EXPECT_EQ(0, ProjectDocument::Save(saved, ProjectSaveInput{}));
        // Both windows draw a frame of each state now and then.
        if (round % 4 == 0) {
            const int target = test::EventRecorder::passes + 4;
            EXPECT_TRUE(test::WaitFor([&] { return test::EventRecorder::passes >= target; }));
        }
    }
    for (HWND hWnd : handles) {
        ASSERT_TRUE(WindowRegistry::Activate(hWnd));
        CInformationTree::Release();
    }
}

} // namespace
