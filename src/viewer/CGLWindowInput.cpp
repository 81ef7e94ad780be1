// The input handler of a viewer window: records what the next frame's
// navigation turns into camera motion, starts measurements, flights and the
// orbit animation, feeds the six-axis controller and chooses the cursor. It
// never draws. Host thread, under the window's navigation lock.
#include "viewer/CGLWindow.h"

#include <cmath>
#include <cstdlib>

#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/EarClipTriangulator.h"
#include "models/CTerrainRoute.h"
#include "primitives/CTerrainHole.h"
#include "picking/IntersectToolTipHoverVisitor.h"
#include "picking/RayCollisionVistor.h"
#include "platform/rawinput/RawInput.h"
#include "platform/time/Clock.h"
#include "platform/window/Window.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectRegistry.h"
#include "scenelayer/CSceneRoute.h"
#include "viewer/Hud.h"
#include "viewer/Mouse3DDevice.h"
#include "viewer/TerrainViewer.h"
#include "viewer/TerrainViewer_Camera.h"
#include "viewer/ViewerGlobals.h"

using kmt::Vector3D;

namespace {

// The tooltip pick's view of this window. The camera is read under the
// view-layout lock, so that a host-thread hover sees the eye and the view
// matrices of one frame.
class WindowToolTipHost : public IToolTipHost {
public:
    explicit WindowToolTipHost(CGLWindow &window) : m_window(window) {}

    // The returned view mask doubles as the success flag: 0 means the point lies outside the
    // client area, no view covers it, or it can't be unprojected. In those cases ray and length
    // stay as the caller passed them.
    uint8_t EyeRayAt(int32_t x, int32_t y, kmt::Ray &ray, double &length) override {
        if (!m_window.IsInsideClient(x, y))
            return 0;
        ScopedLock lock(&m_window.GetViewLayoutLock());
        RenderView *view = m_window.Views().ViewAt(x, y);
        Vector3D far;
        if (!view || !m_window.Views().UnProjectAt(x, y, far))
            return 0;
        ray.origin = m_window.Scene().Eye();
        ray.direction = far - ray.origin;
        // Normalize returns the length the vector had before scaling, so length becomes the
        // distance from the eye to the unprojected point and bounds the pick.
        length = ray.direction.Normalize();
        return view->GetViewMask();
    }
    bool IntersectRayFromEye(const Vector3D &direction, Vector3D &hit) override {
        return m_window.Scene().IntersectRayFromEye(direction, hit);
    }
    // Tests the point against the holes that the cull visitor of the view under the cursor has
    // gathered. The lock covers the whole walk over them, and the point is built as longitude then
    // latitude to match the order of the hole vertices.
    bool InsideCollectedHole(int32_t x, int32_t y, double longitude, double latitude) override {
        ScopedLock lock(&m_window.GetViewLayoutLock());
        RenderView *view = m_window.Views().ViewAt(x, y);
        if (!view)
            return false;
        const kmt::Vector2D point(longitude, latitude);
        return view->GetCullVisitor().AnyTerrainHole(
            [&](CTerrainHole &hole) { return PointInPolygon(point, hole.GetVerticesGP()); });
    }
    std::vector<std::string> DrapedIdsAt(int32_t x, int32_t y) override {
        std::vector<std::string> ids;
        m_window.Scene().ScreenToTerrain(x, y, ids);
        return ids;
    }
    // Null covers two cases: the id is not registered for this window, or its object is not a
    // CRenderable.
    CRenderable *FindRenderable(const std::string &id) override {
        Object *object = nullptr;
        HWND hWnd = m_window.Handle();
        if (!ObjectManager::GetObjectW(hWnd, id, object))
            return nullptr;
        return dynamic_cast<CRenderable *>(object);
    }

private:
    CGLWindow &m_window;
};

constexpr int kKeyV = 'V';
constexpr int kKeyJ = 'J';
constexpr int kKeySpace = 32;
// Rest time before a hover message. The mouse-move case arms it again at each move, so a tooltip
// pick runs once the cursor has stopped and not all along its path.
constexpr uint32_t kHoverMs = 200;
// A release this soon after the press is a click wherever it lies; one
// within kClickSlopMs is a click when it stays within kClickSlopPixels.
constexpr uint32_t kQuickClickMs = 100;
constexpr uint32_t kClickSlopMs = 1000;
constexpr int32_t kClickSlopPixels = 2;
// Measurement points closer than this (squared metres) to the last one are
// the same point clicked again.
constexpr double kSamePointSquared = 1e-6;

// The packed coordinates are signed 16-bit halves. While the mouse is captured the cursor can be
// left of the window: 0xFFFE must become -2, and without the cast it would be 65534 and break the
// click and drag distances.
int32_t SignedLow(long value) {
    return static_cast<int16_t>(platform::LowWord(value));
}
int32_t SignedHigh(long value) {
    return static_cast<int16_t>(platform::HighWord(value));
}

} // namespace

void CGLWindow::HandleMessage(unsigned int &message, unsigned int &wParam, long &lParam) {
    using namespace platform;
    // A camera route exporting its video owns the camera.
    if (m_interactionMode == 11)
        return;
    // UpdateNavigation takes the same lock on the render thread, so a frame sees the fields a
    // message changes all together. The view-layout and measure locks are taken inside this one;
    // keep that order when adding code.
    ScopedLock lock(&m_navigationLock);
    // Decoded for all messages but meaningful just for those that carry a position. For WM_INPUT,
    // lParam is a handle and these two values go unused.
    const int32_t x = SignedLow(lParam);
    const int32_t y = SignedHigh(lParam);
    switch (message) {
    case WM_SETFOCUS:
        m_bHasFocus = true;
        break;
    case WM_KILLFOCUS:
        // The button release may go to another window once focus is lost. Without this reset the
        // drag would go on with no button held.
        m_nav.bLeftDrag = m_nav.bRightDrag = m_nav.bMiddleDrag = m_nav.bHudDrag = false;
        m_bHasFocus = false;
        break;
    case WM_SETCURSOR:
        ChooseCursor();
        break;
    case WM_INPUT:
        OnRawInput(lParam);
        break;
    case WM_KEYUP:
        // The high bit of the key state says that the key is down at this moment.
        if (wParam == kKeyV && (GetAsyncKeyState(m_hWnd, VK_CONTROL) & 0x8000)) {
            GetNavigationSettings().showMemoryStats = true;
            uint64_t values[6] = {};
            // The return value fills the first slot and the call writes the other five through
            // references.
            values[0] =
                GetVirtualMemoryStatus(values[1], values[2], values[3], values[4], values[5]);
            // A shift by 20 turns bytes into megabytes, which then fit 32 bits: 3221225472 bytes
            // become 3072.
            for (int i = 0; i < 6; ++i)
                g_vmStats[i] = static_cast<uint32_t>(values[i] >> 20);
        } else if (wParam == kKeySpace && m_interactionMode == 13) {
            // Holding Space in mode 13 lifts the eye and skips the ground slide in
            // UpdateKeysAndJoystick; the flag is raised when that ends.
            m_walkCameraDirty = true;
        } else if (wParam == kKeyJ) {
            // One switch for two devices: UpdateSixAxisController tests this flag as well as the
            // joystick code.
            m_bJoystickEnabled = !m_bJoystickEnabled;
        }
        break;
    case WM_MOUSEMOVE:
        m_scene.navTooltipVisible = false;
        ChooseCursor();
        TrackMouseHover(m_hWnd, kHoverMs);
        // State 1 is a measurement in progress, whose loose end follows the cursor. A pick that
        // misses leaves the end at its last good place, and the measure lock is taken after the
        // pick so that it is held just for the copy.
        if (m_interactionMode == 12 && m_measureState == 1) {
            Vector3D point;
            if (PickForInput(x, y, kMeasurePickMask, point, PickSide::Front)) {
                ScopedLock measure(&m_measureLock);
                m_measureEnd = point;
            }
        } else if (m_interactionMode == 14) {
            DispatchToTasks(x, y, message, wParam, lParam);
        }
        break;
    case WM_LBUTTONDOWN:
        OnLeftPress(x, y, message, wParam, lParam);
        break;
    case WM_LBUTTONUP:
        OnLeftRelease(x, y, message, wParam, lParam);
        break;
    case WM_LBUTTONDBLCLK:
        OnLeftDoubleClick(x, y);
        break;
    case WM_RBUTTONDOWN:
        OnRightPress(x, y);
        break;
    case WM_RBUTTONUP:
        OnRightRelease(x, y);
        break;
    case WM_RBUTTONDBLCLK: {
        g_hudAction = 13;
        // Cleared before the pick, so that a double click which hits nothing leaves the camera at
        // rest instead of resuming the old motion.
        m_nav.autoAction = kMotionNone;
        Vector3D point;
        if (PickForInput(x, y, kOrbitPickMask, point, PickSide::FromBelowGround))
            StartOrbit(point);
        break;
    }
    case WM_MBUTTONDOWN:
        // Only layout 5 records the pressed view. UpdateSubView compares it with view 1 to decide
        // whether the input steers the sub view or the main camera.
        g_inputView = m_views->GetLayoutMode() == 5 ? m_views->ViewAt(x, y) : nullptr;
        g_hudAction = 14;
        SetCapture(m_hWnd);
        m_nav.autoAction = kMotionNone;
        m_nav.bMiddleDrag = true;
        ChooseCursor();
        // For the plain middle drag this is a fixed anchor: UpdateMiddleDrag reads the cursor's
        // vertical offset from it in each frame as a speed and does not move it along.
        m_nav.lastMouseX = m_nav.mouseX;
        m_nav.lastMouseY = m_nav.mouseY;
        break;
    case WM_MBUTTONUP:
        g_hudAction = 0;
        m_nav.bMiddleDrag = false;
        ReleaseMouseCapture();
        ChooseCursor();
        break;
    case WM_MOUSEWHEEL: {
        m_scene.navTooltipVisible = false;
        g_hudAction = 15;
        m_nav.autoAction = kMotionNone;
        ChooseCursor();
        // The high word is signed: a notch is +120 away from the user and -120 towards the user.
        const int32_t delta = static_cast<int16_t>(HighWord(static_cast<long>(wParam)));
        if (GetAsyncKeyState(m_hWnd, VK_CONTROL) & 0x8000) {
            NavigationSettings &settings = GetNavigationSettings();
            // One notch adds 120 * 0.01 = 1.2 and the sum is truncated, so 50 becomes 51. The
            // tests below then keep the depth within 0 to 100.
            int32_t depth = static_cast<int32_t>(delta * 0.01 + settings.stereoDepth.load());
            if (depth > 99)
                depth = 100;
            else if (depth < 1)
                depth = 0;
            settings.stereoDepth = depth;
        } else {
            // Stored, not applied: the render thread uses it up in UpdateWheel, UpdateFollowMode
            // or UpdateSubView and sets it to 0. A second message before that replaces the value
            // and does not add to it.
            m_nav.wheelDelta = static_cast<float>(delta);
        }
        break;
    }
    case WM_MOUSEHOVER: {
        // Over the navigation control its own tooltip is shown, and the break skips the scene pick
        // that would otherwise report what lies behind it.
        if (m_scene.HitHudArea(x, y)) {
            m_scene.UpdateHudTooltip(x, y);
            m_scene.navTooltipTime = platform::timeGetTime();
            break;
        }
        WindowToolTipHost host(*this);
        IntersectToolTipHoverVisitor hover;
        if (hover.UpdateToolTip(host, x, y))
            m_scene.SetMouseTip(hover.ToolTip().c_str());
        break;
    }
    default:
        break;
    }
}

// A press takes the camera from the running motion, then decides who owns the drag: a part of the
// navigation control, the task in mode 14, or the ground. UpdateNavigation carries the chosen drag
// out frame by frame.
void CGLWindow::OnLeftPress(int32_t x, int32_t y, unsigned int message, unsigned int wParam,
                            long lParam) {
    NavigationState &n = m_nav;
    g_inputView = m_views->GetLayoutMode() == 5 ? m_views->ViewAt(x, y) : nullptr;
    g_bMousePickMode = false;
    n.autoAction = kMotionNone;
    platform::SetCapture(m_hWnd);
    // Last and current position both start at the press, so old coordinates can't make the view
    // jump in the first frame. The press point and time are kept for the click test in
    // OnLeftRelease.
    n.mouseX = n.lastMouseX = n.pressX = x;
    n.mouseY = n.lastMouseY = n.pressY = y;
    n.pressTime = platform::timeGetTime();
    if (m_scene.HitHudArea(x, y)) {
        // Over the navigation control a press never drags the ground: it
        // holds one of its parts, or nothing.
        n.bLeftDrag = false;
        // An action of 0 means the control was hit between its parts; then neither drag flag is
        // set and the press moves nothing.
        const int32_t action = hud::NavigationActionAt(ClientWidth(), x, y);
        n.bHudDrag = action != 0;
        if (action != 0)
            g_hudAction = action;
    } else if (m_interactionMode == 14) {
        DispatchToTasks(x, y, message, wParam, lParam);
    } else {
        g_hudAction = 2;
        n.bLeftDrag = true;
        n.bHudDrag = false;
    }
    ChooseCursor();
    // Clears what an earlier glide left behind. Otherwise a release before the next drag step
    // could start inertia with that old speed.
    n.panVelocityLat = n.panVelocityLon = 0.0;
}

void CGLWindow::DispatchToTasks(int32_t x, int32_t y, unsigned int message, unsigned int wParam,
                                long lParam) {
    // The render thread writes the views' matrices under this lock each
    // frame; the task reads them through the view while the message runs.
    ScopedLock lock(&GetViewLayoutLock());
    m_scene.m_registry.DispatchTaskMessage(m_views->ViewAt(x, y), message, wParam, lParam);
}

void CGLWindow::OnLeftRelease(int32_t x, int32_t y, unsigned int message, unsigned int wParam,
                              long lParam) {
    NavigationState &n = m_nav;
    // Unsigned subtraction stays right when the millisecond counter wraps past 2^32 between press
    // and release.
    const uint32_t elapsed = platform::timeGetTime() - n.pressTime;
    const bool still =
        std::abs(x - n.pressX) <= kClickSlopPixels && std::abs(y - n.pressY) <= kClickSlopPixels;
    // A release after 80 ms is a click even 30 pixels away. After 500 ms it is one at 2 pixels
    // from the press, but at 3 pixels it ends a drag.
    const bool click = elapsed < kQuickClickMs || (elapsed < kClickSlopMs && still);
    if (click) {
        n.bLeftDrag = false;
        Vector3D point;
        if (m_interactionMode == 12 &&
            PickForInput(x, y, kMeasurePickMask, point, PickSide::Front))
            AddMeasurePoint(point);
    } else if (n.bLeftDrag) {
        n.bLeftDrag = false;
        // The glide continues with the velocities of the last UpdateLeftDrag. That method zeroes
        // them in a frame without movement, so holding the mouse still before letting go gives no
        // glide: StepPanInertia ends at its first step.
        if (n.autoAction == kMotionNone && GetNavigationSettings().panInertia) {
            n.autoAction = kMotionPanInertia;
            g_hudAction = 1;
        }
    }
    if (m_interactionMode == 14)
        DispatchToTasks(x, y, message, wParam, lParam);
    n.bMiddleDrag = false;
    n.bHudDrag = false;
    ReleaseMouseCapture();
    ChooseCursor();
}

// State 0 is nothing measured, 1 in progress, 2 finished. Modes 3 and 4 gather points until a
// right click in OnRightRelease sets state 2; mode 5 takes exactly two clicks, and the mouse moves
// between them drag the end point.
void CGLWindow::AddMeasurePoint(const Vector3D &point) {
    ScopedLock measure(&m_measureLock);
    switch (m_analysisMode) {
    case 3:
    case 4:
        // A click on a finished measurement starts a new one, so the old points are dropped here
        // and stay visible until then.
        if (m_measureState == 0 || m_measureState == 2) {
            m_measureState = 1;
            m_measurePoints.clear();
            m_measureEnd = point;
        }
        // The limit is squared, so points within 1 mm of the last one are skipped. The second
        // click of a double click thus adds no zero-length segment.
        if (m_measurePoints.empty() ||
            kmt::DistanceSquared(m_measurePoints.back(), point) > kSamePointSquared)
            m_measurePoints.push_back(point);
        break;
    case 5:
        if (m_measureState == 0 || m_measureState == 2) {
            m_measureState = 1;
            m_measureStart = m_measureEnd = point;
        } else {
            m_measureState = 2;
            m_measureEnd = point;
        }
        break;
    default:
        break;
    }
}

void CGLWindow::OnLeftDoubleClick(int32_t x, int32_t y) {
    if (m_interactionMode == 0)
        g_hudAction = 11;
    m_nav.autoAction = kMotionNone;
    // The control is tested first and returns in either case, so a double click on it never starts
    // a flight to the terrain behind it.
    if (m_scene.HitHudArea(x, y)) {
        if (hud::HitCompassRing(ClientWidth(), x, y))
            m_nav.autoAction = kMotionNorthUp;
        return;
    }
    CScene::PoiHit poi;
    if (PickPoiAt(m_nav.mouseX, m_nav.mouseY, poi)) {
        FlyToPoi(poi);
        return;
    }
    Vector3D point;
    if (!PickForInput(x, y, kMeasurePickMask, point, PickSide::FromBelowGround))
        return;
    // The geodetic x is the altitude. Without underground support a hit at or below 0 is lifted to
    // 0 at the same latitude and longitude, so the flight is not aimed below the surface.
    if (!TerrainViewer_Camera::m_bSupportUnderGround) {
        Vector3D g = point;
        WorldToGeodetic(g);
        if (g.x <= 0.0) {
            g.x = 0.0;
            GeodeticToWorld(g);
            point = g;
        }
    }
    const Vector3D eye = m_scene.Eye();
    // The limit is squared: within 10 m of the point no flight starts.
    if (m_interactionMode == 0 && kmt::DistanceSquared(eye, point) > 100.0) {
        // The flight covers four fifths of the way and ends looking at the point: from 1000 m away
        // the camera stops 200 m short of it.
        const Vector3D c = point * 0.8 + eye * 0.2;
        Vector3D direction = point - c;
        direction.Normalize();
        FlyTo(c, direction, false);
    }
}

void CGLWindow::OnRightPress(int32_t x, int32_t y) {
    NavigationState &n = m_nav;
    g_inputView = m_views->GetLayoutMode() == 5 ? m_views->ViewAt(x, y) : nullptr;
    g_hudAction = 12;
    platform::SetCapture(m_hWnd);
    // Only the return to north gives way here. A flight or a route keeps moving the eye while the
    // right drag turns the view.
    if (n.autoAction == kMotionNorthUp)
        n.autoAction = kMotionNone;
    // Each press starts as a free look; an orbit needs Ctrl and a terrain hit below.
    // OnRightRelease leaves the flag set, and UpdateMiddleDrag reads it too.
    n.bOrbitPointPicked = false;
    ChooseCursor();
    n.mouseX = n.lastMouseX = n.pressX = x;
    n.mouseY = n.lastMouseY = n.pressY = y;
    n.pressTime = platform::timeGetTime();
    n.bRightDrag = true;
    Vector3D point;
    if ((platform::GetAsyncKeyState(m_hWnd, platform::VK_CONTROL) & 0x8000) &&
        PickTerrainPoint(x, y, point)) {
        n.autoAction = kMotionNone;
        n.orbitPoint = point;
        n.bOrbitPointPicked = true;
    }
}

void CGLWindow::OnRightRelease(int32_t x, int32_t y) {
    NavigationState &n = m_nav;
    // The release that follows a right double click arrives after StartOrbit. Clearing the action
    // then would drop the value that belongs to the running orbit.
    if (n.autoAction != kMotionOrbit)
        g_hudAction = 0;
    n.bRightDrag = false;
    ReleaseMouseCapture();
    ChooseCursor();
    // The user lets go of the view: the route takes its direction back.
    if (n.currentTerrainRoute)
        n.currentTerrainRoute->SetUserOrbit(false);
    else if (n.currentSceneRoute)
        n.currentSceneRoute->SetUserOrbit(false);
    const uint32_t elapsed = platform::timeGetTime() - n.pressTime;
    const bool still =
        std::abs(x - n.pressX) <= kClickSlopPixels && std::abs(y - n.pressY) <= kClickSlopPixels;
    // A short, still right click closes a measurement in progress. Unlike the left button there is
    // no quick-click rule, so a fast flick of the view does not end it.
    if (elapsed < kClickSlopMs && still && m_interactionMode == 12 && m_measureState == 1)
        m_measureState = 2;
}

bool CGLWindow::PickForInput(int32_t x, int32_t y, long mask, Vector3D &world, PickSide side) {
    // Looking up from below needs back faces to count. That holds only when the caller asks for
    // it, underground support is on and the eye is below the ground; the scoped object keeps the
    // setting until the pick has returned.
    const bool fromBelow = side == PickSide::FromBelowGround &&
                           TerrainViewer_Camera::m_bSupportUnderGround &&
                           m_scene.heightAboveGround < 0.0;
    ScopedDoubleSidedPick pick(fromBelow);
    std::string id;
    return TerrainViewer::instance().render.PickInWindow(*this, x, y, CInformationTree::GetRootID(),
                                                         mask, world, id);
}

void CGLWindow::OnRawInput(long lParam) {
    // Header (16 bytes) and HID record of a 32-bit raw-input message.
    constexpr uint32_t kHeaderSize = 16;
    // The 16-byte header and the two 4-byte counts leave 16 bytes for the report itself.
    constexpr uint32_t kRecordSize = 40;
    constexpr uint32_t kTypeHid = 2;
    uint8_t record[kRecordSize] = {};
    // Compared as a signed number, so an error code of -1 is rejected together with records too
    // short to hold both counts.
    const int32_t read = platform::GetRawInputData(lParam, record, kRecordSize);
    if (read < static_cast<int32_t>(kHeaderSize + 8))
        return;
    // Little-endian words are put together byte by byte, which needs no alignment of the buffer.
    const auto u32 = [&](uint32_t at) {
        return static_cast<uint32_t>(record[at]) | (static_cast<uint32_t>(record[at + 1]) << 8) |
               (static_cast<uint32_t>(record[at + 2]) << 16) |
               (static_cast<uint32_t>(record[at + 3]) << 24);
    };
    if (u32(0) != kTypeHid)
        return;
    // The HID part: report size and count, then the report bytes.
    const uint32_t dataAt = kHeaderSize + 8;
    // Cannot wrap: the length test above guarantees at least 24 bytes.
    const uint32_t available = static_cast<uint32_t>(read) - dataAt;
    const uint8_t *data = record + dataAt;
    const auto i16 = [&](uint32_t at) {
        return static_cast<int16_t>(static_cast<uint16_t>(data[at]) |
                                    (static_cast<uint16_t>(data[at + 1]) << 8));
    };
    Mouse3DDevice &device = Mouse3DDevice::Instance();
    // When no report byte was read this is still the zero the record was filled with, and report 0
    // matches no branch.
    const uint8_t report = data[0];
    // Seven bytes are the report number and three 16-bit axes, at offsets 1, 3 and 5. Report 1
    // carries the translation and report 2 the rotation.
    if ((report == 1 || report == 2) && available >= 7) {
        constexpr float kScale = 1.0f / 128.0f;
        int32_t *raw = report == 1 ? m_nav.controllerTranslation : m_nav.controllerRotation;
        for (int i = 0; i < 3; ++i)
            raw[i] = i16(1 + 2 * i);
        // The raw integers stay in the navigation state while the device gets them divided by 128,
        // so 64 becomes 0.5. UpdateSixAxisController reads the device once per frame.
        const float v[3] = {raw[0] * kScale, raw[1] * kScale, raw[2] * kScale};
        if (report == 1)
            device.SetTranslation(v[0], v[1], v[2]);
        else
            device.SetRotation(v[0], v[1], v[2]);
    } else if (report == 3) {
        const uint32_t none[2] = {0, 0};
        device.SetButtons(none);
    }
}
