/*
 * Stops a walking camera short of the objects in the information tree, lets it slide along them,
 * and sets it at walk height. Prepare has to come before each Slide, which starts from the
 * position stored there and does not advance it. Slide casts through the shared m_visitor, while
 * PlaceOnGround uses visitors of its own. m_lastResolved outlives a move, which is how Slide
 * recognises a walker stuck in one spot.
 */
#include "viewer/CameraCollision.h"

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "picking/IntersectRayVisitor.h"
#include "scene/CInformationTree.h"

void CameraCollision::Prepare(const kmt::Vector3D &oldEye, double nearDistance, double walkHeight) {
    m_lastPosition = oldEye;
    m_near = nearDistance;
    m_nearMargin = nearDistance + 0.5;
    m_tolerances[0] = 0.1;
    m_tolerances[1] = 0.1;
    m_tolerances[2] = 0.01;
    m_walkHeight = walkHeight;
    m_visitor.SetTolerances(m_tolerances[0], m_tolerances[1], m_tolerances[2]);
}

const RayCollisionResult &CameraCollision::Cast(const kmt::Vector3D &origin,
                                                const kmt::Vector3D &direction, double length) {
    m_visitor.ResetResult();
    m_visitor.SetRay(origin, direction, length);
    CInformationTree::AcceptVisitor(m_visitor, CInformationTree::GetRootID());
    return m_visitor.Result();
}

double CameraCollision::GroundHeight(const kmt::Vector3D &world) const {
    return m_groundHeight ? m_groundHeight(world) : 0.0;
}

kmt::Vector3D CameraCollision::Slide(const kmt::Vector3D &q) {
    const kmt::Vector3D o = m_lastPosition;
    kmt::Vector3D target = q;
    kmt::Vector3D firstContact = q;
    for (int pass = 0; pass < 2; ++pass) {
        kmt::Vector3D d = target - o;
        const double distance = d.Normalize();
        const RayCollisionResult &r = Cast(o, d, distance + m_nearMargin);
        if (!r.hit)
            return target;
        const kmt::Vector3D k = r.normal;
        // A ray running along the surface or away from it (dk of zero or more) is not blocked, so
        // the target stands.
        const double dk = d.Dot(k);
        if (dk >= 0.0)
            return target;
        if (pass == 1) {
            // Blocked twice: a walker pressing the same key into the same
            // corner stays where it is instead of jittering.
            const auto sameCell = [](const kmt::Vector3D &a, const kmt::Vector3D &b) {
                return std::floor(a.x) == std::floor(b.x) && std::floor(a.y) == std::floor(b.y) &&
                       std::floor(a.z) == std::floor(b.z);
            };
            if (m_keyDirection == m_previousKeyDirection && sameCell(firstContact, m_lastResolved))
                return o;
            m_lastResolved = firstContact;
            return firstContact;
        }
        // Stop short of the surface by the near margin measured along the
        // normal, then slide along the surface.
        const double g = dk < -0.00001 ? -m_nearMargin / dk : m_nearMargin;
        const kmt::Vector3D c = o + d * (static_cast<double>(r.distance) - g);
        firstContact = c;
        // The double cross product keeps the part of d lying in the surface. It vanishes on a
        // head-on hit, where a horizontal direction perpendicular to the normal replaces it.
        kmt::Vector3D s = k ^ (d ^ k);
        if (s.Normalize() == 0.0)
            s = kmt::Vector3D(k.y, -k.x, 0.0);
        target = c + s * std::max(0.5, s.Dot(q - c)) + k * 0.5;
    }
    return target;
}

kmt::Vector3D CameraCollision::PlaceOnGround(const kmt::Vector3D &p) const {
    kmt::Vector3D up = p;
    up.Normalize();
    kmt::Vector3D result = p;
    bool hit = false;
    IntersectRayVisitor down(p, -up, 0);
    CInformationTree::AcceptVisitor(down, CInformationTree::GetRootID());
    if (!down.hits.empty()) {
        result = p + up * (m_walkHeight - down.hits.front().distance);
        hit = true;
    } else {
        IntersectRayVisitor above(p, up, 0);
        CInformationTree::AcceptVisitor(above, CInformationTree::GetRootID());
        if (!above.hits.empty()) {
            const double t = above.hits.front().distance;
            // True only when t is below the walk height: at 1.5, a surface 1 overhead lifts the
            // walker by 2.5, to stand on it.
            if (m_walkHeight + t < 2.0 * m_walkHeight) {
                result = p + up * (m_walkHeight + t);
                hit = true;
            }
        }
    }
    kmt::Vector3D geodetic = result;
    WorldToGeodetic(geodetic);
    const double ground = GroundHeight(result) + m_walkHeight;
    // Here geodetic.x is the height. Ground at 10 with walk height 1.5 lifts a walker at 9 to
    // 11.5, but leaves one on an object at 21.5 alone.
    if (ground > geodetic.x || !hit) {
        geodetic.x = ground;
        GeodeticToWorld(geodetic);
        result = geodetic;
    }
    return result;
}
