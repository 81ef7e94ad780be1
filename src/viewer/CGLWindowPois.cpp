/*
 * Feeds POI changes from the host into the scene, answers picks against it, and turns a POI or the
 * whole set into a camera flight. Texts pass through the glyph queue before the scene gets them
 * when the window's language needs it. Picking and the best-view computation run under a frame
 * context and the GL lock, while the add, rename and remove calls take no lock here.
 */
#include "viewer/CGLWindow.h"

#include "core/Vector3D.h"
#include "viewer/RenderView.h"

using kmt::Vector3D;

namespace {

// Chinese windows draw POI texts with display lists built per character.
bool QueuesPoiGlyphs(uint8_t language) {
    // Languages 0 and 1 queue glyphs; 2 and above skip the queue. The type is unsigned, so there
    // is no negative case.
    return language <= 1;
}

constexpr double kOverheadFlightHeight = 500000.0;
constexpr double kPoiFlightOffset = 100.0;

} // namespace

void CGLWindow::AddPoi(uint32_t id, uint8_t type, float visibleDistance, const Vector3D &position,
                       const wchar_t *name, const wchar_t *info) {
    if (QueuesPoiGlyphs(Language())) {
        QueueGlyphs(name);
        QueueGlyphs(info);
    }
    m_scene.AddPoi(id, type, visibleDistance, position, name, info);
}

void CGLWindow::AddPoiEx(uint32_t id, uint8_t type, float visibleDistance,
                         const Vector3D &position, const wchar_t *name, const wchar_t *info,
                         float size, HBITMAP bitmap) {
    if (QueuesPoiGlyphs(Language())) {
        QueueGlyphs(name);
        QueueGlyphs(info);
    }
    m_scene.AddPoiEx(id, type, visibleDistance, position, name, info, size, bitmap);
}

void CGLWindow::SetPoiName(uint32_t id, const wchar_t *name) {
    if (QueuesPoiGlyphs(Language()))
        QueueGlyphs(name);
    m_scene.SetPoiName(id, name);
}

void CGLWindow::SetPoiInfo(uint32_t id, const wchar_t *info) {
    if (QueuesPoiGlyphs(Language()))
        QueueGlyphs(info);
    m_scene.SetPoiInfo(id, info);
}

void CGLWindow::SetPoiVisibleDistance(uint32_t id, float distance) {
    m_scene.SetPoiVisibleDistance(id, distance);
}

void CGLWindow::RemovePoi(uint32_t id) {
    m_scene.RemovePoi(id);
}

void CGLWindow::RemoveAllPoi() {
    m_scene.RemoveAllPoi();
}

bool CGLWindow::PickPoiAt(int32_t x, int32_t y, CScene::PoiHit &hit) {
    // The views' matrices and the frame's current view are the render
    // thread's; under the GL lock no frame is drawing.
    FrameContextScope frame(GetFrameContext());
    ScopedLock lock(&m_glLock);
    return m_scene.PickPoi(x, y, &hit);
}

uint32_t CGLWindow::PickPoiId(int32_t x, int32_t y) {
    CScene::PoiHit hit;
    // Returns 0 for a miss, so a caller that must tell a miss from a POI with id 0 needs
    // PickPoiAt.
    return PickPoiAt(x, y, hit) ? hit.id : 0;
}

void CGLWindow::FlyToBestPoiView() {
    Vector3D centre;
    float distance = 0.0f;
    {
        // The inner scope ends both guards before the camera is moved, so the GL lock covers only
        // the computation.
        FrameContextScope frame(GetFrameContext());
        ScopedLock lock(&m_glLock);
        distance = m_scene.ComputePoiView(centre);
    }
    // A distance of 1 or less, including the initial 0, leaves the camera where it is.
    if (distance > 1.0f)
        SetLookAtSphere(centre.z, centre.y, 0.0, distance, 0.0, 0.0);
}

void CGLWindow::FlyToPoi(const CScene::PoiHit &poi) {
    Vector3D u = poi.position;
    u.Normalize();
    if (poi.type == PoiRecord::kOverheadType) {
        FlyTo(poi.position + u * kOverheadFlightHeight, -u, true);
        return;
    }
    Vector3D east = Vector3D(0.0, 0.0, 1.0) ^ u;
    east.Normalize();
    Vector3D north = u ^ east;
    north.Normalize();
    // North minus up gives a view 45 degrees below the horizon, facing north.
    Vector3D direction = north - u;
    direction.Normalize();
    // The eye sits 100 above and 100 south of the POI, so the view ray meets it after about 141
    // units. With u = (1,0,0) and north = (0,0,1), the eye is at position + (100,0,-100) and looks
    // along (-1,0,1).
    FlyTo(poi.position + u * kPoiFlightOffset - north * kPoiFlightOffset, direction, true);
}
