#include "scene/ObjectManager.h"

#include <algorithm>
#include <cstdio>
#include <source_location>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "core/Quaternion.h"
#include "models/CTerrainRoute.h"
#include "primitives/C3DArrow.h"
#include "primitives/CArc.h"
#include "primitives/CArrow.h"
#include "primitives/CBox.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/CDrawArray.h"
#include "primitives/CEllipse.h"
#include "primitives/CEllipsoid.h"
#include "primitives/CPipeLine.h"
#include "primitives/CPolygonWater.h"
#include "primitives/CPyramid.h"
#include "primitives/CRectangle.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/CSphere.h"
#include "scene/CInformationTree.h"
#include "scene/CLocation.h"
#include "scene/EntryGuard.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneLayer.h"

using kmt::Vector3D;
using kmt::math::kDegToRad;

namespace {

int ClampSegments(int count) {
    return std::clamp(count, 3, 128);
}
int ClampDensity(int density) {
    return std::clamp(density, 1, 30);
}

// Source point to world; for every style but absolute the altitude becomes a
// height above the ground under the point.
Vector3D PlaceOn(Vector3D point, HeightStyleCode style, ISceneWindow &window) {
    CCoordSystem::SourceToWorld(point);
    if (style != HeightAbsolute) {
        WorldToGeodetic(point);
        point.x += window.GetGroundHeight(point.z, point.y, GroundHeightFinest);
        GeodeticToWorld(point);
    }
    return point;
}

// The common road of every factory: window check, scene lock, group check,
// then the build (placement and construction) and the insertion.
template <class Build>
auto Produce(const HWND &hWnd, const std::string &groupId, Build build,
             std::source_location where = std::source_location::current())
    -> decltype(build(std::declval<ISceneWindow &>())) {
    using Product = decltype(build(std::declval<ISceneWindow &>()));
    return GuardedWindowCall(
        hWnd, nullptr,
        [&](ISceneWindow &window) -> Product {
            ScopedLock lock(&SceneLock());
            if (!CInformationTree::IsGroup(hWnd, groupId))
                return nullptr;
            auto *object = build(window);
            if (!object)
                return nullptr;
            if (!CInformationTree::InsertInfoTreeItem2Group(groupId, object)) {
                delete object; // never indexed, never seen by a render thread
                return nullptr;
            }
            return object;
        },
        where);
}

// The tail of an arrow: half its length behind the centre along the heading,
// at the centre's altitude.
Vector3D ArrowTail(const Vector3D &centre, double heading, double length) {
    Vector3D up = centre;
    up.Normalize();
    Vector3D east = Vector3D(0.0, 0.0, 1.0) ^ up;
    east.Normalize();
    const Vector3D north = up ^ east;
    // The heading is a bearing, clockwise from north seen from above.
    Vector3D direction = Quaternion::FromAngleAxis(-heading * kDegToRad, up).Rotate(north);
    direction.Normalize();
    Vector3D tail = centre - direction * (length / 2.0);
    Vector3D centreGeodetic = centre;
    WorldToGeodetic(centreGeodetic);
    WorldToGeodetic(tail);
    tail.x = centreGeodetic.x;
    GeodeticToWorld(tail);
    return tail;
}

} // namespace

bool ObjectManager::GetObjectW(const HWND &hWnd, const std::string &id, Object *&object) {
    object = nullptr;
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &window) {
        ScopedLock lock(&SceneLock());
        const size_t slash = id.find('/');
        Object *found = window.GetObjectRegistry().Find(id.substr(0, slash));
        if (!found)
            return false;
        if (slash == std::string::npos) {
            object = found;
            return true;
        }
        const std::string key = id.substr(slash + 1);
        if (found->GetType() == CSceneLayer::kType) {
            if (auto *layer = dynamic_cast<CSceneLayer *>(found)) {
                MyGUID guid;
                MyGUID::Parse(key, guid); // text that is no GUID reads as the zero GUID
                object = layer->GetEntityProxy(guid);
                return true;
            }
        }
        if (found->GetType() == CFeatureLayer::kType) {
            if (auto *layer = dynamic_cast<CFeatureLayer *>(found)) {
                int featureId = 0;
                if (std::sscanf(key.c_str(), "%d", &featureId) != 1)
                    return false;
                object = layer->GetGeometryProxy(static_cast<unsigned int>(featureId));
                return true;
            }
        }
        return false;
    });
}

CLocation *ObjectManager::CreateLocation(const HWND &hWnd, const Vector3D &position, double yaw,
                                         double pitch, HeightStyleCode style,
                                         const std::string &groupId, const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CLocation(PlaceOn(position, style, window), yaw * kDegToRad, pitch * kDegToRad,
                             style, description);
    });
}

CRegularPolygon *ObjectManager::CreateRegularPolygon(const HWND &hWnd, Vector3D centre,
                                                     double radius, int edges,
                                                     unsigned long lineColor, double fillAlpha,
                                                     unsigned long fillColor, HeightStyleCode style,
                                                     const std::string &groupId,
                                                     const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CRegularPolygon(PlaceOn(centre, style, window), radius, ClampSegments(edges),
                                   lineColor, fillAlpha, fillColor, style, description);
    });
}

CRegularPolygon *ObjectManager::CreateCircle(const HWND &hWnd, Vector3D centre, double radius,
                                             int edges, unsigned long lineColor, double fillAlpha,
                                             unsigned long fillColor, HeightStyleCode style,
                                             const std::string &groupId,
                                             const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        auto *circle =
            new CRegularPolygon(PlaceOn(centre, style, window), radius, ClampSegments(edges),
                                lineColor, fillAlpha, fillColor, style, description);
        circle->SetIsCircle();
        return circle;
    });
}

CCylinder *ObjectManager::CreateCylinder(const HWND &hWnd, Vector3D baseCentre, double radius,
                                         double height, int segments, unsigned long lineColor,
                                         double fillAlpha, unsigned long fillColor,
                                         HeightStyleCode style, const std::string &groupId,
                                         const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CCylinder(PlaceOn(baseCentre, style, window), radius, height,
                             ClampSegments(segments), lineColor, fillAlpha, fillColor, style,
                             description);
    });
}

CCone *ObjectManager::CreateCone(const HWND &hWnd, Vector3D baseCentre, double radius,
                                 double height, int segments, unsigned long lineColor,
                                 double fillAlpha, unsigned long fillColor, HeightStyleCode style,
                                 const std::string &groupId, const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CCone(PlaceOn(baseCentre, style, window), radius, height,
                         ClampSegments(segments), lineColor, fillAlpha, fillColor, style,
                         description);
    });
}

CEllipse *ObjectManager::CreateEllipse(const HWND &hWnd, Vector3D centre, double radius,
                                       double radius2, int segments, unsigned long lineColor,
                                       double fillAlpha, unsigned long fillColor,
                                       HeightStyleCode style, const std::string &groupId,
                                       const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CEllipse(PlaceOn(centre, style, window), radius, radius2,
                            ClampSegments(segments), lineColor, fillAlpha, fillColor, style,
                            description);
    });
}

CArc *ObjectManager::CreateArc(const HWND &hWnd, Vector3D centre, double radius, double radius2,
                               double startAngle, double endAngle, int segments,
                               unsigned long lineColor, double fillAlpha, unsigned long fillColor,
                               HeightStyleCode style, const std::string &groupId,
                               const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CArc(PlaceOn(centre, style, window), radius, radius2, startAngle, endAngle,
                        ClampSegments(segments), lineColor, fillAlpha, fillColor, style,
                        description);
    });
}

CPipeLine *ObjectManager::CreatePipeLine(const HWND &hWnd, Vector3D start, Vector3D end,
                                         double radius, int segments, double startOffset,
                                         double endOffset, double fillAlpha,
                                         unsigned long fillColor, HeightStyleCode style,
                                         const std::string &groupId, const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &) {
        CCoordSystem::SourceToWorld(start);
        CCoordSystem::SourceToWorld(end);
        return new CPipeLine(start, end, radius, ClampSegments(segments), startOffset, endOffset,
                             fillAlpha, fillColor, style, description);
    });
}

CRectangle *ObjectManager::CreateRectangle(const HWND &hWnd, Vector3D centre, double width,
                                           double depth, unsigned long lineColor, double fillAlpha,
                                           unsigned long fillColor, HeightStyleCode style,
                                           const std::string &groupId, const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CRectangle(PlaceOn(centre, style, window), width, depth, lineColor, fillAlpha,
                              fillColor, style, description);
    });
}

CBox *ObjectManager::CreateBox(const HWND &hWnd, Vector3D centre, double width, double depth,
                               double height, double yaw, unsigned long lineColor, double fillAlpha,
                               unsigned long fillColor, HeightStyleCode style,
                               const std::string &groupId, const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CBox(PlaceOn(centre, style, window), width, depth, height, yaw * kDegToRad,
                        lineColor, fillAlpha, fillColor, style, description);
    });
}

CPyramid *ObjectManager::CreatePyramid(const HWND &hWnd, Vector3D baseCentre, double width,
                                       double depth, double height, double yaw,
                                       unsigned long lineColor, double fillAlpha,
                                       unsigned long fillColor, HeightStyleCode style,
                                       const std::string &groupId, const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CPyramid(PlaceOn(baseCentre, style, window), width, depth, height,
                            yaw * kDegToRad, lineColor, fillAlpha, fillColor, style, description);
    });
}

CSphere *ObjectManager::CreateSphere(const HWND &hWnd, Vector3D centre, double radius,
                                     SphereStyle sphereStyle, int density, unsigned long lineColor,
                                     double fillAlpha, unsigned long fillColor,
                                     HeightStyleCode style, const std::string &groupId,
                                     const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CSphere(PlaceOn(centre, style, window), radius, sphereStyle,
                           ClampDensity(density), lineColor, fillAlpha, fillColor, style,
                           description);
    });
}

CEllipsoid *ObjectManager::CreateEllipsoid(const HWND &hWnd, Vector3D centre, double radius,
                                           double radius2, double radius3, SphereStyle sphereStyle,
                                           int density, unsigned long lineColor, double fillAlpha,
                                           unsigned long fillColor, HeightStyleCode style,
                                           const std::string &groupId, const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CEllipsoid(PlaceOn(centre, style, window), radius, radius2, radius3, sphereStyle,
                              ClampDensity(density), lineColor, fillAlpha, fillColor, style,
                              description);
    });
}

CArrow *ObjectManager::CreateArrow(const HWND &hWnd, Vector3D centre, double heading, double length,
                                   int arrowStyle, unsigned long lineColor, double fillAlpha,
                                   unsigned long fillColor, HeightStyleCode style,
                                   const std::string &groupId, const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        length = std::clamp(length, 0.1, 100000000.0);
        if (arrowStyle < 0 || arrowStyle > 4)
            arrowStyle = 4;
        const Vector3D tail = ArrowTail(PlaceOn(centre, style, window), heading, length);
        auto *arrow = new CArrow(tail, length, arrowStyle, lineColor, fillAlpha, fillColor, style,
                                 description);
        // Only the yaw is given: position, pitch and roll are kept.
        arrow->SetPosition(0.0, 0.0, 0.0, heading, 0.0, 0.0, 0x37);
        return arrow;
    });
}

C3DArrow *ObjectManager::Create3DArrow(const HWND &hWnd, Vector3D centre, double heading,
                                       double length, int arrowStyle, double height,
                                       unsigned long lineColor, double fillAlpha,
                                       unsigned long fillColor, HeightStyleCode style,
                                       const std::string &groupId, const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        arrowStyle = std::clamp(arrowStyle, 0, 1);
        const Vector3D tail = ArrowTail(PlaceOn(centre, style, window), heading, length);
        auto *arrow = new C3DArrow(tail, length, arrowStyle, height, lineColor, fillAlpha,
                                   fillColor, style, description);
        arrow->SetPosition(0.0, 0.0, 0.0, heading, 0.0, 0.0, 0x37);
        return arrow;
    });
}

CTerrainRoute *ObjectManager::CreateRoute(const HWND &hWnd, HeightStyleCode style,
                                          const std::string &groupId, const wchar_t *description) {
    return Produce(hWnd, groupId,
                   [&](ISceneWindow &) { return new CTerrainRoute(style, description); });
}

CDrawArray *ObjectManager::CreateDrawArray(const HWND &hWnd, std::vector<Vector3D> &vertices,
                                           const std::vector<unsigned int> &indices,
                                           const std::vector<Vector3D> &second, int style,
                                           const std::string &groupId, const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &) {
        CCoordSystem::SourceToWorld(vertices);
        auto *array = new CDrawArray(vertices, indices, second, style, description);
        array->SetStyle(style);
        return array;
    });
}

CPolygonWater *ObjectManager::CreateWater(const HWND &hWnd, std::vector<Vector3D> &ring,
                                          HeightStyleCode style, const std::string &groupId,
                                          const wchar_t *description) {
    return Produce(hWnd, groupId, [&](ISceneWindow &window) {
        for (Vector3D &vertex : ring)
            vertex = PlaceOn(vertex, style, window);
        return new CPolygonWater(ring, style, description);
    });
}
