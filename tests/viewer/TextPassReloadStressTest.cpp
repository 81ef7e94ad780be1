// A viewer draws without pause while the host loads a project of overlay
// labels and labels, deletes some of them and loads it again, with screen
// texts and POIs of the window in the same frames. A load empties the tree
// on the host's thread: nothing the window's text pass collected may be
// destroyed while the pass still draws it. Run under AddressSanitizer and
// ThreadSanitizer by CI's sanitizer stages.

#include <gtest/gtest.h>

#include <string>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "labels/Label.h"
#include "labels/LabelStructs.h"
#include "labels/OverlayLabel.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "scene/ProjectDocument.h"
#include "scene/ResPacker.h"
#include "support/TempFolder.h"
#include "viewer/CGLWindow.h"

namespace {

constexpr int kOverlayLabels = 48;

// Overlay labels across the window and labels on the side of the globe the
// camera sees, all in the root group.
void BuildTree(CGLWindow &window, HWND hWnd) {
    const std::string root = CInformationTree::GetRootID();
    for (int i = 0; i < kOverlayLabels; ++i) {
        OverlayLabel *overlay =
            ObjectManager::CreateOverlayLabel(hWnd, 2 + (i % 6) * 10, 4 + (i / 6 % 4) * 10, root, L"");
        ASSERT_NE(nullptr, overlay);
        overlay->setText(L"Overlay " + std::to_wstring(i));
        overlay->setColor(0x00FFFFFFu);
    }
    kmt::Vector3D towardsEye = window.Scene().Eye();
    towardsEye.Normalize();
    const kmt::Vector3D ground = towardsEye * CCoordSystem::kEarthRadius;
    for (int i = 0; i < 6; ++i) {
        _LabelStruct info;
        info.text = L"Label " + std::to_wstring(i);
        info.fontSize = 12;
        ASSERT_NE(nullptr, ObjectManager::CreateLabel(hWnd, info, ground.x, ground.y + 1000.0 * i,
                                                      ground.z, HeightAbsolute, root, L"label"));
    }
}

// The window's own texts and POIs, which the same frames draw.
void AddWindowTexts(CGLWindow &window) {
    kmt::Vector3D towardsEye = window.Scene().Eye();
    towardsEye.Normalize();
    for (int i = 0; i < 8; ++i) {
        kmt::Vector3D place = towardsEye * CCoordSystem::kEarthRadius;
        place.z += 1500.0 * i;
        const std::wstring name = L"text " + std::to_wstring(i);
        window.AddText(place, name.c_str(), 1.0e9f);
        window.AddPoi(static_cast<uint32_t>(i), static_cast<uint8_t>(i % 12), 1.0e9f, place,
                      name.c_str(), L"info");
    }
}

TEST(TextPassReloadStress, ProjectLoadsAndDeletionsWhileTheTextPassDraws) {
    constexpr int kLoads = 200;
    test::EventRecorder::Install();
    test::TempFolder temp;
    const std::wstring project = (temp / "texts.tqx").wstring();
    test::RunningViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CGLWindow &window = *viewer.window;
    BuildTree(window, viewer.hWnd);
    AddWindowTexts(window);
    ASSERT_EQ(0, ProjectDocument::Save(project, ProjectSaveInput{}));

    const std::string root = CInformationTree::GetRootID();
    const int passesBefore = test::EventRecorder::passes.load();
    for (int i = 0; i < kLoads; ++i) {
        ASSERT_EQ(0, ProjectDocument::Load(project, L"", nullptr)) << "load " << i;
        if (i % 3 == 1) {
            // Some items leave one by one, through the deferred release.
            std::string first;
            ASSERT_TRUE(CInformationTree::GetNextItem(viewer.hWnd, root, 11, first)) << i;
            EXPECT_TRUE(CInformationTree::DeleteItem(viewer.hWnd, first)) << i;
        }
        if (i % 5 == 2)
            CInformationTree::Release();
        if (i % 10 == 0)
            viewer.WaitForPasses(1);
    }
    ResPacker::instance().SetTQXFilePath(L"");
    EXPECT_GT(test::EventRecorder::passes.load(), passesBefore) << "the viewer kept drawing";

    // The pass goes on drawing the labels of the last load.
    ASSERT_EQ(0, ProjectDocument::Load(project, L"", nullptr));
    const uint64_t textFrames = window.OverlayTextPassFrames();
    EXPECT_TRUE(test::WaitFor([&] { return window.OverlayTextPassFrames() >= textFrames + 2; }));
    CInformationTree::Release();
}

} // namespace
