#include "models/CTerrainVideo.h"

#include <cmath>

#include "core/BoundingSphere.h"
#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/Quaternion.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/RectPolygonClipper.h"
#include "scene/NodeVisitor.h"
#include "scene/SceneTypes.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/OverlayDrawItem.h"

using kmt::Vector2D;
using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadius = CCoordSystem::kEarthRadius;
// A corner ray meeting the ground farther than this passes it by: it ends at
// the horizon instead.
constexpr double kLongestGroundRay = 6377137.0;
// Footprints smaller than this many pixels of a tile are left out of it.
constexpr int kMinimumFootprintPixels = 5;
// The ring is clipped this many pixels beyond the tile.
constexpr double kClipMargin = 4.0;
// The footprint marks the tiles almost invisibly: white at alpha 2.
constexpr uint32_t kFootprintColor = 0x02FFFFFFu;

Vector3D Unit(const Vector3D &v) {
    Vector3D u = v;
    u.Normalize();
    return u;
}

// Distance along the unit ray from the origin to the sphere about the
// world's centre, or a negative value when the ray misses it.
double RayToSphere(const Vector3D &origin, const Vector3D &direction, double radius) {
    const double b = origin.Dot(direction);
    const double c = origin.LengthSquared() - radius * radius;
    const double discriminant = b * b - c;
    if (discriminant < 0.0)
        return -1.0;
    const double root = std::sqrt(discriminant);
    const double nearHit = -b - root;
    return nearHit >= 0.0 ? nearHit : -b + root;
}

} // namespace

long CTerrainVideo::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CTerrainVideo &node) {
    return apply(static_cast<CRenderable &>(node));
}

bool CTerrainVideo::SetPosition(double x, double y, double z, double yaw, double pitch,
                                double roll, uint32_t flags) {
    ScopedLock lock(*this);
    CRenderable::SetPosition(x, y, z, yaw, pitch, roll, flags);
    m_flags |= LocationFlags::kRenderDataDirty;
    return true;
}

void CTerrainVideo::SetVisibleMask(uint8_t mask) {
    ScopedLock lock(*this);
    m_visibleMask = mask;
    m_flags |= LocationFlags::kOverlayDirty;
    platform::CriticalSectionGuard guard(m_outline.lock);
    m_outline.visibleMask = mask;
}

void CTerrainVideo::Release() {
    // Outside the object's lock: the overlay manager takes its own.
    m_overlayWindows.LeaveAll(*this);
}

void CTerrainVideo::UpdateRenderData() {
    ScopedLock lock(*this);
    // The frame: north turned by the yaw about the vertical (towards east),
    // tilted by the pitch (up positive) and rolled about the view.
    const Vector3D up0 = Unit(m_position);
    const Vector3D right0 = Unit(Vector3D(0.0, 0.0, 1.0) ^ up0);
    const Vector3D north = up0 ^ right0;
    m_forward = Unit(Quaternion::FromAngleAxis(-m_yaw, up0).Rotate(north));
    m_right = Unit(m_forward ^ up0);
    m_forward = Unit(Quaternion::FromAngleAxis(m_pitch, m_right).Rotate(m_forward));
    m_up = m_right ^ m_forward;
    m_up = Unit(Quaternion::FromAngleAxis(m_roll, m_forward).Rotate(m_up));
    m_right = m_forward ^ m_up;

    const double h = std::tan(m_fieldOfView * kPi / 360.0);
    const double w = h * m_aspectRatio;
    m_cornerDirections[0] = Unit(m_forward + m_up * h - m_right * w);
    m_cornerDirections[1] = Unit(m_forward - m_up * h - m_right * w);
    m_cornerDirections[2] = Unit(m_forward - m_up * h + m_right * w);
    m_cornerDirections[3] = Unit(m_forward + m_up * h + m_right * w);

    const double altitude = m_position.Length() - kEarthRadius;
    // The ground under the projector, as the altitude update last found it.
    const double ground = m_terrainAltitude;
    m_far = 0.001;
    BoundingSphere world, geographic;
    for (int k = 0; k < 4; ++k) {
        const Vector3D &direction = m_cornerDirections[k];
        double length = RayToSphere(m_position, direction, kEarthRadius + ground);
        if (length < 0.0 || length >= kLongestGroundRay) {
            const double r = ground >= 0.0 ? kEarthRadius : kEarthRadius - 1000.0;
            length = std::sqrt(std::fabs(m_position.LengthSquared() - r * r));
        }
        m_lineLengths[k] = float(length);
        m_far = std::max(m_far, length);
        m_groundPoints[k] = m_position + direction * length;
        world.ExpandBy(m_groundPoints[k]);
        Vector3D g = m_groundPoints[k];
        WorldToGeodetic(g);
        geographic.ExpandBy(Vector3D(0.0, g.y, g.z));
    }
    world.ExpandBy(m_position);
    m_bsCenter = world.center;
    m_bsRadius = world.radius;
    m_footprintLongitude = geographic.center.z;
    m_footprintLatitude = geographic.center.y;
    m_footprintRadius = geographic.radius;
    m_far = std::max(m_far, altitude + 2000.0);
    m_near = 0.001;
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kOverlayDirty;

    platform::CriticalSectionGuard guard(m_outline.lock);
    m_outline.longitude = m_footprintLongitude;
    m_outline.latitude = m_footprintLatitude;
    m_outline.radius = m_footprintRadius;
    m_outline.ownerId = GetID();
    m_outline.minVisibilityDistance = m_minVisibilityDistance;
    m_outline.maxVisibilityDistance = m_maxVisibilityDistance;
    m_outline.ring.clear();
    // A projector under the ground leaves no footprint.
    if (m_terrainAltitude >= altitude)
        return;
    for (int k = 0; k <= 4; ++k) {
        Vector3D g = m_groundPoints[k % 4];
        WorldToGeodetic(g);
        m_outline.ring.push_back(float(g.z - m_footprintLongitude));
        m_outline.ring.push_back(float(g.y - m_footprintLatitude));
    }
}

bool CTerrainVideo::Cull(GeoRect *rect) {
    platform::CriticalSectionGuard guard(m_outline.lock);
    if (!rect || m_outline.visibleMask == 0)
        return false;
    const double lon = m_outline.longitude, lat = m_outline.latitude, r = m_outline.radius;
    return !(lon - r > rect->east || lon + r < rect->west || lat - r > rect->north ||
             lat + r < rect->south);
}

void CTerrainVideo::OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) {
    platform::CriticalSectionGuard guard(m_outline.lock);
    const OverlayOutline &o = m_outline;
    if (o.ring.empty() || !canvas.IntersectsCircle(o.longitude, o.latitude, o.radius))
        return;
    const int level = canvas.GetTileLevel();
    if (level < OverlayLevelOfDistance(o.maxVisibilityDistance) ||
        level > OverlayLevelOfDistance(o.minVisibilityDistance))
        return;
    const int side = canvas.GetSide();
    const double tileSize = canvas.GetTileSize();
    if (tileSize <= 0.0 || int(double(o.radius) / tileSize * side) < kMinimumFootprintPixels)
        return;
    std::vector<Vector2D> ring;
    for (size_t i = 0; i + 1 < o.ring.size(); i += 2) {
        Vector2D p;
        canvas.WorldToPixel(o.longitude + o.ring[i], o.latitude + o.ring[i + 1], p.x, p.y);
        ring.push_back(p);
    }
    OverlayDrawItem item(OverlayDrawItem::kFill, o.ownerId);
    item.firstColor = 0;
    item.secondColor = kFootprintColor;
    item.width = 0.0;
    RectPolygonClipper clipper(-kClipMargin, -kClipMargin, side + 2 * kClipMargin,
                               side + 2 * kClipMargin);
    clipper.ClipPolygon(ring, item.points);
    if (item.points.size() >= 2)
        container.AddItem(std::move(item));
}
