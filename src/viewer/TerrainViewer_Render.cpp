/*
 * Answers the host's questions about what a window shows: which object or ground lies under a
 * pixel, where a point falls on the screen, and captures of the scene. Picking is the core:
 * PickInWindow casts a ray from the eye, lets objects, terrain and inner sphere compete by
 * distance, and ScreenToWorld converts the winner to the source system. With snapping on, a pick
 * also leaves a snap point that DrawSnapPoint marks in later frames. Navigation, view layout,
 * scene and snap point each have their own lock, held only for short reads or lookups.
 */
#include "viewer/TerrainViewer_Render.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/Object.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "platform/window/Window.h"
#include "primitives/CTerrainHole.h"
#include "scene/CInfoTreeItem.h"
#include "scene/CInformationTree.h"
#include "scene/IDrawable.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLock.h"
#include "viewer/FacadePositions.h"
#include "viewer/GuardedViewerCall.h"
#include "viewer/RenderSettings.h"
#include "viewer/RenderView.h"
#include "viewer/ViewerGlobals.h"

using kmt::Vector3D;

namespace {

// Object type codes that have a pick kind of their own.
constexpr uint8_t kTypeModel = 17;
constexpr uint8_t kTypeLabel = 18;
constexpr uint8_t kTypeMovingObject = 23;
constexpr uint8_t kTypeCharacter = 24;
constexpr uint8_t kTypeEntityProxy = 46;
constexpr uint8_t kTypeGeometryProxy = 47;
// The group attribute bit that lets spatial queries see a group's objects.
constexpr uint8_t kSpatialQueryAttribute = 2;

// Above this opacity the terrain counts as opaque for picking through it.
constexpr double kOpaqueTerrain = 0.98;
// The terrain must be this much nearer than an object to win over it.
constexpr double kTerrainLead = 1.0;
// The snap square's half diagonal, relative to its distance from the eye.
constexpr double kSnapSquareScale = 0.005;

// Codes without a case of their own, 1 for example, become kPickOtherObject, so an existing object
// is never left without a kind because its type is unknown here.
long PickKindOfType(uint8_t type) {
    switch (type) {
    case kTypeLabel:
        return TerrainViewer_Render::kPickLabel;
    case kTypeMovingObject:
    case kTypeCharacter:
        return TerrainViewer_Render::kPickMovingObject;
    case kTypeEntityProxy:
        return TerrainViewer_Render::kPickSceneEntity;
    case kTypeGeometryProxy:
        return TerrainViewer_Render::kPickFeatureGeometry;
    case kTypeModel:
        return TerrainViewer_Render::kPickModel;
    default:
        return TerrainViewer_Render::kPickOtherObject;
    }
}

// The pick kind of the object an id names; 0 when the id names none.
long PickKindOfId(const HWND &hWnd, const std::string &id) {
    Object *object = nullptr;
    // An empty id is the normal case of a ray that met nothing.
    if (id.empty() || !ObjectManager::GetObjectW(hWnd, id, object) || !object)
        return 0;
    return PickKindOfType(object->GetType());
}

// Types of the polyline, polygon and rectangle family, which drape on the
// terrain.
bool IsDrapedShapeType(uint8_t type) {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 12:
    case 13:
    case 14:
    case 27:
    case 30:
    case 31:
        return true;
    default:
        return false;
    }
}

// The first object draped under the window point that spatial queries may
// see (every group above it allows them, or it is no tree item), when the
// mask takes its kind: feature geometry (bit 2) or a draped shape (bit 4).
bool PickDrapedObject(CGLWindow &window, int x, int y, long mask, std::string &id) {
    std::vector<std::string> ids;
    if (!window.Scene().ScreenToTerrain(x, y, ids))
        return false;
    const HWND hWnd = window.Handle();
    for (const std::string &candidate : ids) {
        Object *object = nullptr;
        if (!ObjectManager::GetObjectW(hWnd, candidate, object) || !object)
            continue;
        if (auto *item = dynamic_cast<CInfoTreeItem *>(object);
            item && !item->CheckParentAttribute(kSpatialQueryAttribute))
            continue;
        const uint8_t type = object->GetType();
        const bool counts =
            (type == kTypeGeometryProxy && (mask & TerrainViewer_Render::kPickFeatureGeometry)) ||
            (IsDrapedShapeType(type) && (mask & TerrainViewer_Render::kPickOtherObject));
        // The first object that queries may see decides alone. If the mask asks only for feature
        // geometry and a draped polygon comes first in the list, the search ends here and does not
        // go on to a geometry proxy behind it.
        if (!counts)
            return false;
        id = candidate;
        return true;
    }
    return false;
}

// Strictly inside the client area: the edges count as outside.
bool IsStrictlyInside(CGLWindow &window, int x, int y) {
    const auto [width, height] = window.ClientSize();
    // In a client area of 800 by 600 this accepts x from 1 to 799 and y from 1 to 599.
    return x > 0 && y > 0 && x < width && y < height;
}

// Whether the world point lies in a terrain hole the view drew: the terrain
// is not there, so it hides nothing.
bool InTerrainHole(RenderView &view, const Vector3D &point) {
    // WorldToGeodetic overwrites its argument, hence the copy. Afterwards z holds the longitude
    // and y the latitude.
    Vector3D g = point;
    WorldToGeodetic(g);
    return view.GetCullVisitor().AnyTerrainHole(
        [&](CTerrainHole &hole) { return hole.ContainsLonLat(g.z, g.y); });
}

// Returns a copy taken under the navigation lock, so callers work with one consistent eye position
// and hold no lock while they walk the scene.
Vector3D EyeOf(CGLWindow &window) {
    ScopedLock lock(&window.NavigationLock());
    return window.Scene().Eye();
}

// The drawable an id names, under the scene lock; found tells whether the
// id names an object at all.
template <class Body> bool WithDrawable(const HWND &hWnd, const std::string &id, Body &&body) {
    // The lookup and the body share one hold of the lock, so the pointer is not used after the
    // lock is released. The body must not keep the scene locked for long.
    ScopedLock lock(&SceneLock());
    Object *object = nullptr;
    if (!ObjectManager::GetObjectW(hWnd, id, object) || !object)
        return false;
    if (auto *drawable = dynamic_cast<IDrawable *>(object))
        body(*drawable);
    // Also true for an object that is no IDrawable; the body is then skipped.
    return true;
}

} // namespace

// The members start from their defaults and are then filled by the assignment, as the lock and the
// atomics cannot be copied directly.
TerrainViewer_Render::TerrainViewer_Render(const TerrainViewer_Render &other) {
    *this = other;
}

TerrainViewer_Render &TerrainViewer_Render::operator=(const TerrainViewer_Render &other) {
    if (this == &other)
        return *this;
    m_snappingMode = other.m_snappingMode.load();
    m_snappingTolerance = other.m_snappingTolerance.load();
    // SnapPoint returns a copy and releases the other object's lock before SetSnapPoint takes this
    // one's. The two locks are never held together, so two objects assigned to each other on two
    // threads cannot deadlock. The valid flag follows the point it vouches for.
    SetSnapPoint(other.SnapPoint());
    m_snapPointValid = other.m_snapPointValid.load();
    return *this;
}

// A point is three doubles and cannot be stored in one step; the lock keeps a reader from seeing x
// of one point with y of another.
void TerrainViewer_Render::SetSnapPoint(const Vector3D &point) {
    ScopedLock lock(&m_snapLock);
    m_snapPoint = point;
}

Vector3D TerrainViewer_Render::SnapPoint() const {
    ScopedLock lock(&m_snapLock);
    return m_snapPoint;
}

bool TerrainViewer_Render::GetRenderRect(const HWND &hWnd, int &left, int &top, int &width,
                                         int &height) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        platform::Rect rect;
        if (!platform::GetWindowRect(window.Handle(), &rect))
            return false;
        left = rect.left;
        top = rect.top;
        // Edges at 100 and 900 give a width of 800.
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
        return true;
    });
}

bool TerrainViewer_Render::SetMouseCursor(const HWND &hWnd, const HICON &icon) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        window.SetUserCursor(icon);
        return true;
    });
}

bool TerrainViewer_Render::ClearFocus(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        window.GetObjectRegistry().ClearFocus();
        return true;
    });
}

bool TerrainViewer_Render::AddFocus(const HWND &hWnd, const std::string &id) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        ObjectRegistry &registry = window.GetObjectRegistry();
        return WithDrawable(hWnd, id, [&](IDrawable &drawable) {
            // Leaves only the lambda: AddFocus still returns true for an object that has the focus
            // already, and the registry does not get it twice.
            if (registry.IsFocused(&drawable))
                return;
            registry.AddFocus(&drawable);
            drawable.SetSelectState(true);
        });
    });
}

bool TerrainViewer_Render::ClearSubView(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        window.Scene().ClearSubView();
        return true;
    });
}

bool TerrainViewer_Render::AddToSubView(const HWND &hWnd, const std::string &id) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        return WithDrawable(hWnd, id,
                            [&](IDrawable &drawable) { window.Scene().AddToSubView(&drawable); });
    });
}

void TerrainViewer_Render::SetSnappingMode(uint8_t mode) {
    m_snappingMode = mode;
    // Without this DrawSnapPoint would go on marking the last point after snapping is switched
    // off. A change between two nonzero modes keeps the mark until the next pick.
    if (mode == 0)
        m_snapPointValid = 0;
}

void TerrainViewer_Render::SetSnappingTolerance(uint32_t pixels) {
    m_snappingTolerance = std::min(pixels, kMaxSnappingTolerance);
}

// The handle is ignored: the mode is global and applies to every window, as does SetStereoEnable.
void TerrainViewer_Render::SetStereoMode(const HWND &, uint8_t mode) {
    g_stereoMode = mode;
}

uint8_t TerrainViewer_Render::GetStereoMode() const {
    return g_stereoMode;
}

void TerrainViewer_Render::SetStereoEnable(const HWND &, bool enable) {
    g_renderSettings.stereoEnabled = enable;
}

bool TerrainViewer_Render::GetStereoEnable() const {
    return g_renderSettings.stereoEnabled;
}

bool TerrainViewer_Render::ScreenToTerrain(const HWND &hWnd, int x, int y, double &outX,
                                           double &outY, double &outZ) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        Vector3D hit;
        if (!window.ScreenToTerrain(x, y, hit))
            return false;
        // The outputs are written only after a hit; on a miss they keep the caller's values.
        WorldPointToSource(hit, outX, outY, outZ);
        return true;
    });
}

// The mask works both ways: it comes in as the set of kinds wanted and goes out as the one kind
// found. A caller that picks repeatedly must set it again before each call, or the next pick looks
// only for the kind found last.
bool TerrainViewer_Render::ScreenToWorld(const HWND &hWnd, int x, int y, const std::string &groupId,
                                         long &mask, double &outX, double &outY, double &outZ,
                                         std::string &id) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        Vector3D world;
        if (!PickInWindow(window, x, y, groupId, mask, world, id))
            return false;
        WorldPointToSource(world, outX, outY, outZ);
        return true;
    });
}

// Picks along the ray through a window point. With snapping on, only objects are considered and
// two walks find the snapped point; otherwise draped objects, solid objects, terrain and inner
// sphere are tried in that order, each against the best so far. Work happens on local copies, so
// world and id change only on success.
bool TerrainViewer_Render::PickInWindow(CGLWindow &window, int x, int y, const std::string &groupId,
                                        long &mask, Vector3D &world, std::string &id) {
    const HWND hWnd = window.Handle();
    ViewLayout &layout = window.Views();
    // The sub view shows its own objects from its own camera: nothing
    // there is picked in the scene.
    if (layout.GetLayoutMode() == 5 && layout.ViewAt(x, y) == &layout.GetView(1))
        return false;
    // Cleared before the bounds test, so a pointer that leaves the client area also loses its snap
    // mark.
    m_snapPointValid = 0;
    if (!IsStrictlyInside(window, x, y))
        return false;
    Vector3D farPoint;
    if (!layout.UnProjectAt(x, y, farPoint)) {
        mask = 0;
        return false;
    }
    const RenderView &view = *layout.ViewAt(x, y);
    const uint8_t viewMask = view.GetViewMask();

    const Vector3D eye = EyeOf(window);
    Vector3D direction = farPoint - eye;
    // Starts at the distance of the far point, so an object hit beyond it cannot win.
    double bestDistance = direction.Length();
    direction.Normalize();
    Vector3D bestPoint;
    std::string foundId;
    long kind = 0;

    auto walkObjects = [&](IntersectRayVisitor &visitor) {
        visitor.visibleMask = viewMask;
        // Only the low eight bits of the mask reach the visitor.
        visitor.pickFlags = static_cast<uint8_t>(mask);
        visitor.screenX = x;
        visitor.screenY = y;
        CInformationTree::AcceptVisitor(visitor, groupId);
    };

    if (m_snappingMode != 0) {
        // Snapping works on objects alone, so a mask with just terrain or inner sphere finds
        // nothing in this mode.
        if ((mask & kObjectKinds) == 0)
            return false;
        // A plain walk first, to learn how far away the nearest hit is before the snapping walk
        // starts.
        IntersectRayVisitor nearest(eye, direction, 0);
        walkObjects(nearest);
        IntersectViewRayVisitor snapping(
            eye, direction, m_snappingMode, static_cast<int32_t>(m_snappingTolerance),
            layout.FovY(), static_cast<uint32_t>(view.viewport[3]), view.pose.forward);
        // The snapping visitor works with squared distances. A nearest hit at 100 m seeds it with
        // 12000, the square of about 109.5 m, which leaves room for snap points slightly behind
        // the surface hit. FLT_MAX means no hit, and squaring it would overflow.
        if (nearest.nearest < FLT_MAX)
            snapping.nearest = 1.2f * nearest.nearest * nearest.nearest;
        walkObjects(snapping);
        for (const IntersectRayVisitor::IntersectObject &hit : snapping.hits) {
            if (hit.distance < 0.0f || !hit.object)
                continue;
            // Back from the square: 2500 means 50 m. The plain visitor's distances further down
            // are not squared.
            const double distance = std::sqrt(double(hit.distance));
            if (distance < bestDistance) {
                bestDistance = distance;
                // Hits that were not snapped carry no point: the ray's.
                bestPoint =
                    hit.vector == Vector3D(1.0, 0.0, 0.0) ? eye + direction * distance : hit.vector;
                foundId = hit.object->GetID();
            }
        }
        // The id stays empty when no hit qualified; the kind is then 0 and the snap point remains
        // invalid. Otherwise the point is stored before the flag is raised, so a drawing thread
        // that sees the flag finds the new point.
        if (const long objectKind = PickKindOfId(hWnd, foundId)) {
            kind = objectKind;
            SetSnapPoint(bestPoint);
            m_snapPointValid = 1;
        }
    } else {
        Vector3D terrainPoint;
        // Looked up once and used twice: as the place of draped objects and as the candidate for
        // the terrain itself.
        const bool terrainHit = window.ScreenToTerrain(x, y, terrainPoint);
        if ((mask & kObjectKinds) != 0) {
            // Objects draped on the terrain lie where the terrain was hit.
            std::string drapedId;
            if (terrainHit && PickDrapedObject(window, x, y, mask, drapedId)) {
                foundId = drapedId;
                bestPoint = terrainPoint;
                bestDistance = (terrainPoint - eye).Length();
            }
            IntersectRayVisitor nearest(eye, direction, 0);
            walkObjects(nearest);
            for (const IntersectRayVisitor::IntersectObject &hit : nearest.hits) {
                // Solid objects compete with the draped one: with a draped polygon at 500 m, a
                // model hit at 480 m takes over, while one at 510 m does not.
                if (hit.object && hit.distance < bestDistance) {
                    bestDistance = hit.distance;
                    bestPoint = eye + direction * double(hit.distance);
                    foundId = hit.object->GetID();
                }
            }
            kind = PickKindOfId(hWnd, foundId);
        }
        if ((mask & kPickTerrain) != 0 && terrainHit) {
            // With an object at 100 m, terrain at 98.5 m wins because 99.5 is below 100, but
            // terrain at 99.5 m does not. A draped object lies at exactly the terrain's distance,
            // so the lead keeps the terrain from overruling it.
            const double terrainDistance = (terrainPoint - eye).Length();
            // An object in front wins, unless the terrain hides it: shown
            // elevation or a see-through terrain, and the terrain nearer.
            bool terrainWins =
                kind == 0 ||
                ((g_renderSettings.showDEM || window.Scene().terrainOpacity < kOpaqueTerrain) &&
                 terrainDistance + kTerrainLead < bestDistance);
            // The hole matters only when an object competes. With no object found, the terrain
            // point is returned even inside a hole.
            if (terrainWins && kind != 0 && InTerrainHole(*layout.ViewAt(x, y), terrainPoint))
                terrainWins = false;
            if (terrainWins) {
                kind = kPickTerrain;
                bestPoint = terrainPoint;
                bestDistance = terrainDistance;
            }
        }
        if ((mask & kPickInnerSphere) != 0) {
            Vector3D hit;
            // Compared as floats, so near-equal distances count as a tie, which the earlier
            // candidate wins: around 10,000,000 m a float resolves 1 m. This is the last
            // candidate, so bestDistance needs no update.
            if (window.Scene().IntersectInnerSphere(direction, hit) &&
                float((hit - eye).Length()) < float(bestDistance)) {
                kind = kPickInnerSphere;
                bestPoint = hit;
            }
        }
    }
    if (kind == 0)
        return false;
    mask = kind;
    // Terrain and inner sphere have no id. The found id must be dropped for them, as it may still
    // name an object that lost to the terrain.
    id = kind < kPickTerrain ? foundId : std::string();
    world = bestPoint;
    return true;
}

// The return value and visible differ on purpose: a point inside the client area but hidden by an
// object gives visible true and the result false. The hidden test runs only for a testMode of 1.
bool TerrainViewer_Render::WorldToScreen(const HWND &hWnd, double x, double y, double z,
                                         double &screenX, double &screenY, int testMode,
                                         bool &visible) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        const Vector3D world = SourcePointToWorld(x, y, z);
        int32_t px = 0, py = 0;
        // A point behind the eye has no place on the screen (the projection
        // would mirror it into view). The render thread moves the views
        // every frame under the layout's lock: pose and projection are read
        // under it, from one frame.
        bool onScreen;
        {
            ScopedLock layout(&window.Views().Lock());
            const RenderView &main = window.MainView();
            onScreen = (world - main.pose.eye).Dot(main.pose.forward) > 0.0 &&
                       window.Views().ProjectToWindow(world, px, py, 0);
        }
        if (!onScreen) {
            visible = false;
            return false;
        }
        // Written even when the pixel lies outside the client area, so a caller can still tell in
        // which direction the point is.
        screenX = px;
        screenY = py;
        visible = window.IsInsideClient(px, py);
        if (!visible)
            return false;
        if (testMode != 1)
            return true;
        // Walks from the point towards the eye, starting at the root group, so objects of all
        // groups can hide it; a single hit is enough. The layout lock is already released when
        // EyeOf takes the navigation lock.
        IntersectRayVisitor towardsEye(world, EyeOf(window) - world, 0);
        CInformationTree::AcceptVisitor(towardsEye, CInformationTree::GetRootID());
        return towardsEye.hits.empty();
    });
}

unsigned char *TerrainViewer_Render::CapturePanorama(const HWND &hWnd, double x, double y, double z,
                                                     double heading, double horizontalAngle,
                                                     double verticalAngle, double zNear,
                                                     double zFar, int &width, int &height) {
    return GuardedViewerCall(hWnd, nullptr, [&](CGLWindow &window) {
        // The size travels both ways: the caller's values go in through local copies, and whatever
        // the capture leaves in them is handed back. CaptureProfile does the same.
        int32_t w = width, h = height;
        uint8_t *pixels = window.CapturePanorama(SourcePointToWorld(x, y, z), heading,
                                                 horizontalAngle, verticalAngle, zNear, zFar, w, h);
        width = w;
        height = h;
        return pixels;
    });
}

unsigned char *TerrainViewer_Render::CaptureProfile(const HWND &hWnd, double x1, double y1,
                                                    double z1, double x2, double y2, double z2,
                                                    double heightOffset, double zNear, double zFar,
                                                    int &width, int &height) {
    return GuardedViewerCall(hWnd, nullptr, [&](CGLWindow &window) {
        int32_t w = width, h = height;
        uint8_t *pixels =
            window.CaptureProfile(SourcePointToWorld(x1, y1, z1), SourcePointToWorld(x2, y2, z2),
                                  heightOffset, zNear, zFar, w, h);
        width = w;
        height = h;
        return pixels;
    });
}

// Must run while a view is being drawn, as the marker is built from the current view's origin and
// axes; with no current view it does nothing.
void TerrainViewer_Render::DrawSnapPoint() {
    const RenderView *view = g_currentView();
    if (!m_snapPointValid || !view)
        return;
    const Vector3D origin = view->RenderOrigin();
    // Drawing relative to the render origin keeps the numbers small. Earth-centred coordinates
    // near 6,400,000 m would be only 0.5 m apart in single precision, and the marker would jitter.
    const Vector3D snap = SnapPoint() - origin;
    // Growing with the distance keeps the square about the same size on the screen: at 200 m, s is
    // 1, at 2000 m it is 10.
    const double s = kSnapSquareScale * snap.Length();
    const Vector3D diagonal = (view->pose.up + view->pose.right) * s;
    const Vector3D antiDiagonal = (view->pose.up - view->pose.right) * s;
    // The corners go round the square in turn; in another order the line loop would cross itself.
    const Vector3D corners[4] = {snap + diagonal, snap + antiDiagonal, snap - diagonal,
                                 snap - antiDiagonal};
    // Saves the switches, line width and colour changed below. The matrix mode is not among them,
    // so GL_MODELVIEW stays selected afterwards.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_TEXTURE_2D);
    // Without the depth test the marker stays visible when the point lies on or behind a surface.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glColor3f(0.0f, 1.0f, 0.0f);
    glLineWidth(2.0f);
    glBegin(GL_LINE_LOOP);
    for (const Vector3D &corner : corners)
        glVertex3d(corner.x, corner.y, corner.z);
    glEnd();
    glLineWidth(1.0f);
    glPopMatrix();
    glPopAttrib();
}
