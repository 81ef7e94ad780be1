/*
 * Finds where a ray meets the earth, using either the terrain or a plain sphere solved in closed
 * form. Directions must have unit length, since the formulas leave out the squared length and read
 * the ray parameter as a distance. IntersectRay and IntersectInnerSphere first get the clip
 * distances from QueryClipRange, then write limits, angle and distance into the thread's pick
 * record; PickFromEye runs them in turn and compares their distances. IntersectGlobe and
 * IntersectInnerGlobe need neither clip range nor record. Ground height, settling and overlay
 * picks are passed on to the terrain manager once their preconditions hold.
 */
#include "viewer/CScene.h"

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "picking/ScenePickRecord.h"
#include "terrain/CTerrainManager.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/RenderView.h"
#include "viewer/ViewerGlobals.h"
#include "viewer/WindowRegistry.h"

namespace {

constexpr double kEarthRadiusSquared = CCoordSystem::kEarthRadius * CCoordSystem::kEarthRadius;
// The reference sphere 1000 m below the ground, picked while the eye is
// underground.
constexpr double kInnerRadius = CCoordSystem::kEarthRadius - 1000.0;

// Nearest hit in front of the origin of the ray (unit direction) with the
// sphere about the earth's centre; false when the ray misses or the sphere
// lies behind. From inside the sphere the far side counts.
bool RayHitsSphere(const kmt::Vector3D &origin, const kmt::Vector3D &direction, double radius,
                   kmt::Vector3D &hit, double *closestDistance = nullptr) {
    // Solves t*t + 2*b*t + c = 0. With radius 5, origin (10,0,0) and direction (-1,0,0), b is -10,
    // c is 75 and the root is 5, so t is 5 and the hit is (5,0,0).
    const double b = origin.Dot(direction);
    const double c = origin.LengthSquared() - radius * radius;
    const kmt::Vector3D closest = origin - direction * b;
    // Written before any miss is reported, so the caller gets it even when the result is false. It
    // belongs to the whole line and may describe a point behind the origin.
    if (closestDistance)
        *closestDistance = closest.Length();
    const double discriminant = b * b - c;
    if (discriminant < 0.0)
        return false;
    const double root = std::sqrt(discriminant);
    // The smaller solution is the nearer one. It is negative when the origin is inside: radius 5,
    // origin (3,0,0) and direction (1,0,0) give -8, then 2 for the far side. If both are negative
    // the sphere lies behind.
    double t = -b - root;
    if (t < 0.0)
        t = -b + root;
    if (t < 0.0)
        return false;
    hit = origin + direction * t;
    return true;
}

void LatitudeLongitude(const kmt::Vector3D &world, double &latitude, double &longitude) {
    // WorldToGeodetic converts in place, so it works on a copy; latitude is then read from y and
    // longitude from z.
    kmt::Vector3D g = world;
    WorldToGeodetic(g);
    latitude = g.y;
    longitude = g.z;
}

} // namespace

void CScene::SetEye(const kmt::Vector3D &position) {
    eye[0] = position.x;
    eye[1] = position.y;
    eye[2] = position.z;
}

bool CScene::IntersectGlobe(const kmt::Vector3D &direction, double &latitude, double &longitude) {
    kmt::Vector3D hit;
    double d = 0.0;
    const double r = CCoordSystem::kEarthRadius;
    const bool found = RayHitsSphere(Eye(), direction, r, hit, &d);
    // The cap keeps acos within its domain when the line passes outside the globe. A line through
    // the centre gives a ratio of 0 and an angle of pi/2; a tangent or a miss gives 1 and an angle
    // of 0. The member is updated on a miss too, while latitude and longitude are left alone.
    const double ratio = std::min(1.0, d * d / (r * r));
    globeHitGrazing = std::acos(ratio);
    if (!found)
        return false;
    LatitudeLongitude(hit, latitude, longitude);
    return true;
}

bool CScene::IntersectInnerGlobe(const kmt::Vector3D &direction, double &latitude,
                                 double &longitude) const {
    const kmt::Vector3D origin = Eye();
    // Only from outside the inner sphere and towards it.
    if (origin.LengthSquared() <= kInnerRadius * kInnerRadius || origin.Dot(direction) >= 0.0)
        return false;
    kmt::Vector3D hit;
    if (!RayHitsSphere(origin, direction, kInnerRadius, hit))
        return false;
    LatitudeLongitude(hit, latitude, longitude);
    return true;
}

// When the result is false, point keeps the caller's value. This query takes only zFar from the
// clip range and sets no pick limits itself.
bool CScene::IntersectTerrainFromEye(const kmt::Vector3D &direction, kmt::Vector3D &point) const {
    const kmt::Vector3D origin = Eye();
    bool found = false;
    if (g_renderSettings.showDEM && m_terrain) {
        double zNear, zFar;
        kmt::Vector3D hit;
        // Beyond the far distance nothing is drawn, so nothing is hit.
        if (QueryClipRange(zNear, zFar) && m_terrain->IntersectRay(origin, direction, hit) &&
            (hit - origin).Length() <= zFar) {
            point = hit;
            found = true;
        }
    }
    // The reference sphere 1000 m down is there for a camera below the
    // ground only; the nearer of it and the terrain is what the eye meets.
    if (heightAboveGround >= 0.0 || origin.LengthSquared() <= kInnerRadius * kInnerRadius)
        return found;
    kmt::Vector3D sphereHit;
    if (!RayHitsSphere(origin, direction, kInnerRadius, sphereHit))
        return found;
    // Squared lengths order the same way as lengths, so no root is needed. With terrain at 1500 m
    // and the sphere at 1200 m along the ray, the sphere's point replaces the terrain's.
    if (!found || (sphereHit - origin).LengthSquared() < (point - origin).LengthSquared())
        point = sphereHit;
    return true;
}

// The clip distances of the view being drawn on this thread (the window's
// render thread or a capture); else, for the host's queries, those the main
// view had in the latest frame. The host never follows the frame's view
// pointers: the render thread is writing them and the views.
bool CScene::QueryClipRange(double &zNear, double &zFar) const {
    // A scene without a window also takes this branch, so m_window is known to be set further
    // down. Between views the current view is null and the main view stands in for it; with
    // neither, the query fails and the outputs stay unwritten.
    if (IsDrawingThread() || !m_window) {
        const RenderView *view = g_currentView();
        if (!view && m_window)
            view = &m_window->MainView();
        if (!view)
            return false;
        zNear = view->zNear;
        zFar = view->zFar;
        return true;
    }
    m_window->Views().MainClipRange(zNear, zFar);
    return true;
}

// The ray queries below share the calling thread's pick record with the
// picking visitors that run after them.

bool CScene::IntersectRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                          kmt::Vector3D &hit) const {
    double zNear, zFar;
    if (!QueryClipRange(zNear, zFar))
        return false;
    ScenePickRecord &pick = ScenePick();
    // The limits go in before the terrain is asked, and any distance left by an earlier query on
    // this thread is replaced by zFar.
    pick.nearLimit = zNear;
    pick.bestDistance = zFar;
    constexpr double r2 = kEarthRadiusSquared;
    const double o2 = origin.LengthSquared();
    if (g_renderSettings.showDEM) {
        pick.onTerrain = true;
        // e is the distance along the ray to its point closest to the earth's centre, and c is
        // that point's squared distance from the centre. A ray that points away or passes outside
        // the sphere gets angle 0.
        const double e = -origin.Dot(direction);
        const double c = o2 - e * e;
        pick.angle = (e >= 0.0 && c < r2) ? std::acos(c / r2) : 0.0;
        return m_terrain && m_terrain->IntersectRay(origin, direction, hit);
    }
    pick.onTerrain = false;
    if (o2 < r2) {
        const double l = origin.Dot(direction);
        const double h = o2 - l * l;
        if (h >= r2)
            return false;
        pick.angle = std::acos(h / r2);
        // From inside, the ray leaves through the far side: with radius 5, an origin 3 from the
        // centre and a ray pointing outwards, l is 3, h is 0 and t is 2.
        const double t = std::sqrt(r2 - h) - l;
        hit = origin + direction * t;
        if (std::fabs(t) > zFar)
            return false;
        pick.bestDistance = std::fabs(t);
        return true;
    }
    const double f = -origin.Dot(direction);
    // From outside, a negative f means the closest approach lies behind the origin, so the sphere
    // cannot be ahead.
    if (f < 0.0)
        return false;
    const double h = o2 - f * f;
    if (h >= r2)
        return false;
    pick.angle = std::acos(h / r2);
    // Subtracting the half chord gives the near side: radius 5 seen from 10 away through the
    // centre gives 10 - 5 = 5.
    const double t = f - std::sqrt(r2 - h);
    hit = origin + direction * t;
    pick.bestDistance = std::fabs(t);
    return true;
}

bool CScene::IntersectRayFromEye(const kmt::Vector3D &direction, kmt::Vector3D &point) const {
    return IntersectRay(Eye(), direction, point);
}

bool CScene::PickLonLatFromEye(const kmt::Vector3D &direction, double &latitude,
                               double &longitude) const {
    kmt::Vector3D hit;
    if (!IntersectRayFromEye(direction, hit))
        return false;
    LatitudeLongitude(hit, latitude, longitude);
    return true;
}

// Works only from on or outside the inner sphere, looking towards it. It resets the same record
// fields as IntersectRay, so a caller that needs the earlier distance must copy it first, as
// PickFromEye does.
bool CScene::IntersectInnerSphere(const kmt::Vector3D &direction, kmt::Vector3D &hit) const {
    double zNear, zFar;
    if (!QueryClipRange(zNear, zFar))
        return false;
    ScenePickRecord &pick = ScenePick();
    pick.nearLimit = zNear;
    pick.bestDistance = zFar;
    constexpr double r2 = kInnerRadius * kInnerRadius;
    const kmt::Vector3D origin = Eye();
    const double o2 = origin.LengthSquared();
    const double f = -origin.Dot(direction);
    if (o2 < r2 || f < 0.0)
        return false;
    const double h = o2 - f * f;
    if (h >= r2)
        return false;
    pick.angle = std::acos(h / r2);
    const double t = f - std::sqrt(r2 - h);
    hit = origin + direction * t;
    pick.bestDistance = t;
    return true;
}

bool CScene::PickLonLatOnInnerSphere(const kmt::Vector3D &direction, double &latitude,
                                     double &longitude) const {
    kmt::Vector3D hit;
    if (!IntersectInnerSphere(direction, hit))
        return false;
    LatitudeLongitude(hit, latitude, longitude);
    return true;
}

bool CScene::PickFromEye(const kmt::Vector3D &direction, kmt::Vector3D &hit) const {
    double zNear, zFar;
    if (!QueryClipRange(zNear, zFar) || !WindowRegistry::IsCurrentViewer(sceneWindowHandle))
        return false;
    ScenePickRecord &pick = ScenePick();
    pick.nearLimit = zNear;
    pick.ClearPick();
    // Starting just beyond zFar lets a hit recorded at exactly zFar pass the strict comparison
    // below.
    double best = zFar + 1.0;
    bool found = false;
    kmt::Vector3D point;
    if (IntersectRayFromEye(direction, point)) {
        if (pick.bestDistance < best) {
            best = pick.bestDistance;
            hit = point;
            pick.ClearPick();
        }
        found = true;
    }
    if (heightAboveGround < 0.0 && IntersectInnerSphere(direction, point)) {
        // best still holds the first query's distance, because IntersectInnerSphere has
        // overwritten the one in the record. On a tie the first hit stays.
        if (best > pick.bestDistance) {
            hit = point;
            pick.ClearPick();
        }
        found = true;
    }
    return found;
}

// Takes longitude before latitude, the reverse of the picking methods above, both in radians. The
// result 0.0 also stands for no terrain, elevation switched off or angles out of range, so it does
// not prove that the ground is at zero.
double CScene::GetGroundHeight(double longitude, double latitude, int32_t level) const {
    if (!g_bRunning || !g_renderSettings.showDEM || !m_terrain)
        return 0.0;
    if (std::fabs(longitude) > kmt::math::kTwoPi || std::fabs(latitude) > kmt::math::kPi)
        return 0.0;
    return m_terrain->GetGroundHeight(longitude, latitude, level);
}

// Without active terrain there is nothing left to load, so the answer is true and a caller that
// waits for the ground is not held up.
bool CScene::IsGroundSettled() const {
    if (!g_bRunning || !g_renderSettings.showDEM || !m_terrain)
        return true;
    return m_terrain->IsSettled();
}

bool CScene::ScreenToTerrain(int32_t x, int32_t y, std::vector<std::string> &ids) const {
    kmt::Vector3D far;
    if (!m_window || !m_terrain || !m_window->PickScreenPoint(x, y, far))
        return false;
    // The screen point is turned into a ray from the eye; subtraction gives its full length, so it
    // is normalised before the terrain gets it.
    kmt::Vector3D direction = far - Eye();
    direction.Normalize();
    return m_terrain->PickOverlayDrawables(Eye(), direction, ids);
}
