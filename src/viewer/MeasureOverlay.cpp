// The measurement and visual-analysis overlay of a render window, drawn over
// the finished frame on the render thread.
#include "viewer/MeasureOverlay.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/Matrix4D.h"
#include "models/CModel.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "primitives/CRenderablePrimitive.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectRegistry.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "viewer/CGLWindow.h"
#include "viewer/ScreenText.h"
#include "viewer/ViewerGlobals.h"

using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Degrees per radian: multiplying turns radians into degrees, dividing turns degrees into radians,
// as the viewshed's half angles need.
constexpr double kDegrees = 180.0 / kPi;
constexpr float kPointSize = 5.0f;

// Goes through geodetic coordinates, where x is the altitude. Latitude and longitude stay as they
// were, so the point moves only along its own vertical.
Vector3D LiftTo(const Vector3D &world, double altitude) {
    Vector3D g = world;
    WorldToGeodetic(g);
    g.x = altitude;
    GeodeticToWorld(g);
    return g;
}

// The format must take exactly one double, since that is all that is passed on.
std::wstring Format(const wchar_t *format, double value) {
    wchar_t text[128];
    std::swprintf(text, 128, format, value);
    return text;
}

// Saves the matrices and the attributes the overlay changes, and restores
// them on every exit.

void Vertex(const Vector3D &p, const Vector3D &origin) {
    // Subtracts in double precision before OpenGL sees the numbers. World coordinates reach about
    // 6.4 million metres, where neighbouring floats are 0.5 m apart; relative to a nearby origin
    // they stay small and the points do not jitter.
    glVertex3d(p.x - origin.x, p.y - origin.y, p.z - origin.z);
}

// Draws in the current colour, which the caller sets first. The point size is changed outside
// glBegin/glEnd, where OpenGL allows it, and goes back to 1 afterwards.
void Points(std::initializer_list<Vector3D> points, const Vector3D &origin) {
    glPointSize(kPointSize);
    glBegin(GL_POINTS);
    for (const Vector3D &p : points)
        Vertex(p, origin);
    glEnd();
    glPointSize(1.0f);
}

} // namespace

double AltitudeOf(const Vector3D &world) {
    return world.Length() - CCoordSystem::kEarthRadius;
}

PathMeasurement MeasureAlongPoints(const std::vector<Vector3D> &points) {
    PathMeasurement m;
    // A path needs two points; with fewer, all three values stay 0.
    if (points.size() < 2)
        return m;
    // Both ends are taken relative to the first point before the single-precision distance, so the
    // rounding acts on path-sized numbers and not on earth-sized ones.
    for (size_t i = 1; i < points.size(); ++i)
        m.total += kmt::DistanceF(points[i - 1] - points[0], points[i] - points[0]);
    m.difference = AltitudeOf(points.back()) - AltitudeOf(points.front());
    const double chord = kmt::Distance(points.front(), points.back());
    // The 0.001 floor avoids a division by zero when the path ends where it began. The clamp keeps
    // rounding from pushing the ratio outside asin's domain. A rise of 5 m over a chord of 10 m
    // gives asin(0.5), 30 degrees.
    m.slopeDegrees =
        std::asin(std::clamp(m.difference / std::max(chord, 0.001), -1.0, 1.0)) * kDegrees;
    return m;
}

PathMeasurement MeasureHorizontal(const std::vector<Vector3D> &points,
                                  const Vector3D &lastAltitudePoint,
                                  std::vector<Vector3D> *lifted) {
    PathMeasurement m;
    // Starts far below ordinary ground heights, so that the first point replaces it.
    double highest = -100000.0;
    for (const Vector3D &p : points)
        highest = std::max(highest, AltitudeOf(p));
    std::vector<Vector3D> raised;
    raised.reserve(points.size());
    for (const Vector3D &p : points)
        raised.push_back(LiftTo(p, highest));
    // The raised points share one altitude, so this sums level distances; height changes between
    // the picked points add nothing.
    for (size_t i = 1; i < raised.size(); ++i)
        m.total += kmt::DistanceF(raised[i - 1] - raised[0], raised[i] - raised[0]);
    // front() and back() need at least one point; an empty list leaves the difference and the
    // slope at 0.
    if (!points.empty()) {
        m.difference = AltitudeOf(lastAltitudePoint) - AltitudeOf(points.front());
        const double chord = kmt::Distance(raised.front(), raised.back());
        // The chord joins raised points and so acts as the level run, with the difference as the
        // rise: 10 m over 10 m is 45 degrees. atan accepts a ratio of any size, so no clamp is
        // needed here.
        m.slopeDegrees = std::atan(m.difference / std::max(chord, 0.001)) * kDegrees;
    }
    // Moves the raised points out, so this must stay after their last use above.
    if (lifted)
        *lifted = std::move(raised);
    return m;
}

std::array<std::wstring, 3> DistanceSummaryLines(uint8_t language, const PathMeasurement &m) {
    // Any value other than 0 and 1 gets the English texts.
    switch (language) {
    case 0:
        return {Format(L"\u603B\u957F:%.3f\u7C73", m.total),
                Format(L"\u9AD8\u5DEE:%.3f\u7C73", m.difference),
                Format(L"\u5761\u5EA6:%.3f\u5EA6", m.slopeDegrees)};
    case 1:
        return {Format(L"\u7E3D\u9577:%.3f\u7C73", m.total),
                Format(L"\u9AD8\u5DEE:%.3f\u7C73", m.difference),
                Format(L"\u5761\u5EA6:%.3f\u5EA6", m.slopeDegrees)};
    default:
        return {Format(L"Total distance:%.3fm", m.total),
                Format(L"Elevation difference:%.3fm", m.difference),
                Format(L"Slope:%.3f degree", m.slopeDegrees)};
    }
}

std::array<std::wstring, 3> HeightSummaryLines(uint8_t language, double first, double second) {
    // Second minus first: positive when the second point is the higher one.
    const double difference = second - first;
    switch (language) {
    case 0:
        return {Format(L"\u53C2\u8003\u70B9\u9AD8\u5EA6:%.3f\u7C73", first),
                Format(L"\u62FE\u53D6\u70B9\u9AD8\u5EA6:%.3f\u7C73", second),
                Format(L"\u9AD8\u5DEE:%.3f\u7C73", difference)};
    case 1:
        return {Format(L"\u53C3\u8003\u9EDE\u9AD8\u5EA6:%.3f\u7C73", first),
                Format(L"\u62FE\u53D6\u9EDE\u9AD8\u5EA6:%.3f\u7C73", second),
                Format(L"\u9AD8\u5DEE:%.3f\u7C73", difference)};
    default:
        return {Format(L"First point height:%.3fm", first),
                Format(L"Second point height:%.3fm", second),
                Format(L"Elevation difference:%.3fm", difference)};
    }
}

// The value may be negative, because the height mode passes a signed difference: -12.5 becomes
// "-12.50m".
std::string SegmentLabel(double length) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2fm", length);
    return text;
}

// ---- The window's overlay ----

void CGLWindow::DrawMeasureOverlay() {
    // Read once, so that the rebuild and the drawing below act on the same mode.
    const uint8_t mode = m_analysisMode;
    if (mode == 0)
        return;
    RenderView &view = m_views->GetView(0);
    // All overlay geometry is drawn relative to the eye.
    const Vector3D origin = view.pose.eye;
    OverlayStateGuard guard;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    // The views' distance fog would tint the analysis colours.
    glDisable(GL_FOG);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(view.projection);
    view.LoadModelview();
    glViewport(view.viewport[0], view.viewport[1], view.viewport[2], view.viewport[3]);
    // The entry point of the two-sided stencil extension tells the volume drawing whether it can
    // count both faces in one pass.
    const bool twoSided = g_glActiveStencilFaceEXT != nullptr;
    // The host may move the viewer and target while the frame draws.
    ViewshedSetup vs;
    {
        // The copy lets the lock go before the longer rebuild below, and before DrawMeasurement
        // takes it again.
        ScopedLock lock(&m_measureLock);
        vs = {m_measureStart, m_measureEnd, m_viewshedHalfAngleHor, m_viewshedHalfAngleVer};
    }

    // The volumes are kept between frames and rebuilt only when marked dirty. Modes 3 to 5 leave
    // the mark alone, so a pending rebuild waits for mode 1 or 2.
    if ((mode == 1 || mode == 2) && m_analysisDirty) {
        if (mode == 1) {
            // Cleared before the tests below, so that volumes of an earlier viewer do not remain
            // when the new frustum meets nothing.
            m_viewshedVolumes.Clear();
            Vector3D direction = vs.target - vs.viewer;
            direction.Normalize();
            m_viewshedVolumes.SetObserver(vs.viewer, direction);
            // A viewer and target within a millimetre of each other give no usable viewing
            // direction.
            if (kmt::Distance(vs.viewer, vs.target) > 0.001) {
                // The settings are half angles in degrees, the frustum takes full angles in
                // radians: a half angle of 30 becomes 60 degrees, about 1.047.
                const double hor = 2.0 * vs.halfAngleHor / kDegrees;
                const double ver = 2.0 * vs.halfAngleVer / kDegrees;
                Intersect3DFrustumVisitor frustum(vs.viewer, vs.target, hor, ver, 0);
                CInformationTree::AcceptVisitor(frustum, CInformationTree::GetRootID());
                if (!frustum.hitIds.empty()) {
                    // Held from the replacement of m_occluders to the end of the walk over it, as
                    // ForEachOccluderMesh requires.
                    ScopedLock lock(&m_analysisLock);
                    // The set drops repeated ids, so an object hit more than once adds its
                    // triangles once.
                    m_occluders = std::set<std::string>(frustum.hitIds.begin(), frustum.hitIds.end());
                    // World positions count from the earth's centre, so the normalized position is
                    // the local vertical.
                    Vector3D up = vs.viewer;
                    up.Normalize();
                    m_viewshedVolumes.SetFrustum(VisibilityVolumes::FrustumAlong(
                        direction, up, hor, ver, kmt::Distance(vs.viewer, vs.target)));
                    ForEachOccluderMesh([&](const float *vertices, uint32_t count,
                                            const kmt::Matrix4D &transform, bool doubleSided) {
                        m_viewshedVolumes.AddTriangles(vertices, count, transform, doubleSided);
                    });
                }
            }
        } else {
            Vector3D sun(m_scene.sunDirection[0], m_scene.sunDirection[1], m_scene.sunDirection[2]);
            sun.Normalize();
            m_sunShadowVolumes.SetSunDirection(sun);
            m_sunShadowVolumes.Clear();
            m_sunShadowVolumes.SetEnabled(true);
            // No search runs in this mode: the shadows come from the ids m_occluders already
            // holds.
            ScopedLock lock(&m_analysisLock);
            ForEachOccluderMesh([&](const float *vertices, uint32_t count,
                                    const kmt::Matrix4D &transform, bool doubleSided) {
                // Each object's volumes are kept relative to its first
                // vertex: single-precision vertices stay exact near it, and
                // the sun's height is judged where the object stands.
                const Vector3D origin =
                    transform.TransformPoint(Vector3D(vertices[0], vertices[1], vertices[2]));
                m_sunShadowVolumes.AddTriangles(vertices, count, origin, transform, doubleSided);
            });
        }
        m_analysisDirty = false;
    }

    switch (mode) {
    case 1:
        DrawViewshed(vs, origin, twoSided);
        break;
    case 2:
        m_sunShadowVolumes.Draw(origin, twoSided);
        break;
    case 3:
    case 4:
    case 5:
        // State 1 is a measurement in progress, whose last point follows the mouse; state 2 uses
        // the picked points alone. Other states draw nothing.
        if (m_measureState == 1 || m_measureState == 2)
            DrawMeasurement(mode, origin);
        break;
    default:
        break;
    }
}

void CGLWindow::ForEachOccluderMesh(const OccluderMesh &mesh) {
    // Under m_analysisLock. An id names a tree object, or a scene layer's
    // entity as "layer id/entity GUID"; ids that name nothing with a mesh
    // are passed over.
    for (const std::string &id : m_occluders) {
        // Without a slash, find gives npos and substr keeps the whole id. With "ab/GUID" the slash
        // is at 2: "ab" finds the layer and the text from 3 on is the GUID.
        const size_t slash = id.find('/');
        Object *object = m_scene.m_registry.Find(id.substr(0, slash));
        if (!object)
            continue;
        kmt::Matrix4D transform;
        // The null pointer and the zero count survive when no branch below supplies a mesh, and
        // the test before the callback then skips the id.
        float *vertices = nullptr;
        int32_t count = 0;
        // Vector shapes are often open surfaces: both of their faces cast.
        bool doubleSided = false;
        if (slash == std::string::npos) {
            if (auto *model = dynamic_cast<CModel *>(object)) {
                count = model->GetVBPointer(transform, vertices);
            } else if (auto *shape = dynamic_cast<CRenderablePrimitive *>(object)) {
                count = shape->GetVBPointer(transform, &vertices);
                doubleSided = true;
            }
        } else if (object->GetType() == CSceneLayer::kType) {
            MyGUID guid;
            if (!MyGUID::Parse(id.substr(slash + 1), guid))
                continue;
            // The type test above makes the static_cast valid. The layer may have no proxy for the
            // GUID and a proxy may have no entity; both end in a skip. Of the entities, only
            // buildings cast.
            CEntityProxy *proxy = static_cast<CSceneLayer *>(object)->GetEntityProxy(guid);
            CSceneEntity *entity = proxy ? proxy->GetEntity() : nullptr;
            if (entity && entity->GetModelType() == CSceneEntity::kBuilding)
                count = entity->GetVBPointer(transform, vertices);
        }
        // Must come before the cast to unsigned, which would turn a negative count into a huge
        // one.
        if (count <= 0 || !vertices)
            continue;
        // The meshes hand their transform in OpenGL's column order.
        mesh(vertices, static_cast<uint32_t>(count), transform.Transpose(), doubleSided);
    }
}

void CGLWindow::DrawViewshed(const ViewshedSetup &vs, const Vector3D &origin, bool twoSided) {
    // Viewer and target become relative to the eye here, so the calls to Vertex and Points below
    // pass a zero origin.
    const Vector3D V = vs.viewer - origin;
    const Vector3D T = vs.target - origin;
    const double d = kmt::Distance(V, T);
    Vector3D u = T - V;
    // With viewer and target in one place u stays zero and the pyramid shrinks to a point.
    if (d > 0.0)
        u = u / d;
    // Half width and half height of the pyramid's base at the target: at 100 m, a half angle of 45
    // degrees gives 100 m.
    const double w = d * std::tan(vs.halfAngleHor / kDegrees);
    const double h = d * std::tan(vs.halfAngleVer / kDegrees);
    // The vertical comes from the target's world position; the eye-relative T could not give it.
    Vector3D up = vs.target;
    up.Normalize();
    const Vector3D S = (u ^ up) * w;
    const Vector3D U = up * h;
    // Seen from the viewer: upper right, upper left, lower left, lower right.
    const Vector3D C1 = T + S + U, C2 = T - S + U, C3 = T - S - U, C4 = T + S - U;
    const Vector3D zero;

    {
        OverlayStateGuard stencilState;
        // The stencil value classifies each pixel. It starts at 1 (visible), becomes 0 where a
        // shadow volume hides it, and gains 2 inside the pyramid. The end values are 3 for visible
        // inside, 2 for hidden inside, and 1 or 0 outside, which stay uncoloured.
        glClearStencil(1);
        glClear(GL_STENCIL_BUFFER_BIT);
        glEnable(GL_STENCIL_TEST);
        // The volumes and the pyramid are only tested against the scene's depth. Writing depth or
        // colour would spoil both the counting and the finished picture.
        glDepthMask(GL_FALSE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        // Without volumes every pixel keeps 1, and the whole inside of the pyramid shows as
        // visible.
        if (m_viewshedVolumes.HasVolumes()) {
            VolumeGeometry::CountDepthFail([&] { m_viewshedVolumes.DrawVolumes(origin); },
                                           twoSided);
            // Pixels inside any volume (hidden from the viewer) become 0.
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glDisable(GL_DEPTH_TEST);
            glStencilFunc(GL_EQUAL, 1, ~0u);
            // The first operation applies where the stencil test fails, so pixels that differ from
            // 1 are zeroed and those equal to 1 are kept.
            glStencilOp(GL_ZERO, GL_KEEP, GL_KEEP);
            DrawFullWindowQuad();
            glEnable(GL_DEPTH_TEST);
        }
        // The pyramid, twice per pass: surfaces inside it gain 2.
        const auto pyramid = [&] {
            for (int i = 0; i < 2; ++i) {
                glBegin(GL_TRIANGLE_FAN);
                for (const Vector3D *p : {&V, &C1, &C2, &C3, &C4, &C1})
                    Vertex(*p, zero);
                glEnd();
                glBegin(GL_QUADS);
                // The base runs against the order of the fan, so that all faces of the closed
                // pyramid point the same way. The culling passes below depend on that.
                for (const Vector3D *p : {&C1, &C4, &C3, &C2})
                    Vertex(*p, zero);
                glEnd();
            }
        };
        // Depth-fail counting: back faces behind the scene add, front faces behind it subtract. A
        // surface inside has only back faces behind it and gets +2; one in front of the pyramid
        // gets +2 - 2 = 0, one beyond it gets nothing. This also holds with the eye inside the
        // pyramid.
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        glCullFace(GL_FRONT);
        glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
        pyramid();
        glCullFace(GL_BACK);
        glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
        pyramid();

        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // From here the stencil only selects pixels; the two coloured quads must leave its values
        // unchanged.
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glStencilFunc(GL_EQUAL, 3, ~0u); // visible and inside
        glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
        DrawFullWindowQuad();
        glStencilFunc(GL_EQUAL, 2, ~0u); // hidden and inside
        glColor4f(1.0f, 0.0f, 0.0f, 0.5f);
        DrawFullWindowQuad();
    }

    // Depth testing lets the scene hide the markers and edges that lie behind it.
    glEnable(GL_DEPTH_TEST);
    glColor3f(0.0f, 1.0f, 0.0f);
    Points({T}, zero);
    glColor3f(1.0f, 1.0f, 0.0f);
    Points({V}, zero);
    glBegin(GL_LINES);
    for (const Vector3D *p : {&C1, &C4, &C2, &C3}) {
        Vertex(V, zero);
        Vertex(*p, zero);
    }
    // The first corner is repeated so that four segments close the base outline.
    const Vector3D *ring[5] = {&C1, &C4, &C3, &C2, &C1};
    for (int i = 0; i < 4; ++i) {
        Vertex(*ring[i], zero);
        Vertex(*ring[i + 1], zero);
    }
    glEnd();
}

// Needs the window-pixel projection that DrawMeasurement sets up, because the box and the text are
// placed in pixels with y pointing down.
void CGLWindow::DrawSegmentLabel(const Vector3D &world, double length) {
    const Vector3D eye = m_scene.Eye();
    const Vector3D D = world - eye;
    const Vector3D forward(m_scene.forward[0], m_scene.forward[1], m_scene.forward[2]);
    int32_t x = 0, y = 0;
    // Leaves out labels beyond the horizon distance, behind the camera (no positive part along the
    // view direction) or without a screen position.
    if (D.Length() >= m_scene.m_horizonDistance || D.Dot(forward) <= 0.0 ||
        !WorldToScreen(world, x, y))
        return;
    const std::string text = SegmentLabel(length);
    const size_t n = text.size() + (m_scene.m_language == 2 ? 1 : 0);
    // The box allows 6 pixels per character, so six characters take 36.
    const int32_t right = x + 6 * static_cast<int32_t>(n);
    glColor3f(0.0f, 0.0f, 0.0f);
    // A black box with a light one inset by a pixel leaves a thin black border.
    glRecti(x - 4, y + 4, right + 3, y - 12);
    glColor3f(1.0f, 1.0f, 0.8f);
    glRecti(x - 3, y + 3, right + 2, y - 11);
    glColor3f(0.0f, 0.0f, 0.0f);
    DrawNarrowText(x, y, text, n);
}

void CGLWindow::DrawMeasurement(uint8_t mode, const Vector3D &origin) {
    // Held for the whole drawing, since the picked points and the mouse point are read throughout.
    ScopedLock lock(&m_measureLock);
    std::array<std::wstring, 3> summary;
    // World position and value of each label, gathered with the 3D geometry and drawn once the
    // projection is in pixels.
    std::vector<std::pair<Vector3D, double>> labels;
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    if (mode == 3) {
        std::vector<Vector3D> list = m_measurePoints;
        if (m_measureState == 1)
            list.push_back(m_measureEnd);
        if (list.size() < 2)
            return;
        glColor3f(0.0f, 1.0f, 0.0f);
        glPointSize(kPointSize);
        glBegin(GL_POINTS);
        for (const Vector3D &p : list)
            Vertex(p, origin);
        glEnd();
        glPointSize(1.0f);
        glColor3f(1.0f, 1.0f, 0.0f);
        glBegin(GL_LINE_STRIP);
        for (const Vector3D &p : list)
            Vertex(p, origin);
        glEnd();
        // Each label sits at the middle of its segment. The lengths are taken relative to the eye,
        // the total relative to the first point, so their single-precision rounding may differ
        // slightly.
        for (size_t i = 1; i < list.size(); ++i)
            labels.push_back({(list[i - 1] + list[i]) * 0.5,
                              kmt::DistanceF(list[i - 1] - origin, list[i] - origin)});
        summary = DistanceSummaryLines(m_scene.m_language, MeasureAlongPoints(list));
    } else if (mode == 4) {
        std::vector<Vector3D> list = m_measurePoints;
        if (m_measureState == 1)
            list.push_back(m_measureEnd);
        // One point is enough here, unlike in mode 3: it is drawn with a total of 0.
        if (list.empty())
            return;
        // In state 2 the list is just the picked points, so the test above also guarantees that
        // back() exists.
        const Vector3D last = m_measureState == 1 ? m_measureEnd : m_measurePoints.back();
        std::vector<Vector3D> lifted;
        const PathMeasurement m = MeasureHorizontal(list, last, &lifted);
        // lifted keeps the order and size of list, so one index joins each point to its raised
        // copy.
        for (size_t i = 0; i < list.size(); ++i) {
            glColor3f(0.0f, 1.0f, 0.0f);
            Points({list[i], lifted[i]}, origin);
            glColor3f(1.0f, 1.0f, 0.0f);
            glBegin(GL_LINES);
            Vertex(list[i], origin);
            Vertex(lifted[i], origin);
            glEnd();
        }
        glBegin(GL_LINE_STRIP);
        for (const Vector3D &p : lifted)
            Vertex(p, origin);
        glEnd();
        for (size_t i = 1; i < lifted.size(); ++i)
            labels.push_back({(lifted[i - 1] + lifted[i]) * 0.5,
                              kmt::DistanceF(lifted[i - 1] - origin, lifted[i] - origin)});
        summary = DistanceSummaryLines(m_scene.m_language, m);
    } else {
        const Vector3D A = m_measureStart, B = m_measureEnd;
        // Points within 10 cm of each other draw nothing, not even the summary.
        if (kmt::Distance(A, B) <= 0.1)
            return;
        const double hA = static_cast<float>(AltitudeOf(A));
        const double hB = static_cast<float>(AltitudeOf(B));
        // K stands above or below A at B's altitude, so the line A-K-B shows the height difference
        // as a vertical leg and then a leg towards B. From 100 m to 130 m, the label at the middle
        // of A-K reads 30.00m.
        const Vector3D K = LiftTo(A, AltitudeOf(B));
        glColor3f(0.0f, 1.0f, 0.0f);
        Points({A, B}, origin);
        glColor3f(1.0f, 1.0f, 0.0f);
        glBegin(GL_LINE_STRIP);
        for (const Vector3D *p : {&A, &K, &B})
            Vertex(*p, origin);
        glEnd();
        labels.push_back({(A + K) * 0.5, hB - hA});
        summary = HeightSummaryLines(m_scene.m_language, hA, hB);
    }

    // Texts in window pixels, origin at the top left.
    glDisable(GL_DEPTH_TEST);
    // Switched only after all world geometry is drawn, as this replaces the view's matrices.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const ClientExtent size = ClientSize();
    glOrtho(0, size.width, size.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The view's viewport may cover only part of the window; the texts are placed over the whole
    // client area.
    glViewport(0, 0, size.width, size.height);
    for (const auto &[point, value] : labels)
        DrawSegmentLabel(point, value);
    glColor3f(1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 3; ++i) {
        QueueGlyphs(summary[i].c_str());
        DrawWideText(10, size.height - 72 + 16 * i, summary[i]);
    }
}
