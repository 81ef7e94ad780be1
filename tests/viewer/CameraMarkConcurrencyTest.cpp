// The host moves the camera while the render thread is in the middle of a
// frame. The frame took its camera (and the "camera changed" mark) before
// the move; the next frame must still see the move as a change, or the
// camera's clamp above the ground never runs for it and the camera stays
// where the host left it, below the minimum altitude. (Before, the frame
// cleared the mark at its end and so wiped the host's change with its own;
// and it clamped and took the mark in two holds of the navigation lock, so a
// move landing between them was taken without its clamp.)

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "ViewerTestSupport.h"
#include "core/CLockable.h"
#include "scene/CInformationTree.h"
#include "scene/CRenderable.h"
#include "scene/CullVisitor.h"
#include "viewer/CGLWindow.h"
#include "viewer/NavigationState.h"
#include "viewer/WindowRegistry.h"

namespace {

constexpr double kEarthRadius = 6378137.0;

// A tree item that, once armed, stops the next cull pass that meets it (on
// the render thread, mid-frame) and runs the host's part on the host's
// thread before the frame goes on.
class MidFrameProbe : public CRenderable {
public:
    MidFrameProbe() : CRenderable(L"mid-frame probe") {}

    // Returns once the host's part has run inside a frame's cull pass.
    void RunInsideAFrame(const std::function<void()> &hostPart) {
        std::promise<void> inside, done;
        m_inside = &inside;
        m_done = done.get_future().share();
        m_armed = true;
        inside.get_future().wait();
        hostPart();
        done.set_value();
        // The frame has gone on once the probe is disarmed.
        while (m_busy)
            std::this_thread::yield();
    }

    long accept(NodeVisitor &visitor) override {
        if (dynamic_cast<CullVisitor *>(&visitor) && m_armed.exchange(false)) {
            m_busy = true;
            m_inside->set_value();
            m_done.wait();
            m_busy = false;
        }
        return CRenderable::accept(visitor);
    }

private:
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_busy{false};
    std::promise<void> *m_inside = nullptr;
    std::shared_future<void> m_done;
};

// The host's camera move: the eye below the minimum altitude, straight
// above the point, under the navigation lock as the host's camera calls do.
void PlaceEyeAboveGround(CGLWindow &window, double altitude, double longitude) {
    ScopedLock lock(&window.NavigationLock());
    const double r = kEarthRadius + altitude;
    window.Scene().SetEye(kmt::Vector3D(r * std::cos(longitude), r * std::sin(longitude), 0.0));
    window.MarkCameraChanged();
}

double EyeAltitude(CGLWindow &window) {
    ScopedLock lock(&window.NavigationLock());
    return window.Scene().Eye().Length() - kEarthRadius;
}

class CameraMarkConcurrency : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_viewer.Start());
        m_probe = new MidFrameProbe();
        m_probeId = m_probe->GetID();
        ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", m_probe));
        // The start's own camera moves are over.
        ASSERT_TRUE(m_viewer.WaitForPasses(2));
    }
    void TearDown() override {
        if (m_probe)
            CInformationTree::DeleteItem(m_viewer.hWnd, m_probeId);
        ASSERT_TRUE(m_viewer.WaitForPasses(2));
    }
    // Whether the frames lift the eye to the minimum altitude.
    bool Clamped() {
        const double minimum = GetNavigationSettings().minAltitude.load();
        // Generous: instrumented frames on a busy machine take seconds each.
        return test::WaitFor([&] { return EyeAltitude(*m_viewer.window) >= minimum - 1e-6; },
                             60000);
    }

    test::RunningViewer m_viewer;
    MidFrameProbe *m_probe = nullptr;
    std::string m_probeId;
};

TEST_F(CameraMarkConcurrency, AMoveDuringAFrameIsClampedByTheNextFrame) {
    m_probe->RunInsideAFrame([&] { PlaceEyeAboveGround(*m_viewer.window, 0.5, 0.3); });
    ASSERT_TRUE(m_viewer.WaitForPasses(3));
    EXPECT_GE(EyeAltitude(*m_viewer.window), GetNavigationSettings().minAltitude.load() - 1e-6)
        << "the frame after the move did not see it";
}

// The same without the probe: the host keeps moving the camera while frames
// run, wherever in a frame its move falls; every move is served.
TEST_F(CameraMarkConcurrency, EveryHostMoveAmongRunningFramesIsClamped) {
    for (int move = 0; move < 8; ++move) {
        SCOPED_TRACE("move " + std::to_string(move));
        PlaceEyeAboveGround(*m_viewer.window, 0.25, 0.01 * move);
        ASSERT_TRUE(Clamped());
    }
}

} // namespace
