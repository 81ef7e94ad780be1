#include "NavigationTestWindow.h"

#include <functional>
#include <vector>

#include "picking/RayCollisionVistor.h"
#include "scene/CInformationTree.h"
#include "scene/CRenderable.h"
#include "scene/CullVisitor.h"
#include "viewer/WindowRegistry.h"

namespace navtest {
namespace {

using kmt::Vector3D;

constexpr double kInnerRadius = kEarthRadius - 1000.0;

// A camera 100 m below the ground, allowed there, looking down at half a
// radian from the vertical: under the centre pixel the ground ahead lies
// beyond the far distance and only the inner sphere 1000 m down is in reach.
class InputPickMaskTest : public NavigationTest {
protected:
    // The facade's pick at the centre pixel with the mask, as the input does.
    bool PickCentre(long mask, Vector3D &point) {
        std::string id;
        return TerrainViewer::instance().render.PickInWindow(
            *m_window, kWidth / 2, kHeight / 2, CInformationTree::GetRootID(), mask, point, id);
    }

    void SetUp() override {
        NavigationTest::SetUp();
        TerrainViewer_Camera::m_bSupportUnderGround = true;
        Place(World(-100.0, 0.0, 0.0), 0.5, 0.0);
        ASSERT_LT(Scene().heightAboveGround, 0.0);
        Nav().autoAction = kMotionNone;
    }
};

// The right double click picks without the inner sphere: nothing is hit,
// no orbit starts; the same pick with the wide mask finds the inner sphere.
TEST_F(InputPickMaskTest, TheRightDoubleClickLeavesTheInnerSphereOut) {
    SendAt(platform::WM_RBUTTONDBLCLK, kWidth / 2, kHeight / 2);
    EXPECT_NE(kMotionOrbit, Nav().autoAction);
    Vector3D point;
    EXPECT_FALSE(PickCentre(255, point));
    ASSERT_TRUE(PickCentre(1023, point));
    EXPECT_NEAR(kInnerRadius, point.Length(), 1.0);
}

// Measuring follows the cursor with the wide mask: the end of the line
// being drawn lies on the inner sphere.
TEST_F(InputPickMaskTest, TheMeasuringLineFollowsTheCursorOntoTheInnerSphere) {
    m_window->StartAnalysis(3);
    SendAt(platform::WM_LBUTTONDOWN, kWidth / 2, kHeight / 2);
    SendAt(platform::WM_LBUTTONUP, kWidth / 2, kHeight / 2);
    ASSERT_EQ(1, m_window->GetMeasureState());
    SendAt(platform::WM_MOUSEMOVE, kWidth / 2 + 10, kHeight / 2);
    EXPECT_NEAR(kInnerRadius, m_window->GetMeasureEnd().Length(), 1.0);
}

// A tree item that notes, each time a pick visits it, whether the pick
// tests triangles from the front only.
class SidednessProbe : public CRenderable {
public:
    SidednessProbe() : CRenderable(L"sidedness probe") {}
    long accept(NodeVisitor &visitor) override {
        if (!dynamic_cast<CullVisitor *>(&visitor))
            singleSided.push_back(GetSingleSidedTriangleTest());
        return CRenderable::accept(visitor);
    }
    std::vector<bool> singleSided;
};

// Under the ground, the double clicks pick surfaces from behind; the
// measurement picks (a click and the moving end) hit front faces only.
TEST_F(InputPickMaskTest, OnlyTheDoubleClicksPickFromBelowTheGround) {
    WindowRegistry::InstallSceneRule();
    WindowRegistry::SetCurrentWindow(m_window.get());
    auto *probe = new SidednessProbe();
    const std::string probeId = probe->GetID();
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group(CInformationTree::GetRootID(), probe));
    const int x = kWidth / 2, y = kHeight / 2;
    const struct {
        const char *input;
        std::function<void()> send;
        bool singleSided;
    } cases[] = {
        {"left double click", [&] { SendAt(platform::WM_LBUTTONDBLCLK, x, y); }, false},
        {"right double click", [&] { SendAt(platform::WM_RBUTTONDBLCLK, x, y); }, false},
        {"measuring click",
         [&] {
             m_window->StartAnalysis(3);
             SendAt(platform::WM_LBUTTONDOWN, x, y);
             SendAt(platform::WM_LBUTTONUP, x, y);
         },
         true},
        {"measuring line's end", [&] { SendAt(platform::WM_MOUSEMOVE, x + 10, y); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        Place(World(-100.0, 0.0, 0.0), 0.5, 0.0);
        probe->singleSided.clear();
        c.send();
        ASSERT_FALSE(probe->singleSided.empty()) << "the pick visits the tree";
        for (bool singleSided : probe->singleSided)
            EXPECT_EQ(singleSided, c.singleSided);
        EXPECT_TRUE(GetSingleSidedTriangleTest()) << "restored after the pick";
    }
    EXPECT_EQ(1, m_window->GetMeasureState());
    CInformationTree::DeleteItem(m_hWnd, probeId);
    WindowRegistry::SetCurrentWindow(nullptr);
}

} // namespace
} // namespace navtest
