// Small window operations behind the facades: help and pick modes, screen
// texts, layout changes, triggers, occluders and the pen settings.
#include "viewer/CGLWindow.h"

#include <algorithm>

#include "core/CLockable.h"
#include "platform/window/Window.h"
#include "viewer/ViewerGlobals.h"

namespace {

constexpr int32_t kHudActionAddTagHelp = 17;
constexpr int32_t kHudActionMousePick = 21;

} // namespace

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

void CGLWindow::AddText(const kmt::Vector3D &position, const wchar_t *text, double size) {
    if (text)
        m_scene.AddText(position, text, size);
}

void CGLWindow::SetViewportMode(uint8_t mode) {
    ScopedLock lock(&m_glLock);
    m_views->SetLayoutMode(mode);
}

void CGLWindow::SetSubViewPosition(float x, float y, float width, float height) {
    ScopedLock lock(&m_glLock);
    m_views->SetInsetRect(x, y, width, height);
}

void CGLWindow::SetPenSize(int /*size*/) {}

void CGLWindow::SetPenColor(uint32_t /*colour*/) {}

void CGLWindow::AddCameraTrigger(uint32_t id, double x, double y, double z, uint32_t value,
                                 bool flag) {
    ScopedLock lock(&m_scene.m_cameraTriggerLock);
    m_scene.m_cameraTriggers.push_back({id, x, y, z, value, flag, false});
}

void CGLWindow::AddMouseTrigger(uint32_t id, double x, double y, double z, uint32_t value,
                                bool flag) {
    ScopedLock lock(&m_scene.m_mouseTriggerLock);
    m_scene.m_mouseTriggers.push_back({id, x, y, z, value, flag, false});
}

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
    m_occluders.insert(id);
}

void CGLWindow::ClearOccluders() {
    ScopedLock lock(&m_analysisLock);
    m_occluders.clear();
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
