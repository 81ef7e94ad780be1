// Small window operations behind the facades: help and pick modes, screen
// texts, layout changes, triggers, occluders and the pen settings.
#include "viewer/CGLWindow.h"

#include <algorithm>

#include "core/CLockable.h"
#include "platform/window/Window.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"

namespace {

// Values g_hudAction holds while one of the two pick modes runs; ending either mode writes 0 back.
constexpr int32_t kHudActionAddTagHelp = 17;
constexpr int32_t kHudActionMousePick = 21;

} // namespace

// Tag help and mouse pick share the global action code and pick flag, so starting one replaces the
// other, and either stop call ends whichever is in force.
void CGLWindow::ShowAddTagHelp() {
    g_hudAction = kHudActionAddTagHelp;
    g_bMousePickMode = true;
    platform::SetCursor(m_hWnd, m_hCursorPick);
}

void CGLWindow::HideAddTagHelp() {
    g_hudAction = 0;
    g_bMousePickMode = false;
    platform::SetCursor(m_hWnd, m_hCursorIdle);
}

void CGLWindow::StartMousePick() {
    g_hudAction = kHudActionMousePick;
    g_bMousePickMode = true;
    platform::SetCursor(m_hWnd, m_hCursorPick);
}

void CGLWindow::StopMousePick() {
    g_hudAction = 0;
    g_bMousePickMode = false;
    platform::SetCursor(m_hWnd, m_hCursorIdle);
}

// A null text stops here; the scene's own length limit still applies to the rest.
void CGLWindow::AddText(const kmt::Vector3D &position, const wchar_t *text, float maxDistance) {
    if (text)
        m_scene.AddText(position, text, maxDistance);
}

void CGLWindow::RemoveAllText() {
    m_scene.RemoveAllText();
}

// Layout, inset, projection and size changes all take the GL lock, so none of them can interleave
// with another.
void CGLWindow::SetViewportMode(uint8_t mode) {
    ScopedLock lock(&m_glLock);
    m_views->SetLayoutMode(mode);
}

void CGLWindow::SetSubViewPosition(float x, float y, float width, float height) {
    ScopedLock lock(&m_glLock);
    m_views->SetInsetRect(x, y, width, height);
}

// Writes the four side bounds of view 0 exactly as given; the other views keep theirs.
void CGLWindow::SetOrtho(double left, double right, double bottom, double top) {
    ScopedLock lock(&m_glLock);
    RenderView &view = m_views->GetView(0);
    view.left = left;
    view.right = right;
    view.bottom = bottom;
    view.top = top;
}

void CGLWindow::SetPenSize(float /*size*/) {}

void CGLWindow::SetPenColor(uint32_t /*colour*/) {}

void CGLWindow::AddCameraTrigger(uint32_t id, double x, double y, double z, uint32_t value,
                                 bool flag) {
    ScopedLock lock(&m_scene.m_cameraTriggerLock);
    // The last value is the record's fired flag, so a new trigger starts unfired. Ids are not
    // compared with those already listed, so a repeated id gives a second record.
    m_scene.m_cameraTriggers.push_back({id, x, y, z, value, flag, false});
}

void CGLWindow::AddMouseTrigger(uint32_t id, double x, double y, double z, uint32_t value,
                                bool flag) {
    ScopedLock lock(&m_scene.m_mouseTriggerLock);
    // This list is separate from the camera triggers: the same id may stand in both, and
    // RemoveCameraTrigger leaves this one alone.
    m_scene.m_mouseTriggers.push_back({id, x, y, z, value, flag, false});
}

// Erases the first record with the id, the oldest one; a duplicate added later stays until another
// call. An unknown id changes nothing.
void CGLWindow::RemoveCameraTrigger(uint32_t id) {
    ScopedLock lock(&m_scene.m_cameraTriggerLock);
    auto &triggers = m_scene.m_cameraTriggers;
    const auto found = std::find_if(triggers.begin(), triggers.end(),
                                    [id](const TriggerRecord &t) { return t.id == id; });
    if (found != triggers.end())
        triggers.erase(found);
}

void CGLWindow::AddOccluder(const std::string &id) {
    ScopedLock lock(&m_analysisLock);
    // The ids form a set, so adding one twice keeps a single entry and its order of arrival is not
    // kept.
    m_occluders.insert(id);
}

void CGLWindow::ClearOccluders() {
    ScopedLock lock(&m_analysisLock);
    m_occluders.clear();
}

// Width sits in the upper 32 bits and height in the lower, so one load yields a pair from the same
// store, without the GL lock. 1280 x 720 is held as 0x00000500000002D0.
CGLWindow::ClientExtent CGLWindow::ClientSize() const {
    const uint64_t packed = m_clientSize.load();
    return {int32_t(uint32_t(packed >> 32)), int32_t(uint32_t(packed))};
}

void CGLWindow::StoreClientSize(int32_t width, int32_t height) {
    // The height passes through uint32_t first: a negative one widened directly to 64 bits would
    // set the upper half and overwrite the width.
    m_clientSize.store(uint64_t(uint32_t(width)) << 32 | uint32_t(height));
}

// The stored size, the views and the scene change under one hold of the GL lock. ClientSize takes
// no lock, so it may report the new size before the views have it.
void CGLWindow::SetClientSize(int32_t width, int32_t height) {
    ScopedLock lock(&m_glLock);
    StoreClientSize(width, height);
    m_views->SetClientSize(width, height);
    m_scene.SetViewSize(width, height);
}

void CGLWindow::SetFlyMode(uint8_t mode) {
    ScopedLock lock(&m_navigationLock);
    m_flyMode = mode;
}

void CGLWindow::SetFlyTime(uint32_t milliseconds) {
    ScopedLock lock(&m_navigationLock);
    m_flyTime = milliseconds;
}

void CGLWindow::SetFlyUpDistance(double metres) {
    ScopedLock lock(&m_navigationLock);
    m_flyUpDistance = metres;
}

uint8_t CGLWindow::FlyMode() const {
    ScopedLock lock(&m_navigationLock);
    return m_flyMode;
}

uint32_t CGLWindow::FlyTime() const {
    ScopedLock lock(&m_navigationLock);
    return m_flyTime;
}

// Returns a copy made under the lock, so the caller can walk it while the list changes; edits to
// it count only once passed to SetMeasurePoints.
std::vector<kmt::Vector3D> CGLWindow::GetMeasurePoints() const {
    ScopedLock lock(&m_measureLock);
    return m_measurePoints;
}

void CGLWindow::SetMeasurePoints(std::vector<kmt::Vector3D> points, uint8_t state) {
    ScopedLock lock(&m_measureLock);
    m_measurePoints = std::move(points);
    m_measureState = state;
}

kmt::Vector3D CGLWindow::GetMeasureStart() const {
    ScopedLock lock(&m_measureLock);
    return m_measureStart;
}

kmt::Vector3D CGLWindow::GetMeasureEnd() const {
    ScopedLock lock(&m_measureLock);
    return m_measureEnd;
}

std::set<std::string> CGLWindow::GetOccluders() const {
    ScopedLock lock(&m_analysisLock);
    return m_occluders;
}

bool CGLWindow::HasGlyphList(uint16_t character) const {
    ScopedLock lock(&m_glyphLock);
    return m_glyphLists.count(character) != 0;
}

bool CGLWindow::HasPendingGlyphs() const {
    ScopedLock lock(&m_glyphLock);
    return !m_pendingGlyphs.empty();
}

// Accepts modes 1 to 5; any other value returns early and leaves a running analysis as it was.
void CGLWindow::StartAnalysis(uint8_t mode) {
    if (mode == 0 || mode > 5)
        return;
    // The mode stays 0 during the set-up and is written last. Set earlier, mode 4 would be visible
    // while the previous points were still listed.
    m_analysisMode = 0;
    // Modes 3 to 5 start from an empty point list and switch the interactive mode; modes 1 and 2
    // leave both untouched.
    if (mode >= 3) {
        m_measureState = 0;
        {
            // The inner scope releases the measure lock before SetInteractiveMode is called.
            ScopedLock lock(&m_measureLock);
            m_measurePoints.clear();
        }
        SetInteractiveMode(12);
    }
    m_analysisDirty = true;
    m_analysisMode = mode;
}

void CGLWindow::StopAnalysis() {
    // One copy serves both range tests. Modes 3 to 5 put the interactive mode to 0, not to what it
    // was before StartAnalysis; modes 1 and 2 leave it alone.
    const uint8_t mode = m_analysisMode;
    if (mode >= 3 && mode <= 5)
        SetInteractiveMode(0);
    m_analysisMode = 0;
}

// The viewer and target points are kept in the measurement's start and end, so GetMeasureStart and
// GetMeasureEnd return them, and setting them replaces what was there.
void CGLWindow::SetAnalysisViewer(const kmt::Vector3D &world) {
    ScopedLock lock(&m_measureLock);
    m_measureStart = world;
}

void CGLWindow::SetAnalysisTarget(const kmt::Vector3D &world) {
    ScopedLock lock(&m_measureLock);
    m_measureEnd = world;
}

namespace {

// Halves a full opening in degrees and keeps the result within 5 to 89.5: 60 gives 30, 4 gives 5
// and 200 gives 89.5.
double HalfOpening(double degrees) {
    return std::clamp(degrees * 0.5, 5.0, 89.5);
}

} // namespace

void CGLWindow::SetViewshedAngleHor(double degrees) {
    ScopedLock lock(&m_measureLock);
    m_viewshedHalfAngleHor = HalfOpening(degrees);
}

void CGLWindow::SetViewshedAngleVer(double degrees) {
    ScopedLock lock(&m_measureLock);
    m_viewshedHalfAngleVer = HalfOpening(degrees);
}

// Returns the clamped halves, not the angles that were set: after setting 60 it reports 30. Both
// are read under one lock.
void CGLWindow::GetViewshedHalfAngles(double &horizontal, double &vertical) const {
    ScopedLock lock(&m_measureLock);
    horizontal = m_viewshedHalfAngleHor;
    vertical = m_viewshedHalfAngleVer;
}

uint8_t *CGLWindow::CaptureScreen(int32_t &width, int32_t &height) {
    return m_capture.CaptureScreen(&width, &height);
}

uint8_t *CGLWindow::CapturePanorama(const kmt::Vector3D &viewpoint, double heading,
                                    double horizontalAngle, double verticalAngle, double zNear,
                                    double zFar, int32_t &width, int32_t &height) {
    return m_capture.CapturePanorama(viewpoint, heading, horizontalAngle, verticalAngle, zNear,
                                     zFar, &width, &height);
}

uint8_t *CGLWindow::CaptureProfile(const kmt::Vector3D &a, const kmt::Vector3D &b,
                                   double heightOffset, double zNear, double zFar, int32_t &width,
                                   int32_t &height) {
    return m_capture.CaptureProfile(a, b, heightOffset, zNear, zFar, &width, &height);
}

// Unlike the captures above, which return a pointer, this one is handed the caller's buffer.
void CGLWindow::RenderTiled(uint8_t *buffer, int32_t width, int32_t height, const CameraPose &pose,
                            double zNear, double zFar) {
    m_capture.RenderTiled(buffer, width, height, pose, zNear, zFar);
}

void CGLWindow::BeginRecordCapture(int32_t &width, int32_t &height) {
    m_capture.BeginRecordCapture(&width, &height);
}

uint8_t *CGLWindow::CaptureRouteFrame(int32_t &width, int32_t &height) {
    return m_capture.CaptureRouteFrame(&width, &height);
}

void CGLWindow::EndRecordCapture() {
    m_capture.EndRecordCapture();
}

// Looked up by window handle on each call. The scene's start-up treats a null result of the same
// lookup as having no engine, so callers should expect null too.
Kelvoran *CGLWindow::GetKelvoran() {
    return TerrainViewer::instance().getKelvoran(m_hWnd);
}
