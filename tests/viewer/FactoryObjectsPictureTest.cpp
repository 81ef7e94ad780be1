// What objects the host makes through the factory change in a captured
// picture of a viewer looking straight down at them: a label leaves it for
// good once deleted.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DownLookPicture.h"
#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "labels/Label.h"
#include "labels/LabelStructs.h"
#include "labels/VideoLabel.h"
#include "platform/dataengine/Kelvoran.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "support/TempFolder.h"
#include "support/VideoClipWriter.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

using kmt::Vector3D;

using namespace test::downlook;

// A viewer over the flat terrain under a one-colour world image, the
// camera straight down at the place.
class DownView : public ::testing::Test {
protected:
    // Each step leans on the one before: the viewer draws from the store, the window is made the
    // active one before the terrain loads, and the camera is placed before the reference picture
    // is taken. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        m_store = test::MakeTerrainStore(m_storeFolder, true);
        ASSERT_TRUE(m_store);
        ASSERT_TRUE(m_viewer.Start(m_store.get(), kWidth, kHeight));
        ASSERT_TRUE(WindowRegistry::Activate(m_viewer.hWnd));
        ASSERT_EQ(SceneResult::kOk,
                  TerrainViewer::instance().terrain.Load(L"dem.tqt", L"secret"));
        test::LookStraightDown(*m_viewer.window, kEyeHeight, kLat, kLon);
        // The condition accepts every picture, so this takes the bare terrain as it settles. It
        // has to come before any object is made, since both pixel counts below are differences
        // from it.
        m_empty = Settled([](const Picture &) { return true; });
        ASSERT_FALSE(m_empty.Empty());
    }
    void TearDown() override { m_viewer.Stop(); }

    Picture Settled(const std::function<bool(const Picture &)> &wanted) {
        return test::downlook::Settled(m_viewer, wanted, 20000);
    }
    // Waits for a picture with at least kEnoughPixels changed, then counts again in the picture
    // that came back, so the caller's assertion judges the picture itself and can report the
    // number.
    int ShownPixels() {
        return ChangedNearPlace(
            Settled([&](const Picture &p) { return ChangedNearPlace(p, m_empty) >= kEnoughPixels; }),
            m_empty);
    }
    // The counterpart of ShownPixels for an empty view: the match must be exact, so one changed
    // pixel near the place is enough to keep it waiting.
    int ClearedPixels() {
        return ChangedNearPlace(Settled([&](const Picture &p) {
                                    return ChangedNearPlace(p, m_empty) == 0;
                                }),
                                m_empty);
    }

    const test::ScopedWorldImage m_world{40, 40, 40};
    test::TempFolder m_storeFolder;
    // Declared before the viewer, which is given only a raw pointer to it; members are destroyed
    // in reverse order, so the store outlives the viewer.
    std::unique_ptr<Kelvoran> m_store;
    test::RunningViewer m_viewer;
    Picture m_empty;
    const std::string m_root = CInformationTree::GetRootID();
};

TEST_F(DownView, DeletedTextLabelStaysOutOfThePictureWhileOtherObjectsAreMade) {
    _LabelStruct text;
    text.text = L"ROUND";
    // Red and blue are equal, so the colour is the same in RGB and BGR order, and it stands out
    // from the 40, 40, 40 grey of the ground.
    text.textColor = 0xFF00FF;
    text.fontName = L"Arial";
    text.fontSize = 28;
    text.leaderMode = 0;
    text.scaleFactor = 60.0;
    const Vector3D p = Near(0, 0, 60);
    Label *label = ObjectManager::CreateLabel(m_viewer.hWnd, text, p.x, p.y, p.z,
                                              HeightRelativeToGround, m_root, L"text label");
    ASSERT_NE(nullptr, label);
    // Copied while the label exists, because the pointer is not used again once the item is
    // deleted.
    const std::string id = label->GetID();
    // Without this the zero expected after the deletion would also hold for a label that had never
    // been drawn.
    ASSERT_GE(ShownPixels(), kEnoughPixels) << "the label is drawn";
    ASSERT_TRUE(CInformationTree::DeleteItem(m_viewer.hWnd, id));
    ASSERT_EQ(0, ClearedPixels()) << "the label leaves the picture";
    // Other objects come and go, none of them in view.
    for (int i = 0; i < 3; ++i) {
        CLocation *far = ObjectManager::CreateLocation(m_viewer.hWnd, Near(5000, 5000, 300), 0.0,
                                                       0.0, HeightRelativeToGround, m_root,
                                                       L"location");
        ASSERT_NE(nullptr, far);
        // Checked after each creation, so a label that comes back is tied to the object that
        // brought it back; EXPECT lets the remaining rounds run.
        EXPECT_EQ(0, ClearedPixels()) << "after object " << i;
    }
}

TEST_F(DownView, VideoLabelShowsItsClipWhereItIsMade) {
    const std::filesystem::path clip = m_storeFolder.Path() / "clip.avi";
    // The 32 by 32 size is given twice, to the writer and to the painter that fills each frame by
    // its index, and the two must agree.
    ASSERT_TRUE(test::WriteVideoClip(clip.string(), 32, 32, 4, 25,
                                     [](int i, std::vector<uint8_t> &rgb) {
                                         test::PaintRedOverBlue(i, 32, 32, rgb);
                                     }));
    _VideoLabelStruct info;
    info.imageFileName = clip.wstring();
    info.leaderMode = 0;
    info.scaleFactor = 8.0;
    const Vector3D p = Near(0, 0, 60);
    VideoLabel *label = ObjectManager::CreateVideoLabel(m_viewer.hWnd, info, p.x, p.y, p.z,
                                                        HeightRelativeToGround, m_root,
                                                        L"video label");
    ASSERT_NE(nullptr, label);
    // Counts pixels that differ from the bare terrain, whatever their colour, so it shows that
    // something is drawn at the place but not which frame.
    EXPECT_GE(ShownPixels(), kEnoughPixels) << "the clip is drawn";
}

} // namespace
