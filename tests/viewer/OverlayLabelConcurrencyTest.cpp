// A host thread changes overlay labels (every setter, hit tests, copies,
// removal) while the render thread lays them out and draws them in the
// window's overlay pass. Run under ThreadSanitizer by CI's threading stage.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ViewerTestSupport.h"
#include "labels/OverlayLabel.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "support/ImageFixture.h"
#include "support/TempFolder.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"
#include "viewer/TerrainViewer_Utils.h"

namespace {

// Panels of one colour, 8 x 8.
std::filesystem::path WritePanel(const test::TempFolder &folder, const char *name, uint8_t r,
                                 uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 64; ++i)
        rgb.insert(rgb.end(), {r, g, b});
    const std::filesystem::path path = folder / name;
    test::WriteFileBytes(path, test::EncodePNG(8, 8, 3, rgb));
    return path;
}

TEST(OverlayLabelConcurrencyTest, HostSettersRaceTheOverlayPass) {
    test::EventRecorder::Install();
    test::TempFolder folder;
    const std::wstring panels[2] = {WritePanel(folder, "red.png", 255, 0, 0).wstring(),
                                    WritePanel(folder, "blue.png", 0, 0, 255).wstring()};
    test::RunningViewer viewer;
    ASSERT_TRUE(viewer.Start());
    const std::string root = CInformationTree::GetRootID();
    OverlayLabel *kept = ObjectManager::CreateOverlayLabel(viewer.hWnd, 20, 12, root, L"");
    ASSERT_NE(nullptr, kept);
    kept->setText(L"Kept");
    const float keptX = kept->getX(), keptY = kept->getY();

    std::atomic<bool> stop{false};
    // A second host thread only reads and hit-tests, as a host's mouse
    // handler would while another thread edits.
    std::thread reader([&] {
        while (!stop.load()) {
            (void)kept->getText();
            (void)kept->getRotation();
            (void)kept->intersectWindowPt(20, 12);
            (void)kept->intersectScreePt(20, 36);
            (void)kept->GetOverlayText().TexCoordsPending();
        }
    });
    for (int round = 0; round < 40; ++round) {
        const float f = float(round % 8);
        kept->setText(round % 5 == 4 ? L"" : L"Round " + std::to_wstring(round));
        kept->setFontSize(10 + round % 6);
        kept->setTextLayout(uint32_t(round % 9));
        kept->setImageFileName(round % 3 == 0 ? L"" : panels[round % 2]);
        kept->setColor(0x00FFFF00u + uint32_t(round));
        kept->setAlpha(0.5f + f / 16.0f);
        kept->setSizeMode(uint32_t(round % 2));
        kept->setWidth(round % 2 ? 0.25f : 20.0f + f);
        kept->setHeight(round % 2 ? 0.25f : 10.0f + f);
        kept->setX(keptX + f);
        kept->setY(keptY - f);
        kept->setRealDepth(f);
        kept->setRotation(f * 45.0f);
        kept->setFocused(round % 4 == 1);
        kept->setVisibleMask(round % 7 == 6 ? 0x70 : 0xF0);
        {
            // A copy shares the text, drawn while the original changes.
            OverlayLabel copy(*kept);
            copy.setRotation(f);
        }
        // A label that lives for a few frames, removed while it may be in
        // the pass.
        OverlayLabel *brief =
            ObjectManager::CreateOverlayLabel(viewer.hWnd, 40, 30, root, L"");
        ASSERT_NE(nullptr, brief);
        brief->setText(L"Brief");
        brief->setImageFileName(panels[round % 2]);
        if (round % 2)
            viewer.WaitForPasses(1);
        EXPECT_TRUE(CInformationTree::DeleteItem(viewer.hWnd, brief->GetID()));
    }
    stop = true;
    reader.join();

    // The pass is still sound: the kept label, turned back, shows its panel.
    kept->setImageFileName(panels[0]);
    kept->setSizeMode(0);
    kept->setWidth(10.0f);
    kept->setHeight(8.0f);
    kept->setX(keptX);
    kept->setY(keptY);
    kept->setRotation(0.0f);
    kept->setAlpha(1.0f);
    kept->setColor(0x00FFFFFFu);
    kept->setFocused(false);
    kept->setVisibleMask(0xF0);
    EXPECT_TRUE(test::WaitFor([&] {
        int width = 64, height = 48;
        const unsigned char *pixels =
            TerrainViewer::instance().utils.CaptureScreen(viewer.hWnd, width, height);
        if (!pixels)
            return false;
        // Host point (20, 12): (20, 36) from the bottom, BGR.
        const unsigned char *p = pixels + (size_t(36) * 64 + 20) * 3;
        return p[2] > 240 && p[1] < 16 && p[0] < 16;
    }));
    EXPECT_TRUE(CInformationTree::DeleteItem(viewer.hWnd, kept->GetID()));
}

} // namespace
