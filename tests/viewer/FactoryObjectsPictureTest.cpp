// What objects the host makes through the factory change in a captured
// picture of a viewer looking straight down at them: a label leaves it for
// good once deleted.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "labels/Label.h"
#include "labels/LabelStructs.h"
#include "platform/dataengine/Kelvoran.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "support/TempFolder.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

using kmt::Vector3D;

constexpr int kWidth = 160, kHeight = 120;
constexpr double kLon = 10.0, kLat = 10.0;
constexpr double kEyeHeight = 1500.0;
constexpr double kPi = 3.14159265358979323846;
// Pixels of the middle of the window that must change for an object to
// count as drawn.
constexpr int kEnoughPixels = 12;

// A source point (degrees, metres) east and north of the place by metres.
Vector3D Near(double east, double north, double height) {
    const double metresPerDegree = CCoordSystem::kEarthRadius * kPi / 180.0;
    return Vector3D(kLon + east / (metresPerDegree * std::cos(kLat * kPi / 180.0)),
                    kLat + north / metresPerDegree, height);
}

// A capture, red-green-blue; empty when the capture failed.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool Empty() const { return rgb.empty(); }
    const uint8_t *At(int x, int y) const { return &rgb[size_t(y * width + x) * 3]; }
};

Picture Capture(HWND hWnd) {
    Picture picture;
    int w = kWidth, h = kHeight;
    const unsigned char *bgr = TerrainViewer::instance().utils.CaptureScreen(hWnd, w, h);
    if (bgr == nullptr)
        return picture;
    picture.width = w;
    picture.height = h;
    picture.rgb.resize(size_t(w * h) * 3);
    for (size_t i = 0; i < picture.rgb.size(); i += 3)
        for (size_t c = 0; c < 3; ++c)
            picture.rgb[i + c] = bgr[i + 2 - c];
    return picture;
}

// Pixels of the window's middle that differ from the picture without the
// object.
int ChangedNearPlace(const Picture &p, const Picture &empty) {
    if (p.Empty() || empty.Empty() || p.width != empty.width || p.height != empty.height)
        return -1;
    int count = 0;
    for (int y = kHeight / 2 - 24; y < kHeight / 2 + 24; ++y)
        for (int x = kWidth / 2 - 30; x < kWidth / 2 + 30; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(p.At(x, y)[c] - empty.At(x, y)[c]) > 24) {
                    ++count;
                    break;
                }
    return count;
}

// A viewer over the flat terrain under a one-colour world image, the
// camera straight down at the place.
class DownView : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = test::MakeTerrainStore(m_storeFolder, true);
        ASSERT_TRUE(m_store);
        ASSERT_TRUE(m_viewer.Start(m_store.get(), kWidth, kHeight));
        ASSERT_TRUE(WindowRegistry::Activate(m_viewer.hWnd));
        ASSERT_EQ(SceneResult::kOk,
                  TerrainViewer::instance().terrain.Load(L"dem.tqt", L"secret"));
        test::LookStraightDown(*m_viewer.window, kEyeHeight, kLat, kLon);
        m_empty = Settled([](const Picture &) { return true; });
        ASSERT_FALSE(m_empty.Empty());
    }
    void TearDown() override { m_viewer.Stop(); }

    // The picture once two captures a few frames apart agree and the
    // condition holds (or the wait ran out).
    Picture Settled(const std::function<bool(const Picture &)> &wanted) {
        Picture last;
        test::WaitFor([&] {
            m_viewer.WaitForPasses(2);
            if (!TerrainViewer::instance().terrain.IsSettled(m_viewer.hWnd))
                return false;
            Picture now = Capture(m_viewer.hWnd);
            const bool steady = !last.Empty() && !now.Empty() && now.rgb == last.rgb &&
                                wanted(now);
            last = std::move(now);
            return steady;
        }, 20000);
        return last;
    }
    int ShownPixels() {
        return ChangedNearPlace(
            Settled([&](const Picture &p) { return ChangedNearPlace(p, m_empty) >= kEnoughPixels; }),
            m_empty);
    }
    int ClearedPixels() {
        return ChangedNearPlace(Settled([&](const Picture &p) {
                                    return ChangedNearPlace(p, m_empty) == 0;
                                }),
                                m_empty);
    }

    const test::ScopedWorldImage m_world{40, 40, 40};
    test::TempFolder m_storeFolder;
    std::unique_ptr<Kelvoran> m_store;
    test::RunningViewer m_viewer;
    Picture m_empty;
    const std::string m_root = CInformationTree::GetRootID();
};

TEST_F(DownView, DeletedTextLabelStaysOutOfThePictureWhileOtherObjectsAreMade) {
    _LabelStruct text;
    text.text = L"ROUND";
    text.textColor = 0xFF00FF;
    text.fontName = L"Arial";
    text.fontSize = 28;
    text.leaderMode = 0;
    text.scaleFactor = 60.0;
    const Vector3D p = Near(0, 0, 60);
    Label *label = ObjectManager::CreateLabel(m_viewer.hWnd, text, p.x, p.y, p.z,
                                              HeightRelativeToGround, m_root, L"text label");
    ASSERT_NE(nullptr, label);
    const std::string id = label->GetID();
    ASSERT_GE(ShownPixels(), kEnoughPixels) << "the label is drawn";
    ASSERT_TRUE(CInformationTree::DeleteItem(m_viewer.hWnd, id));
    ASSERT_EQ(0, ClearedPixels()) << "the label leaves the picture";
    // Other objects come and go, none of them in view.
    for (int i = 0; i < 3; ++i) {
        CLocation *far = ObjectManager::CreateLocation(m_viewer.hWnd, Near(5000, 5000, 300), 0.0,
                                                       0.0, HeightRelativeToGround, m_root,
                                                       L"location");
        ASSERT_NE(nullptr, far);
        EXPECT_EQ(0, ClearedPixels()) << "after object " << i;
    }
}

} // namespace
