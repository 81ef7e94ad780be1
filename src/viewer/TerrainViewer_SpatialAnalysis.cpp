/*
 * Answers which objects lie in, or are met by, a shape given in source coordinates. A working
 * query enters through GuardedViewerCall, turns its input into a shape, and sends a visitor
 * through the chosen group of the information tree; the ids the visitor gathers replace the
 * caller's list. The sphere and segment queries also ask the terrain for objects draped on it,
 * which the visitors' walk does not supply here. The query mask and, for the shape visitors, the
 * query mode are read from the facade at each call. The remaining shapes and the analysis setters
 * have no effect.
 */
#include "viewer/TerrainViewer_SpatialAnalysis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "core/CLockable.h"
#include "core/Object.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "scene/CGroup.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLock.h"
#include "scene/SceneTypes.h"
#include "terrain/CTerrainManager.h"
#include "viewer/FacadePositions.h"
#include "viewer/GuardedViewerCall.h"

using kmt::Vector3D;

namespace {

// Callers give degrees and the frustum visitor gets radians: 90 degrees becomes about 1.5708.
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
// A flat-sided frustum needs half its opening below 90 degrees, where the tangent has no finite
// value. At 179 the half angle is 89.5 degrees and its tangent about 114.6, still a usable number.
constexpr double kMaxFrustumDegrees = 179.0;
// The vertical ray that finds draped objects starts this far above the
// ground point, above any relief.
constexpr double kDrapedPickHeight = 20000.0;

// Every ordered comparison with NaN is false, so the clamps and distance limits further on would
// let one through; it has to be looked for explicitly. Infinities are not caught here.
bool AnyNaN(std::initializer_list<double> values) {
    return std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

// Climbs the parent groups, so membership at any depth counts: an item in group "b" whose parent
// is "a" belongs to both. The item's own id is not compared, only those of the groups above it.
bool IsInGroup(const CInfoTreeItem &item, const std::string &groupId) {
    // The root stands for everything, so an item with no parent group passes too.
    if (groupId == CInformationTree::GetRootID())
        return true;
    for (const CGroup *group = item.GetParentGroup(); group; group = group->GetParentGroup())
        if (group->GetID() == groupId)
            return true;
    return false;
}

// The objects of the group draped on the terrain at the ground point, as the
// terrain's overlay drew them in the last frame; objects in groups hidden
// from queries are left out.
std::vector<std::string> DrapedIdsAt(CGLWindow &window, const Vector3D &groundPoint,
                                     const std::string &groupId) {
    std::vector<std::string> found;
    CTerrainManager *terrain = window.Scene().GetTerrainManager();
    // The distance from the world origin. A point at the origin has no upward direction, so it
    // ends with an empty list before the division by its length.
    const double r = groundPoint.Length();
    if (!terrain || r <= 0.0)
        return found;
    Vector3D up = groundPoint;
    up.Normalize();
    // The larger of the point's distance and the sphere's radius is taken, so a point below the
    // sphere does not lower the start. Ground 1500 m above the radius starts the ray 20000 m above
    // that ground; ground 300 m below it starts the ray 20000 m above the sphere, 20300 m above
    // the ground. The ray then runs along -up, straight through the point.
    const Vector3D origin = up * (std::max(r, CCoordSystem::kEarthRadius) + kDrapedPickHeight);
    // A failed pick drops whatever may already stand in the list.
    if (!terrain->PickOverlayDrawables(origin, -up, found))
        return {};
    std::vector<std::string> ids;
    // Held from the lookup of each object to the last use of its pointer, including the climb
    // through its parent groups. Only id strings leave this scope.
    ScopedLock lock(&SceneLock());
    for (const std::string &id : found) {
        Object *object = nullptr;
        // The ids come from a frame already drawn, so one of them may no longer name an object; it
        // is skipped and the rest still count.
        if (!ObjectManager::GetObjectW(window.Handle(), id, object) || !object)
            continue;
        const auto *item = dynamic_cast<const CInfoTreeItem *>(object);
        // The group tests apply only to objects that are information-tree items. An object of
        // another type has no group to check and is kept whatever groupId says.
        if (item && (!item->CheckParentAttribute(GroupPickable) || !IsInGroup(*item, groupId)))
            continue;
        // Keeps the first occurrence, so each id appears once and the overlay's order stands.
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

// Keeps the order of both lists and also drops repeats within the second, because each appended id
// is seen by the later searches: [a, b] with [b, c, c] gives [a, b, c].
void AppendMissing(std::vector<std::string> &ids, const std::vector<std::string> &more) {
    for (const std::string &id : more)
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
}

// Walks the group with the visitor and hands its ids to the caller.
bool CollectIds(IntersectVisitor &visitor, uint8_t mask, const std::string &groupId,
                std::vector<std::string> &ids) {
    // The mask must be set before the walk, which is when the visitor meets the objects.
    visitor.visibleMask = mask;
    ids.clear();
    CInformationTree::AcceptVisitor(visitor, groupId);
    // Hands the list over without copying the strings. The visitor is left with the emptied list,
    // so its hits cannot be read from it afterwards.
    ids.swap(visitor.hitIds);
    return !ids.empty();
}

// A segment between two points of the source system, in world coordinates.
struct SourceSegment {
    SourceSegment(double x1, double y1, double z1, double x2, double y2, double z2)
        : start(SourcePointToWorld(x1, y1, z1)) {
        // Holds the full difference of the two ends until the length is taken. Normalising first
        // would make every length 1. Ends 500 m apart give length 500 and a unit direction, so
        // start + direction * 500 is the second point. The length is the straight line in world
        // space, not a distance along the ground.
        direction = SourcePointToWorld(x2, y2, z2) - start;
        length = direction.Length();
        direction.Normalize();
    }
    Vector3D start, direction;
    double length = 0.0;
};

// Carries the id by value, so a result does not depend on the visitor's object pointers once the
// walk is over. The distance runs from the segment's start along its unit direction.
struct RayHit {
    std::string id;
    float distance;
};

// Every object of the group the ray along the segment meets, in the order
// met (an object met twice twice).
std::vector<RayHit> AllRayHits(const SourceSegment &segment, uint8_t mask,
                               const std::string &groupId) {
    // The visitor gets the start and the direction but not the length, so objects beyond the
    // second point are reported as well. IntersectRay keeps them; Intersect3DLine filters them by
    // distance.
    IntersectRayVisitor visitor(segment.start, segment.direction, 1);
    visitor.visibleMask = mask;
    CInformationTree::AcceptVisitor(visitor, groupId);
    std::vector<RayHit> hits;
    // A hit without an object has no id to report and is left out.
    for (const IntersectRayVisitor::IntersectObject &hit : visitor.hits)
        if (hit.object)
            hits.push_back({hit.object->GetID(), hit.distance});
    return hits;
}

} // namespace

bool TerrainViewer_SpatialAnalysis::Intersect3DSphere(const HWND &hWnd, const std::string &groupId,
                                                      double x, double y, double z, double radius,
                                                      std::vector<std::string> &ids) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        if (AnyNaN({x, y, z, radius}))
            return false;
        const Vector3D centre = SourcePointToWorld(x, y, z);
        // Only the centre is handed over, not the radius: an object draped under the centre counts
        // even when the sphere stays clear of the ground.
        std::vector<std::string> draped = DrapedIdsAt(window, centre, groupId);
        IntersectSphereVisitor visitor(centre, radius, m_queryMode);
        // The answer is ignored on purpose, since draped objects can make the query succeed when
        // the sphere itself holds nothing.
        CollectIds(visitor, m_queryMask, groupId, ids);
        // Appending the sphere's ids to the draped ones, and not the reverse, puts the draped ones
        // first: [road] draped and [tree, road] in the sphere give [road, tree].
        AppendMissing(draped, ids);
        ids.swap(draped);
        return !ids.empty();
    });
}

bool TerrainViewer_SpatialAnalysis::IntersectRay(const HWND &hWnd, const std::string &groupId,
                                                 double x1, double y1, double z1, double x2,
                                                 double y2, double z2,
                                                 std::vector<std::string> &ids) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &) {
        if (AnyNaN({x1, y1, z1, x2, y2, z2}))
            return false;
        // The second point only sets the direction; the ray does not end there.
        const SourceSegment segment(x1, y1, z1, x2, y2, z2);
        ids.clear();
        // Repeats are kept, so an object the ray enters twice can appear twice. Callers that need
        // a set must reduce the list themselves.
        for (const RayHit &hit : AllRayHits(segment, m_queryMask, groupId))
            ids.push_back(hit.id);
        return !ids.empty();
    });
}

bool TerrainViewer_SpatialAnalysis::Intersect3DLine(const HWND &hWnd, const std::string &groupId,
                                                    double x1, double y1, double z1, double x2,
                                                    double y2, double z2,
                                                    std::vector<std::string> &ids, double &outX,
                                                    double &outY, double &outZ) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        if (AnyNaN({x1, y1, z1, x2, y2, z2}))
            return false;
        const SourceSegment segment(x1, y1, z1, x2, y2, z2);
        const Vector3D &start = segment.start, &direction = segment.direction;
        ids.clear();
        // Stays at this value while nothing has been met, which is how the end of the query
        // recognises a miss.
        float nearest = FLT_MAX;
        // Distances are compared in single precision, as the objects' hits
        // are measured.
        const float limit = float(segment.length);

        Vector3D ground;
        if (window.Scene().IntersectRay(start, direction, ground)) {
            const float t = float((ground - start).Length());
            // The scene's ray does not know where the segment ends, so ground past the end is
            // dropped here: with a segment of 800 m, ground at 950 m adds neither the terrain id
            // nor draped objects. Ground exactly at the limit counts.
            if (t <= limit) {
                // Assigns the list, so this has to come before the object hits are appended.
                ids = DrapedIdsAt(window, ground, groupId);
                ids.push_back(kTerrainId);
                nearest = t;
            }
        }
        for (const RayHit &hit : AllRayHits(segment, m_queryMask, groupId)) {
            if (hit.distance > limit)
                continue;
            // Not checked against the draped ids already listed, so an id can stand both there and
            // here. The order is that of the hits, not of distance; only nearest is reduced to the
            // closest one.
            ids.push_back(hit.id);
            nearest = std::min(nearest, hit.distance);
        }
        if (nearest == FLT_MAX)
            return false;
        // The point is rebuilt from the distance, so it carries single precision: around 1,000 km
        // from the start, neighbouring distances are 0.0625 m apart. The outputs are written only
        // when something was met.
        WorldPointToSource(start + direction * double(nearest), outX, outY, outZ);
        return true;
    });
}

bool TerrainViewer_SpatialAnalysis::Intersect2DCircle(const HWND &hWnd, const std::string &groupId,
                                                      double x, double y, double radius,
                                                      std::vector<std::string> &ids) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &) {
        if (AnyNaN({x, y, radius}))
            return false;
        // The centre goes on in source coordinates, without the conversion to world that the
        // three-dimensional shapes need.
        Intersect2DCircleVisitor visitor(x, y, radius, m_queryMode);
        return CollectIds(visitor, m_queryMask, groupId, ids);
    });
}

bool TerrainViewer_SpatialAnalysis::Intersect2DPolygon(const HWND &hWnd, const std::string &groupId,
                                                       std::vector<kmt::Vector2D> &polygon,
                                                       std::vector<std::string> &ids) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &) {
        // The vertices go on as the caller gave them, in source coordinates, the same form in
        // which Intersect2DRectangle builds its ring.
        Intersect2DPolygonVisitor visitor(polygon, m_queryMode);
        return CollectIds(visitor, m_queryMask, groupId, ids);
    });
}

bool TerrainViewer_SpatialAnalysis::Intersect2DRectangle(const HWND &hWnd,
                                                         const std::string &groupId, double x,
                                                         double y, double width, double height,
                                                         std::vector<std::string> &ids) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &) {
        if (AnyNaN({x, y, width, height}))
            return false;
        // The sides run east-west and north-south in the tangent plane at the
        // centre, so the rectangle keeps its metres at any latitude.
        const Vector3D centre = SourcePointToWorld(x, y, 0.0);
        Vector3D up = centre;
        up.Normalize();
        // The polar axis crossed with up points east, and up crossed with east points north: for
        // up (1, 0, 0) they are (0, 1, 0) and (0, 0, 1). The raw product is as long as the cosine
        // of the latitude, so without normalising a rectangle at 60 degrees would come out half as
        // wide.
        Vector3D east = Vector3D(0.0, 0.0, 1.0) ^ up;
        east.Normalize();
        const Vector3D north = up ^ east;
        // Offsets run from the centre, hence the halves: a 200 by 100 m rectangle reaches 100 m
        // east and west and 50 m north and south.
        const Vector3D halfEast = east * (width / 2.0), halfNorth = north * (height / 2.0);
        std::vector<kmt::Vector2D> ring;
        // Northeast, northwest, southwest, southeast: neighbours in the list are neighbours on the
        // outline. Another order could make the ring cross itself.
        for (const Vector3D &corner :
             {centre + halfEast + halfNorth, centre - halfEast + halfNorth,
              centre - halfEast - halfNorth, centre + halfEast - halfNorth}) {
            double cx, cy, cz;
            // The corners lie in the tangent plane, slightly off the curved surface. That shows up
            // in the altitude, which is dropped because the ring is flat.
            WorldPointToSource(corner, cx, cy, cz);
            ring.emplace_back(cx, cy);
        }
        Intersect2DPolygonVisitor visitor(ring, m_queryMode);
        return CollectIds(visitor, m_queryMask, groupId, ids);
    });
}

bool TerrainViewer_SpatialAnalysis::Intersect3DBox(const HWND &hWnd, const std::string &groupId,
                                                   double x, double y, double z, double width,
                                                   double depth, double height,
                                                   std::vector<std::string> &ids) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &) {
        if (AnyNaN({x, y, z, width, depth, height}))
            return false;
        // Only the standing point is converted; the three sizes are already metres and go on
        // unchanged.
        Intersect3DBoxVisitor visitor(SourcePointToWorld(x, y, z), width, depth, height,
                                      m_queryMode);
        return CollectIds(visitor, m_queryMask, groupId, ids);
    });
}

bool TerrainViewer_SpatialAnalysis::Intersect3DFrustum(const HWND &hWnd, const std::string &groupId,
                                                       double eyeX, double eyeY, double eyeZ,
                                                       double targetX, double targetY,
                                                       double targetZ, double horizontalAngle,
                                                       double verticalAngle,
                                                       std::vector<std::string> &ids) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &) {
        if (AnyNaN({eyeX, eyeY, eyeZ, targetX, targetY, targetZ, horizontalAngle, verticalAngle}))
            return false;
        // Limits first, then converts: -5 becomes 0, and 200 becomes 179 degrees, about 3.124
        // radians.
        auto opening = [](double degrees) {
            return std::clamp(degrees, 0.0, kMaxFrustumDegrees) * kRadiansPerDegree;
        };
        Intersect3DFrustumVisitor visitor(
            SourcePointToWorld(eyeX, eyeY, eyeZ), SourcePointToWorld(targetX, targetY, targetZ),
            opening(horizontalAngle), opening(verticalAngle), m_queryMode);
        return CollectIds(visitor, m_queryMask, groupId, ids);
    });
}

// Returns without entering the guard, so the window handle is not looked at. As `ids` keeps its
// earlier contents, a caller must go by the answer and not by the list; the same holds for the
// four shapes that follow.
bool TerrainViewer_SpatialAnalysis::Intersect3DCone(const HWND &, const std::string &, double,
                                                    double, double, double, double, double, double,
                                                    std::vector<std::string> &) {
    return false;
}

bool TerrainViewer_SpatialAnalysis::Intersect3DCylinder(const HWND &, const std::string &, double,
                                                        double, double, double, double, double,
                                                        double, std::vector<std::string> &) {
    return false;
}

bool TerrainViewer_SpatialAnalysis::Intersect3DLineBuff(const HWND &, const std::string &, double,
                                                        double, double, double, double, double,
                                                        double, std::vector<std::string> &) {
    return false;
}

bool TerrainViewer_SpatialAnalysis::Intersect2DLine(const HWND &, const std::string &, double,
                                                    double, double, double,
                                                    std::vector<std::string> &) {
    return false;
}

bool TerrainViewer_SpatialAnalysis::Intersect2DSector(const HWND &, const std::string &, double,
                                                      double, double, double, double,
                                                      std::vector<std::string> &) {
    return false;
}

// This setter and those after it store nothing, so their order and number make no difference to
// the queries above.
void TerrainViewer_SpatialAnalysis::SetAnalyseViewerHeight(const HWND &, double) {}
void TerrainViewer_SpatialAnalysis::SetAnalyseViewerPositionWorld(const HWND &, double, double,
                                                                  double) {}
void TerrainViewer_SpatialAnalysis::SetAnalyseViewerPositionSphere(const HWND &, double, double,
                                                                   double) {}
void TerrainViewer_SpatialAnalysis::SetViewshedTargetPositionWorld(const HWND &, double, double,
                                                                   double) {}
void TerrainViewer_SpatialAnalysis::SetViewshedTargetPositionSphere(const HWND &, double, double,
                                                                    double) {}
void TerrainViewer_SpatialAnalysis::AddLOSTargetPositionWorld(const HWND &, double, double,
                                                              double) {}
void TerrainViewer_SpatialAnalysis::AddLOSTargetPositionSphere(const HWND &, double, double,
                                                               double) {}
void TerrainViewer_SpatialAnalysis::ClearLOSTargetPosition(const HWND &) {}
void TerrainViewer_SpatialAnalysis::SetAnalyseTargetHeight(const HWND &, double) {}
void TerrainViewer_SpatialAnalysis::SetViewshedAngle(const HWND &, double, double) {}
