/*
 * Answers a tooltip query with one eye-ray pick: the host turns the pixel into a ray, the tree
 * walk fills the hits and the ground count, and the nearest hit is weighed against the terrain.
 * Once the walk has left a hit, even one without text, the query ends before the draped ids are
 * asked.
 */
#include "picking/IntersectToolTipHoverVisitor.h"

#include <cfloat>

#include "core/CCoordSystem.h"
#include "scene/CInformationTree.h"
#include "scene/CRenderable.h"

long IntersectToolTipHoverVisitor::apply(CTerrainModifier &) {
    ++groundCount;
    return 0;
}

long IntersectToolTipHoverVisitor::apply(CRenderable &node) {
    const long answer = IntersectRayVisitor::apply(node);
    // Counted whatever the gate answered, so a clamped object the ray misses still counts.
    if (node.GetHeightStyle() == HeightClampToGround)
        ++groundCount;
    return answer;
}

bool IntersectToolTipHoverVisitor::UpdateToolTip(IToolTipHost &host, int32_t x, int32_t y) {
    double length = 0.0;
    const uint8_t mask = host.EyeRayAt(x, y, ray, length);
    if (mask == 0)
        return false;
    visibleMask = mask;
    screenX = x;
    screenY = y;
    pickFlags = kToolTipKinds;
    CInformationTree::AcceptVisitor(*this, CInformationTree::GetRootID());
    if (!hits.empty()) {
        const IntersectObject *best = nullptr;
        for (const IntersectObject &hit : hits)
            if (hit.distance < length && (!best || hit.distance < best->distance))
                best = &hit;
        if (!best)
            return false;
        const CRenderable *object = dynamic_cast<const CRenderable *>(best->object);
        text = object ? object->GetToolTipText() : std::wstring();
        if (text.empty())
            return false;
        kmt::Vector3D ground;
        if (!host.IntersectRayFromEye(ray.direction, ground))
            return false;
        const double d = best->distance;
        // Both sides are squared distances from the eye: a hit at 30 before terrain at 40 compares
        // 900 with 1600 and shows. This has to run before ground is converted to geodetic
        // coordinates in place.
        if (d * d <= DistanceSquared(ray.origin, ground))
            return true;
        // The terrain lies in front: seen only through a hole.
        WorldToGeodetic(ground);
        return host.InsideCollectedHole(x, y, ground.z, ground.y);
    }
    if (groundCount > 0)
        for (const std::string &id : host.DrapedIdsAt(x, y))
            if (CRenderable *object = host.FindRenderable(id)) {
                text = object->GetToolTipText();
                if (!text.empty())
                    return true;
            }
    return false;
}
