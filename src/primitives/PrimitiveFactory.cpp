/*
 * Builds the primitive shapes for the object manager. Each Create method hands the window handle,
 * the group id and a builder to ObjectFactory::Produce and returns its result; the builder
 * receives the window and returns a new shape. Many shapes that stand on one point share the
 * PlacedAt builder, while the circle, the arrows and the shapes made from several points bring
 * their own. Segment counts, densities and arrow styles are brought into range before a
 * constructor sees them. Several shapes get their ring only after construction, which lets a
 * refused ring be cleared before the shape is returned.
 */
#include "scene/ObjectManager.h"

#include <algorithm>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "core/Quaternion.h"
#include "primitives/C3DArrow.h"
#include "primitives/CArc.h"
#include "primitives/CArrow.h"
#include "primitives/CBox.h"
#include "primitives/CBuilding.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/C3DPolygon.h"
#include "primitives/CDrawArray.h"
#include "primitives/CEllipse.h"
#include "primitives/CEllipsoid.h"
#include "primitives/CPipeLine.h"
#include "primitives/CPolygonWater.h"
#include "primitives/CPyramid.h"
#include "primitives/CRectangle.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/CSphere.h"
#include "primitives/CTerrainHole.h"
#include "primitives/CTerrainModifier.h"
#include "scene/ObjectFactory.h"

// The factories of the primitive shapes.

using kmt::Vector3D;
using kmt::math::kDegToRad;

namespace {

// Keeps an edge or segment count within 3 to 128. Three is the fewest edges that enclose an area,
// so 0 or 2 becomes 3, while 500 becomes 128, which bounds the geometry one call can ask for.
int ClampSegments(int count) {
    return std::clamp(count, 3, 128);
}
// The density of spheres and ellipsoids has its own range, 1 to 30: 0 or a negative value becomes
// 1, and 50 becomes 30.
int ClampDensity(int density) {
    return std::clamp(density, 1, 30);
}

// The tail of an arrow: half its length behind the centre along the heading,
// at the centre's altitude.
Vector3D ArrowTail(const Vector3D &centre, double heading, double length) {
    // World positions are measured from the globe's centre, so the normalised position is the
    // local vertical.
    Vector3D up = centre;
    up.Normalize();
    // The polar axis crossed with the vertical gives east, and the vertical crossed with east
    // gives north. With up = (1, 0, 0) on the equator, east is (0, 1, 0) and north is (0, 0, 1).
    Vector3D east = Vector3D(0.0, 0.0, 1.0) ^ up;
    east.Normalize();
    // Both factors are unit vectors at right angles, so north has unit length without another
    // Normalize.
    const Vector3D north = up ^ east;
    // The heading is a bearing, clockwise from north seen from above.
    Vector3D direction = Quaternion::FromAngleAxis(-heading * kDegToRad, up).Rotate(north);
    direction.Normalize();
    // A heading of 90 turns north into east, so an arrow of length 100 gets its tail 50 to the
    // west of the centre. The step follows the straight tangent, not the curve of the globe.
    Vector3D tail = centre - direction * (length / 2.0);
    // WorldToGeodetic converts in place, so the centre is copied first and the caller's point
    // stays in world coordinates.
    Vector3D centreGeodetic = centre;
    WorldToGeodetic(centreGeodetic);
    WorldToGeodetic(tail);
    // The x of the geodetic form carries the height. A point on the tangent lies higher than the
    // centre, by about 196 m at 50 km on an Earth-sized globe, so the centre's height replaces it
    // and only the tail's longitude and latitude are kept.
    tail.x = centreGeodetic.x;
    GeodeticToWorld(tail);
    return tail;
}

// The build of a shape that stands on one point placed on the window's globe
// and takes the height style and the description as its last arguments.
template <class Shape, class... Args>
auto PlacedAt(const Vector3D &at, HeightStyleCode style, const wchar_t *description, Args... args) {
    // Everything is captured by value because the closure is returned and outlives this function's
    // parameters. The description is copied as a pointer only, so its text must stay valid until
    // the shape has been built. Placing waits for the call because the window is known only then.
    // A Shape used here needs a constructor that takes the position, then args in the given order,
    // then style and description.
    return [=](ISceneWindow &window) {
        return new Shape(ObjectFactory::PlaceOn(at, style, window), args..., style, description);
    };
}

} // namespace

// The arguments after the description are passed on in the order of the CRegularPolygon
// constructor, so the two lists must be changed together. An edge count of 2 arrives there as 3.
CRegularPolygon *ObjectManager::CreateRegularPolygon(const HWND &hWnd, Vector3D centre,
                                                     double radius, int edges,
                                                     unsigned long lineColor, double fillAlpha,
                                                     unsigned long fillColor, HeightStyleCode style,
                                                     const std::string &groupId,
                                                     const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  PlacedAt<CRegularPolygon>(centre, style, description, radius,
                                                            ClampSegments(edges), lineColor,
                                                            fillAlpha, fillColor));
}

// A circle is a CRegularPolygon with a flag, so its edge count is limited to 3 to 128 like that of
// any other regular polygon.
CRegularPolygon *ObjectManager::CreateCircle(const HWND &hWnd, Vector3D centre, double radius,
                                             int edges, unsigned long lineColor, double fillAlpha,
                                             unsigned long fillColor, HeightStyleCode style,
                                             const std::string &groupId,
                                             const wchar_t *description) {
    // PlacedAt only constructs, and the circle needs one more call on the finished object, so the
    // builder is written out here.
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &window) {
        auto *circle = new CRegularPolygon(ObjectFactory::PlaceOn(centre, style, window), radius,
                                           ClampSegments(edges), lineColor, fillAlpha, fillColor,
                                           style, description);
        // Set before the shape is returned to Produce, so what Produce receives is already marked
        // as a circle.
        circle->SetIsCircle();
        return circle;
    });
}

// The point given is the centre of the base, and it is this point that PlaceOn puts on the globe.
// Only the segment count is limited here; radius and height reach the constructor as given.
CCylinder *ObjectManager::CreateCylinder(const HWND &hWnd, Vector3D baseCentre, double radius,
                                         double height, int segments, unsigned long lineColor,
                                         double fillAlpha, unsigned long fillColor,
                                         HeightStyleCode style, const std::string &groupId,
                                         const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  PlacedAt<CCylinder>(baseCentre, style, description, radius,
                                                      height, ClampSegments(segments), lineColor,
                                                      fillAlpha, fillColor));
}

// Follows CreateCylinder, with the placed point as the centre of the base and the segments limited
// to 3 to 128.
CCone *ObjectManager::CreateCone(const HWND &hWnd, Vector3D baseCentre, double radius,
                                 double height, int segments, unsigned long lineColor,
                                 double fillAlpha, unsigned long fillColor, HeightStyleCode style,
                                 const std::string &groupId, const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  PlacedAt<CCone>(baseCentre, style, description, radius, height,
                                                  ClampSegments(segments), lineColor, fillAlpha,
                                                  fillColor));
}

// The two radii are passed on in the caller's order; nothing here sorts them by size.
CEllipse *ObjectManager::CreateEllipse(const HWND &hWnd, Vector3D centre, double radius,
                                       double radius2, int segments, unsigned long lineColor,
                                       double fillAlpha, unsigned long fillColor,
                                       HeightStyleCode style, const std::string &groupId,
                                       const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  PlacedAt<CEllipse>(centre, style, description, radius, radius2,
                                                     ClampSegments(segments), lineColor, fillAlpha,
                                                     fillColor));
}

// Both angles reach CArc unchanged, unlike the yaw of CreateBox, which is converted on the way. A
// caller must therefore use the unit that CArc works in.
CArc *ObjectManager::CreateArc(const HWND &hWnd, Vector3D centre, double radius, double radius2,
                               double startAngle, double endAngle, int segments,
                               unsigned long lineColor, double fillAlpha, unsigned long fillColor,
                               HeightStyleCode style, const std::string &groupId,
                               const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  PlacedAt<CArc>(centre, style, description, radius, radius2,
                                                 startAngle, endAngle, ClampSegments(segments),
                                                 lineColor, fillAlpha, fillColor));
}

// A pipe has two end points, which PlacedAt cannot take, so it has a builder of its own.
CPipeLine *ObjectManager::CreatePipeLine(const HWND &hWnd, Vector3D start, Vector3D end,
                                         double radius, int segments, double startOffset,
                                         double endOffset, double fillAlpha,
                                         unsigned long fillColor, HeightStyleCode style,
                                         const std::string &groupId, const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &) {
        // SourceToWorld converts in place and must run before the constructor reads the points.
        // Start and end are this method's own copies, so the caller's points do not change. The
        // window is not needed: the height style goes to the constructor alone and takes no part
        // in the conversion.
        CCoordSystem::SourceToWorld(start);
        CCoordSystem::SourceToWorld(end);
        return new CPipeLine(start, end, radius, ClampSegments(segments), startOffset, endOffset,
                             fillAlpha, fillColor, style, description);
    });
}

// A rectangle takes no yaw here, unlike the box and the pyramid, so any turn has to be applied to
// the finished object.
CRectangle *ObjectManager::CreateRectangle(const HWND &hWnd, Vector3D centre, double width,
                                           double depth, unsigned long lineColor, double fillAlpha,
                                           unsigned long fillColor, HeightStyleCode style,
                                           const std::string &groupId, const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  PlacedAt<CRectangle>(centre, style, description, width, depth,
                                                       lineColor, fillAlpha, fillColor));
}

// The yaw comes in degrees and the constructor gets radians: 90 becomes about 1.5708. The arrows
// differ, as they hand their heading to SetPosition in degrees.
CBox *ObjectManager::CreateBox(const HWND &hWnd, Vector3D centre, double width, double depth,
                               double height, double yaw, unsigned long lineColor, double fillAlpha,
                               unsigned long fillColor, HeightStyleCode style,
                               const std::string &groupId, const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  PlacedAt<CBox>(centre, style, description, width, depth, height,
                                                 yaw * kDegToRad, lineColor, fillAlpha, fillColor));
}

// The yaw is turned from degrees into radians as in CreateBox, and the placed point is the centre
// of the base.
CPyramid *ObjectManager::CreatePyramid(const HWND &hWnd, Vector3D baseCentre, double width,
                                       double depth, double height, double yaw,
                                       unsigned long lineColor, double fillAlpha,
                                       unsigned long fillColor, HeightStyleCode style,
                                       const std::string &groupId, const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  PlacedAt<CPyramid>(baseCentre, style, description, width, depth,
                                                     height, yaw * kDegToRad, lineColor, fillAlpha,
                                                     fillColor));
}

// Fineness is given as a density, not as a segment count, so ClampDensity applies and a request
// for 64 ends up as 30.
CSphere *ObjectManager::CreateSphere(const HWND &hWnd, Vector3D centre, double radius,
                                     SphereStyle sphereStyle, int density, unsigned long lineColor,
                                     double fillAlpha, unsigned long fillColor,
                                     HeightStyleCode style, const std::string &groupId,
                                     const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  PlacedAt<CSphere>(centre, style, description, radius, sphereStyle,
                                                    ClampDensity(density), lineColor, fillAlpha,
                                                    fillColor));
}

// Takes three radii where the sphere takes one; the density has the same limits of 1 to 30.
CEllipsoid *ObjectManager::CreateEllipsoid(const HWND &hWnd, Vector3D centre, double radius,
                                           double radius2, double radius3, SphereStyle sphereStyle,
                                           int density, unsigned long lineColor, double fillAlpha,
                                           unsigned long fillColor, HeightStyleCode style,
                                           const std::string &groupId, const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId,
                                  PlacedAt<CEllipsoid>(centre, style, description, radius, radius2,
                                                       radius3, sphereStyle, ClampDensity(density),
                                                       lineColor, fillAlpha, fillColor));
}

// The caller gives the middle of the arrow but CArrow is built from its tail, so the tail is
// worked out first and the heading is applied to the finished object.
CArrow *ObjectManager::CreateArrow(const HWND &hWnd, Vector3D centre, double heading, double length,
                                   int arrowStyle, unsigned long lineColor, double fillAlpha,
                                   unsigned long fillColor, HeightStyleCode style,
                                   const std::string &groupId, const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &window) {
        // Limited before its first use, because ArrowTail and the constructor must work with the
        // same length; otherwise the given centre would not be the middle of the arrow. A length
        // of 0 becomes 0.1.
        length = std::clamp(length, 0.1, 100000000.0);
        // A style outside 0 to 4 falls back to 4 on either side, so -1 gives 4 and not the nearest
        // value 0.
        if (arrowStyle < 0 || arrowStyle > 4)
            arrowStyle = 4;
        // The centre is placed on the globe before the tail is derived, since ArrowTail expects
        // world coordinates and takes over the height of the placed point.
        const Vector3D tail =
            ArrowTail(ObjectFactory::PlaceOn(centre, style, window), heading, length);
        // The constructor takes no heading, so the yaw has to follow in a separate call. It must
        // be the heading used for the tail, or the arrow would not run from there through the
        // centre.
        auto *arrow = new CArrow(tail, length, arrowStyle, lineColor, fillAlpha, fillColor, style,
                                 description);
        // Only the yaw is given: position, pitch and roll are kept.
        arrow->SetPosition(0.0, 0.0, 0.0, heading, 0.0, 0.0, 0x37);
        return arrow;
    });
}

// Works like CreateArrow, from the centre to the tail and then the yaw, with an extra height for
// the solid body.
C3DArrow *ObjectManager::Create3DArrow(const HWND &hWnd, Vector3D centre, double heading,
                                       double length, int arrowStyle, double height,
                                       unsigned long lineColor, double fillAlpha,
                                       unsigned long fillColor, HeightStyleCode style,
                                       const std::string &groupId, const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &window) {
        // Only styles 0 and 1 are let through, and values outside go to the nearer end: -3 gives 0
        // and 7 gives 1. CreateArrow instead sends them all to one style.
        arrowStyle = std::clamp(arrowStyle, 0, 1);
        const Vector3D tail =
            ArrowTail(ObjectFactory::PlaceOn(centre, style, window), heading, length);
        auto *arrow = new C3DArrow(tail, length, arrowStyle, height, lineColor, fillAlpha,
                                   fillColor, style, description);
        // The same mask as in CreateArrow, so only the heading takes effect and the zeros do not
        // move the arrow away from its tail.
        arrow->SetPosition(0.0, 0.0, 0.0, heading, 0.0, 0.0, 0x37);
        return arrow;
    });
}

// The vertices are taken by non-const reference and converted where they are, so the caller's
// vector holds world coordinates afterwards.
CDrawArray *ObjectManager::CreateDrawArray(const HWND &hWnd, std::vector<Vector3D> &vertices,
                                           const std::vector<unsigned int> &indices,
                                           const std::vector<Vector3D> &second, int style,
                                           const std::string &groupId, const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &) {
        // Has to come before the constructor, which is given the converted list. The indices and
        // the second list are passed on as they came.
        CCoordSystem::SourceToWorld(vertices);
        auto *array = new CDrawArray(vertices, indices, second, style, description);
        array->SetStyle(style);
        return array;
    });
}

// The ring is a non-const reference and is overwritten with the placed points, so after the build
// the caller's vector no longer holds its input.
CPolygonWater *ObjectManager::CreateWater(const HWND &hWnd, std::vector<Vector3D> &ring,
                                          HeightStyleCode style, const std::string &groupId,
                                          const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &window) {
        // Each vertex is placed on its own with the window and the height style. CPolygonWater
        // takes the whole ring in its constructor, so this loop must finish first.
        for (Vector3D &vertex : ring)
            vertex = ObjectFactory::PlaceOn(vertex, style, window);
        return new CPolygonWater(ring, style, description);
    });
}

CPolyline *ObjectManager::CreatePolyline(const HWND &hWnd, const std::vector<Vector3D> &points,
                                         unsigned long lineColor, HeightStyleCode style,
                                         const std::string &groupId, const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &) {
        // The point list spelled out: a bare {} would pick the constructor of
        // two colours and make a black line without its wide border.
        auto *line = new CPolyline(std::vector<Vector3D>(), lineColor, style, description);
        // The points are handed over as the caller gave them, with no conversion here, and the
        // caller's list is const and stays as it was.
        line->AddVertices(points);
        line->SetBgAlpha(1.0);
        return line;
    });
}

// The polygon starts with an empty ring and is filled through AddVertices. It is returned whatever
// that call answers, unlike the 3D polygon, which is emptied when its ring is refused.
C2DPolygon *ObjectManager::Create2DPolygon(const HWND &hWnd, const std::vector<Vector3D> &ring,
                                           unsigned long lineColor, double fillAlpha,
                                           unsigned long fillColor, HeightStyleCode style,
                                           const std::string &groupId,
                                           const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &) {
        auto *polygon = new C2DPolygon({}, lineColor, fillAlpha, fillColor, style, description);
        polygon->AddVertices(ring);
        return polygon;
    });
}

C3DPolygon *ObjectManager::Create3DPolygon(const HWND &hWnd, const std::vector<Vector3D> &ring,
                                           double height, unsigned long lineColor,
                                           double fillAlpha, unsigned long fillColor,
                                           HeightStyleCode style, const std::string &groupId,
                                           const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &) {
        auto *polygon =
            new C3DPolygon(height, lineColor, fillAlpha, fillColor, style, description);
        // When the ring is refused, vertices that may already have been taken are dropped, so no
        // partial outline remains. The builder still returns the object, now without vertices, so
        // a non-null result does not prove that the ring was accepted.
        if (!polygon->AddVertices(ring))
            polygon->DeleteAllVertex();
        return polygon;
    });
}

CBuilding *ObjectManager::CreateBuilding(const HWND &hWnd, const std::vector<Vector3D> &ring,
                                         double height, BuildingStyleCode buildingStyle,
                                         HeightStyleCode style, const std::string &groupId,
                                         const wchar_t *description) {
    // A building takes no colours here; its look is chosen through the building style, which is
    // set before the ring is added.
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &) {
        auto *building = new CBuilding(height, style, description);
        building->SetBuildingStyle(buildingStyle);
        // A refused ring leaves an empty building, not a partial one, as in Create3DPolygon.
        if (!building->AddVertices(ring))
            building->DeleteAllVertex();
        return building;
    });
}

// A hole takes neither a height style nor colours, only its ring and a description.
CTerrainHole *ObjectManager::CreateHoleOnTerrain(const HWND &hWnd, const std::vector<Vector3D> &ring,
                                                 const std::string &groupId,
                                                 const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &) {
        auto *hole = new CTerrainHole({}, description);
        hole->AddVertices(ring);
        return hole;
    });
}

CTerrainModifier *ObjectManager::CreateTerrainModifier(const HWND &hWnd,
                                                       const std::vector<Vector3D> &ring,
                                                       ElevationBehaviorMode mode, long flat,
                                                       double feather, const std::string &groupId,
                                                       const wchar_t *description) {
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &window) {
        // The modifier stores the window pointer, so it gets the address of the window it is built
        // for, which the other shapes here do not receive.
        auto *modifier = new CTerrainModifier(&window, mode, flat, feather, description);
        // A modifier's ring must not cross itself. If the ring is refused the vertices are
        // cleared, so the terrain is not changed by a part of the outline, and the caller can add
        // a new ring to the same object.
        if (!modifier->AddVertices(ring))
            modifier->DeleteAllVertex();
        return modifier;
    });
}
