/*
 * Tests the measuring arithmetic through its texts and numbers, then the overlay by reading pixels
 * back. DrawGround paints a white square on black, a test sets the points or occluders and starts
 * an analysis (1 shades a viewshed green, 2 the sun's shadow, 3 draws a measured path),
 * DrawMeasureOverlay blends the result over the picture, and PixelAt reads it at world points. The
 * ground has to come first, since the shading is judged by how it changes white. An occluder is
 * named by its id, so it is put into the object registry as well as added to the window.
 */
#include <GL/glew.h>

#include "NavigationTestWindow.h"
#include "models/CModel.h"
#include "primitives/CRenderablePrimitive.h"
#include "scene/MyGUID.h"
#include "scene/ObjectRegistry.h"
#include "viewer/MeasureOverlay.h"
#include "viewer/ViewerGlobals.h"

namespace navtest {
namespace {

using kmt::Vector3D;

TEST(MeasureValues, DistanceAlongPointsInEnglish) {
    // The second point 100 m along the ground and 10 m further from the
    // earth's centre than the first.
    const Vector3D a = World(0.0, 0.3, 0.2);
    const Vector3D b = World(10.0, 0.3 + 100.0 / kEarthRadius, 0.2);
    // The points lie off the equator and the zero meridian, so height has to come from the
    // distance to the earth's centre and not from one axis. Length is sqrt(100² + 10²) = 100.499
    // and slope is atan(10 / 100) = 5.711 degrees.
    const PathMeasurement m = MeasureAlongPoints({a, b});
    const auto lines = DistanceSummaryLines(2, m);
    EXPECT_EQ(lines[0], L"Total distance:100.499m");
    EXPECT_EQ(lines[1], L"Elevation difference:10.000m");
    EXPECT_EQ(lines[2], L"Slope:5.711 degree");
}

TEST(MeasureValues, HorizontalDistance) {
    const Vector3D a = World(0.0, 0.0, 0.0);
    const Vector3D b = World(10.0, 100.0 / kEarthRadius, 0.0);
    std::vector<Vector3D> lifted;
    // The reference point b sets the level: a is lifted to b's 10 m before the length is taken, so
    // the total stays 100 m without the climb. The difference and the slope still come from the
    // heights as given.
    const PathMeasurement m = MeasureHorizontal({a, b}, b, &lifted);
    EXPECT_NEAR(m.total, 100.0, 1e-3);
    EXPECT_NEAR(m.difference, 10.0, 1e-6);
    EXPECT_NEAR(m.slopeDegrees, std::atan(0.1) * 180.0 / kPi, 1e-4);
    ASSERT_EQ(lifted.size(), 2u);
    EXPECT_NEAR(lifted[0].Length() - kEarthRadius, 10.0, 1e-6);
}

TEST(MeasureValues, TextsByLanguage) {
    PathMeasurement m;
    m.total = 1.0;
    // The first argument selects the language: 0 simplified Chinese, 1 traditional Chinese, 2
    // English. Lengths in these lines carry three decimals.
    EXPECT_EQ(DistanceSummaryLines(0, m)[0], L"\u603B\u957F:1.000\u7C73");
    EXPECT_EQ(DistanceSummaryLines(1, m)[0], L"\u7E3D\u9577:1.000\u7C73");
    EXPECT_EQ(HeightSummaryLines(2, 1.0, 3.5)[2], L"Elevation difference:2.500m");
    // Segment labels have two decimals, so 12.344 becomes 12.34.
    EXPECT_EQ(SegmentLabel(12.344), "12.34m");
    // One point makes no segment, and the total is then zero rather than a failure.
    EXPECT_EQ(MeasureAlongPoints({World(0.0, 0.0, 0.0)}).total, 0.0);
}

class MeasureOverlayTest : public NavigationTest {
protected:
    // A white square of 300 m on the ground under a camera 1000 m up.
    void DrawGround() {
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        m_window->Views().GetView(0).Apply();
        // With culling off the winding of the corners does not matter, and with fog off the square
        // stays pure white, which the exact comparisons with 0xFFFFFFFF need.
        glDisable(GL_CULL_FACE);
        glDisable(GL_FOG);
        glEnable(GL_DEPTH_TEST);
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        // The angle that 300 m of ground spans at the earth's centre. The corners lie that far to
        // either side of the nadir, so a test point 250 m out still falls on white.
        const double s = 300.0 / kEarthRadius;
        for (const auto &[lat, lon] : {std::pair{-s, -s}, {-s, s}, {s, s}, {s, -s}}) {
            // Vertices are given relative to the eye, which keeps the coordinates small; an
            // absolute position is as large as the earth's radius and would lose precision in the
            // float pipeline.
            const Vector3D p = World(0.0, lat, lon) - Eye();
            glVertex3d(p.x, p.y, p.z);
        }
        glEnd();
    }
    // RGBA of the window pixel that shows the world point.
    uint32_t PixelAt(const Vector3D &world) {
        int32_t x = 0, y = 0;
        EXPECT_TRUE(m_window->WorldToScreen(world, x, y));
        // WorldToScreen counts y down from the top, PixelRGBA up from the bottom, hence the flip.
        return m_target->PixelRGBA(x, kHeight - y);
    }
};

TEST_F(MeasureOverlayTest, ViewshedWithoutOccludersShadesTheInsideGreen) {
    // The viewer stands 100 m above the nadir and looks at a target 200 m east. The point at 180 m
    // lies just within that reach, the one 250 m west lies behind the viewer.
    const Vector3D inside = World(0.0, 0.0, 180.0 / kEarthRadius);
    const Vector3D outside = World(0.0, 0.0, -250.0 / kEarthRadius);
    void (*const twoSided)(unsigned int) =
        reinterpret_cast<void (*)(unsigned int)>(glActiveStencilFaceEXT);
    for (bool useExtension : {true, false}) {
        // The first pass keeps the loaded function pointer, the second sets it to null to force
        // the path without two-sided stencil. Both must give the same picture. Where the driver
        // lacks the extension, the pointer is null in both passes.
        g_glActiveStencilFaceEXT = useExtension ? twoSided : nullptr;
        DrawGround();
        const uint32_t background = m_target->PixelRGBA(1, 1);
        // Both points must be white before the overlay is drawn, otherwise the later checks would
        // prove nothing about the shading.
        ASSERT_EQ(PixelAt(outside), 0xFFFFFFFFu);
        ASSERT_EQ(PixelAt(inside), 0xFFFFFFFFu);
        m_window->SetAnalysisViewer(World(100.0, 0.0, 0.0));
        m_window->SetAnalysisTarget(World(0.0, 0.0, 200.0 / kEarthRadius));
        m_window->StartAnalysis(1);
        m_window->DrawMeasureOverlay();
        EXPECT_FALSE(m_window->IsAnalysisDirty());
        const uint32_t green = PixelAt(inside);
        // PixelRGBA packs red in the top byte and alpha in the lowest. Green at about half alpha
        // over white halves red and blue to 128 and leaves green at 255.
        EXPECT_NEAR(int(green >> 24), 128, 2) << useExtension;
        EXPECT_EQ((green >> 16) & 0xFF, 255u) << useExtension;
        EXPECT_NEAR(int((green >> 8) & 0xFF), 128, 2) << useExtension;
        EXPECT_EQ(PixelAt(outside), 0xFFFFFFFFu) << useExtension;
        // The corner pixel lies off the square, where no ground was drawn, and has to stay black.
        EXPECT_EQ(m_target->PixelRGBA(1, 1), background) << useExtension;
        EXPECT_EQ(background, 0x000000FFu);
    }
    g_glActiveStencilFaceEXT = nullptr;
}

TEST_F(MeasureOverlayTest, ViewerAndTargetTogetherShadeNothing) {
    DrawGround();
    const auto before = m_target->ReadRGBA();
    // Viewer and target coincide, so the view direction has zero length and no view volume can be
    // built from it.
    m_window->SetAnalysisViewer(World(0.0, 0.0, 0.0));
    m_window->SetAnalysisTarget(World(0.0, 0.0, 0.0));
    m_window->StartAnalysis(1);
    m_window->DrawMeasureOverlay();
    const auto after = m_target->ReadRGBA();
    // Counts pixels whose red or green changed. Green shading over white would lower red from 255
    // to 128, so a wrongly shaded area would far exceed the limit.
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); i += 4)
        changed += before[i + 1] != after[i + 1] || before[i] != after[i];
    // Only the two marker points (5 x 5 pixels at most each) may differ.
    EXPECT_LE(changed, 50u);
}

TEST_F(MeasureOverlayTest, DistanceMeasurementDrawsItsPath) {
    DrawGround();
    m_window->StartAnalysis(3);
    // The path runs 200 m from west to east, 1 m above the square so that the ground's depth does
    // not hide it.
    const std::vector<Vector3D> points = {World(1.0, 0.0, -100.0 / kEarthRadius),
                                          World(1.0, 0.0, 100.0 / kEarthRadius)};
    m_window->SetMeasurePoints(points, 2);
    m_window->DrawMeasureOverlay();
    // The yellow line crosses the middle of the window.
    int yellow = 0;
    // The whole middle column is searched, so the test does not depend on the exact row or width
    // of the line. White ground is not counted because its blue is 255.
    for (int y = 0; y < kHeight; ++y) {
        const uint32_t p = m_target->PixelRGBA(kWidth / 2, y);
        yellow += (p >> 24) > 200 && ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 100;
    }
    EXPECT_GT(yellow, 0);
    // A single finished point draws nothing.
    DrawGround();
    const auto before = m_target->ReadRGBA();
    m_window->SetMeasurePoints({points[0]}, 2);
    m_window->DrawMeasureOverlay();
    EXPECT_EQ(m_target->ReadRGBA(), before);
}

// A level square of 100 m, 50 m above the ground point 150 m east of the
// camera's nadir, as the two triangles of a mesh whose transform (OpenGL
// column order) only places it; its front faces the sky, or the ground when
// turned over.
struct FloatingSquare {
    // Coordinates are local, in metres: x up, y east, z north. They stay small because a float
    // near the earth's radius steps by half a metre; the transform carries the large offset.
    float vertices[18] = {0, -50, -50, 0, 50, -50, 0, 50, 50, 0, -50, -50, 0, 50, 50, 0, -50, 50};
    kmt::Matrix4D transform;
    // Swaps the second and third vertex of both triangles, which reverses their winding and so
    // their front side. For the second triangle, floats 12 to 14 change places with 15 to 17.
    void TurnOver() {
        for (int triangle = 0; triangle < 2; ++triangle)
            for (int k = 0; k < 3; ++k)
                std::swap(vertices[9 * triangle + 3 + k], vertices[9 * triangle + 6 + k]);
    }
    FloatingSquare() {
        const Vector3D centre = World(50.0, 0.0, 150.0 / kEarthRadius);
        transform.m[12] = centre.x;
        transform.m[13] = centre.y;
        transform.m[14] = centre.z;
    }
    // Returns the number of vertices, two triangles of three. The matrix is copied out, but the
    // array is lent, so the square must outlive its use by the overlay.
    int32_t Hand(kmt::Matrix4D &out, float *&vertexArray) {
        out = transform;
        vertexArray = vertices;
        return 6;
    }
};

class SquareModel : public CModel {
public:
    int32_t GetVBPointer(kmt::Matrix4D &m, float *&v) override { return square.Hand(m, v); }
    FloatingSquare square;
};

class SquareShape : public CRenderablePrimitive {
public:
    // Same data as SquareModel, but this base takes a pointer to the pointer instead of a
    // reference.
    int32_t GetVBPointer(kmt::Matrix4D &m, float **v) override { return square.Hand(m, *v); }
    FloatingSquare square;
};

TEST_F(MeasureOverlayTest, OccluderMeshesCastTheSunShadow) {
    const Vector3D underSquare = World(0.0, 0.0, 150.0 / kEarthRadius);
    const Vector3D beside = World(0.0, 0.0, -150.0 / kEarthRadius);
    SquareModel model, modelTurnedOver;
    SquareShape shape, shapeTurnedOver;
    modelTurnedOver.square.TurnOver();
    shapeTurnedOver.square.TurnOver();
    CModel meshless; // no mesh loaded: nothing to cast
    struct Case {
        const char *occluder;
        Object *object;
        bool shades;
    };
    // Models cast from the faces the sun sees, vector shapes from either.
    const Case cases[] = {{"model", &model, true},
                          {"model turned over", &modelTurnedOver, false},
                          {"vector shape", &shape, true},
                          {"vector shape turned over", &shapeTurnedOver, true},
                          {"model without a mesh", &meshless, false}};
    ObjectRegistry &registry = m_window->GetObjectRegistry();
    // The sun straight above the nadir.
    Vector3D up = World(0.0, 0.0, 0.0);
    up.Normalize();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.occluder);
        // The cases share one id, so an object must be removed at the end of its pass before the
        // next can take its place.
        registry.Register("occluder", c.object);
        m_window->ClearOccluders();
        m_window->AddOccluder("occluder");
        // Ids that name nothing, or an entity of a layer that does not
        // exist, are passed over.
        m_window->AddOccluder("nothing");
        m_window->AddOccluder("no-layer/" + MyGUID::Create().ToString());
        Scene().sunDirection[0] = up.x;
        Scene().sunDirection[1] = up.y;
        Scene().sunDirection[2] = up.z;
        // Repaints the ground, so that shading from the previous case cannot pass for this one's.
        DrawGround();
        m_window->StartAnalysis(2);
        m_window->DrawMeasureOverlay();
        EXPECT_EQ(PixelAt(beside), 0xFFFFFFFFu);
        const uint32_t shaded = PixelAt(underSquare);
        if (c.shades) {
            // Black at alpha 128 over white.
            EXPECT_NEAR(int(shaded >> 24), 127, 2);
            EXPECT_NEAR(int((shaded >> 16) & 0xFF), 127, 2);
        } else {
            EXPECT_EQ(shaded, 0xFFFFFFFFu);
        }
        m_window->StopAnalysis();
        // The registry was given the address of a local object, so the entry must go before the
        // test returns.
        registry.Remove("occluder");
    }
    m_window->ClearOccluders();
}

// A closed box 40 m high and 40 m wide standing on the ground at the
// camera's nadir (local axes: x up, y east, z north), outward faces
// counter-clockwise.
class BoxModel : public CModel {
public:
    BoxModel() {
        const double lo[3] = {0, -20, -20}, hi[3] = {40, 20, 20};
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                // The other two axes in cyclic order, so that u cross v points along +axis. For
                // axis 1 they are 2 and 0.
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                Vector3D corner[4];
                for (int k = 0; k < 4; ++k) {
                    double c[3];
                    c[axis] = side ? hi[axis] : lo[axis];
                    // Corners 0 to 3 run round the face: (lo, lo), (hi, lo), (hi, hi), (lo, hi).
                    c[u] = (k == 1 || k == 2) ? hi[u] : lo[u];
                    c[v] = (k >= 2) ? hi[v] : lo[v];
                    corner[k] = Vector3D(c[0], c[1], c[2]);
                }
                double o[3] = {0, 0, 0};
                o[axis] = side ? 1.0 : -1.0;
                const Vector3D outward(o[0], o[1], o[2]);
                // The operator ^ is the cross product. The corner order faces +axis, so the faces
                // on the low side come out reversed, and swapping corners 1 and 3 turns them
                // outward.
                if (((corner[1] - corner[0]) ^ (corner[2] - corner[0])).Dot(outward) < 0.0)
                    std::swap(corner[1], corner[3]);
                for (int k : {0, 1, 2, 0, 2, 3})
                    for (double value : {corner[k].x, corner[k].y, corner[k].z})
                        m_vertices.push_back(static_cast<float>(value));
            }
        const Vector3D base = World(0.0, 0.0, 0.0);
        m_transform.m[12] = base.x;
        m_transform.m[13] = base.y;
        m_transform.m[14] = base.z;
    }
    int32_t GetVBPointer(kmt::Matrix4D &m, float *&v) override {
        m = m_transform;
        v = m_vertices.data();
        // Six faces of two triangles give 36 vertices.
        return static_cast<int32_t>(m_vertices.size() / 3);
    }

private:
    std::vector<float> m_vertices;
    kmt::Matrix4D m_transform;
};

TEST_F(MeasureOverlayTest, ABoxInTheSunAtFortyFiveDegreesShadesTheGroundBeyondIt) {
    BoxModel box;
    ObjectRegistry &registry = m_window->GetObjectRegistry();
    registry.Register("box", &box);
    m_window->ClearOccluders();
    m_window->AddOccluder("box");
    // The sun 45 degrees above the eastern horizon: the shadow falls 40 m
    // west of the box's western face.
    Vector3D up = World(0.0, 0.0, 0.0);
    up.Normalize();
    const Vector3D east(0.0, 1.0, 0.0);
    // Up and east are perpendicular unit vectors, so their sum has length sqrt(2) and the factor
    // brings it back to 1.
    const Vector3D sun = (up + east) * std::sqrt(0.5);
    Scene().sunDirection[0] = sun.x;
    Scene().sunDirection[1] = sun.y;
    Scene().sunDirection[2] = sun.z;
    m_window->SetShadowColour(0xC0000000u); // black at alpha 192
    DrawGround();
    m_window->StartAnalysis(2);
    m_window->DrawMeasureOverlay();
    const auto at = [&](double metresEast) {
        return PixelAt(World(0.0, 0.0, metresEast / kEarthRadius));
    };
    // The western face stands at -20 m and a 40 m box under a 45 degree sun casts 40 m, so the
    // shadow ends at -60 m. Points at -25 to -55 are dark; -80 and the sunny eastern side are lit.
    for (double shaded : {-25.0, -40.0, -55.0}) {
        const uint32_t p = at(shaded);
        // Black at alpha 192 leaves 255 - 192 = 63 of white.
        EXPECT_NEAR(int(p >> 24), 63, 2) << shaded;
        EXPECT_NEAR(int((p >> 8) & 0xFF), 63, 2) << shaded;
    }
    for (double lit : {-80.0, 40.0, 100.0})
        EXPECT_EQ(0xFFFFFFFFu, at(lit)) << lit;
    m_window->StopAnalysis();
    // Puts back black at alpha 128, the strength that the square's shadow test expects.
    m_window->SetShadowColour(0x80000000u);
    m_window->ClearOccluders();
    registry.Remove("box");
}

} // namespace
} // namespace navtest
