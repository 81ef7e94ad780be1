// Shapes drawn and rebuilt, each against a bare loop doing the same work:
// the draw pass of 2,000 boxes, 2,000 cylinders of 32 segments and 2,000
// spheres of density 10 against glDrawArrays/glDrawElements over the same
// arrays and matrices on the same context, and the rebuilds of spheres,
// arcs and 3D arrows against loops that compute the same vertices.

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include <malloc.h>

#include <cmath>
#include <memory>
#include <vector>

#include "DrawComparison.h"
#include "core/BoundingSphere.h"
#include "core/Quaternion.h"
#include "primitives/C3DArrow.h"
#include "primitives/CArc.h"
#include "primitives/CBox.h"
#include "primitives/CCylinder.h"
#include "primitives/CSphere.h"
#include "support/OffscreenTarget.h"

namespace {

using kmt::Vector3D;

constexpr double R = CRenderablePrimitive::kEarthRadius;
constexpr int kPerKind = 2000;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// A shape of any class whose buffers the bare loop copies.
template <class Shape> class Bench : public Shape {
public:
    using Shape::Shape;
    // As the cull pass rebuilds: the frame only when the placement changed
    // (a rebuild that needs it computes it itself), then the geometry.
    void Rebuild() {
        ScopedLock lock(*this);
        if (this->GetFlags() & LocationFlags::kRotationDirty)
            this->ComputeRSMatrix();
        if (this->GetRenderDataDirty())
            this->UpdateRenderData();
    }
    std::vector<float> Floats() {
        const float *p = this->Buffers().vertices.GetPointer();
        return p ? std::vector<float>(p, p + this->Buffers().vertices.GetCount())
                 : std::vector<float>();
    }
    std::vector<uint32_t> Lines() {
        const uint32_t *p = this->Buffers().lineIndices.GetUnsignedPointer();
        return p ? std::vector<uint32_t>(p, p + this->GetLineIndexCount())
                 : std::vector<uint32_t>();
    }
    // The frame with the position as translation, as the shape draws it.
    std::vector<double> Matrix() {
        kmt::Matrix4D m = this->GetLocalFrame();
        const Vector3D p = this->GetPosition();
        m.m[12] = p.x;
        m.m[13] = p.y;
        m.m[14] = p.z;
        m.m[15] = 1.0;
        return std::vector<double>(m.m, m.m + 16);
    }
};

// What the bare loop draws for one shape.
struct BareShape {
    std::vector<float> vertices;
    std::vector<uint32_t> lines;
    std::vector<double> matrix;
    GLenum mode;
    int count;
    GLubyte fill[4], line[4];
};

// A grid of points on the globe near (R, 0, 0), 60 m apart.
Vector3D GridPoint(int i) {
    Vector3D p(0.0, (i / 80 - 40) * 60.0 / R, (i % 80 - 40) * 60.0 / R);
    CRenderablePrimitive::GeodeticToWorld(p);
    return p;
}

class ShapeScene {
public:
    ShapeScene() : m_target(kWidth, kHeight) {
        // Both loops draw from client-side arrays, which llvmpipe copies into
        // upload blocks it takes from the heap and frees at every draw. With
        // glibc's default trimming, a heap whose top those blocks happen to
        // reach is given back to the system and faulted in again each frame:
        // a run then took several times as long, whichever loop it was, and
        // the ratio was a matter of heap layout. Keeping the heap top makes
        // both loops pay only for their draws.
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        for (int i = 0; i < kPerKind; ++i) {
            const Vector3D p = GridPoint(3 * i);
            m_boxes.push_back(std::make_unique<Bench<CBox>>(p, 20.0, 15.0, 30.0, 0.3, 0x00FF00, 1.0,
                                                            0x0000FF, HeightAbsolute, L"b"));
            m_cylinders.push_back(
                std::make_unique<Bench<CCylinder>>(GridPoint(3 * i + 1), 10.0, 30.0, 32, 0x00FF00,
                                                   1.0, 0x0000FF, HeightAbsolute, L"c"));
            m_spheres.push_back(std::make_unique<Bench<CSphere>>(GridPoint(3 * i + 2), 12.0,
                                                                 SphereNormal, 10, 0x00FF00, 1.0,
                                                                 0x0000FF, HeightAbsolute, L"s"));
        }
        auto bare = [&](auto &shape, GLenum mode) {
            shape->Rebuild();
            BareShape b{shape->Floats(),         shape->Lines(),   shape->Matrix(), mode,
                        shape->GetVertexCount(), {255, 0, 0, 255}, {0, 255, 0, 255}};
            m_bare.push_back(std::move(b));
        };
        for (auto &s : m_boxes)
            bare(s, GL_TRIANGLES);
        for (auto &s : m_cylinders)
            bare(s, GL_TRIANGLES);
        for (auto &s : m_spheres)
            bare(s, GL_TRIANGLE_STRIP);
    }
    bool IsValid() const { return m_target.IsValid(); }
    // Whether the two loops paint the same image: compared once, else the
    // two figures would not measure the same work.
    bool PaintSameImage() {
        BeginFrame();
        DrawOurs();
        const std::vector<uint8_t> shapes = m_target.ReadRGBA();
        BeginFrame();
        DrawBare();
        return m_target.ReadRGBA() == shapes;
    }

    void BeginFrame() {
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2600, 2600, -1950, 1950, 1, 20000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(R + 5000, 0, 0, R, 0, 0, 0, 0, 1);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
    }
    void DrawOurs() {
        for (auto &s : m_boxes)
            s->Draw();
        for (auto &s : m_cylinders)
            s->Draw();
        for (auto &s : m_spheres)
            s->Draw();
    }
    // The GL calls each shape's draw makes, in its order: the state saved
    // and restored around it, blended, unlit, both faces, untextured, the
    // fill pushed back behind its border of one-pixel lines.
    void DrawBare() {
        for (const BareShape &b : m_bare) {
            glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glMultMatrixd(b.matrix.data());
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, b.vertices.data());
            glDisable(GL_CULL_FACE);
            glDisable(GL_LIGHTING);
            glEnable(GL_BLEND);
            glDisable(GL_TEXTURE_2D);
            glColor4ubv(b.fill);
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(1.0f, 1.0f);
            glDrawArrays(b.mode, 0, b.count);
            glDisable(GL_POLYGON_OFFSET_FILL);
            glColor4ubv(b.line);
            glDisable(GL_TEXTURE_2D);
            glLineWidth(1.0f);
            glDrawElements(GL_LINES, GLsizei(b.lines.size()), GL_UNSIGNED_INT, b.lines.data());
            glDisableClientState(GL_VERTEX_ARRAY);
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            glPopAttrib();
        }
    }

private:
    test::OffscreenTarget m_target;
    std::vector<std::unique_ptr<Bench<CBox>>> m_boxes;
    std::vector<std::unique_ptr<Bench<CCylinder>>> m_cylinders;
    std::vector<std::unique_ptr<Bench<CSphere>>> m_spheres;
    std::vector<BareShape> m_bare;
};

ShapeScene &Scene() {
    static ShapeScene scene;
    return scene;
}

// Arg 0: the shapes' own draw; 1: the bare loop.
void BM_ShapeDrawPass(benchmark::State &state) {
    RunDrawComparison(state, Scene(), "shapes' draw", "bare glDrawArrays loop");
}
BENCHMARK(BM_ShapeDrawPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0);

// The bare computations of the same vertices.

constexpr float kPi = 3.14159265358979323846f;

// A sphere's strip and lines as the rebuild makes them, without the object.
size_t BareSphere(int density, double radius, std::vector<float> &vertices,
                  std::vector<int> &lines) {
    vertices.clear();
    lines.clear();
    const int bands = density + 3, segments = 2 * density + 4;
    const float step = kPi / float(bands);
    for (int k = 0; k < bands; ++k) {
        const float phi[2] = {float(k) * step, float(k + 1) * step};
        for (int j = 0; j <= segments; ++j) {
            const float theta = float(j % segments) * 2.0f * kPi / float(segments);
            for (float f : phi) {
                const double s = std::sin(f);
                vertices.insert(vertices.end(), {float(radius * s * std::sin(theta)),
                                                 float(-radius * s * std::cos(theta)),
                                                 float(radius * std::cos(f) + radius)});
            }
        }
        for (int m = 0; m < segments; ++m) {
            const int g = 1 + k * (2 * segments + 2) + 2 * m;
            lines.insert(lines.end(), {g - 1, g, g, g + 2});
        }
    }
    return vertices.size();
}

// An arc's ring placed on the globe and its fan, as the rebuild makes them.
size_t BareArc(const Vector3D &centre, int n, std::vector<float> &vertices,
               std::vector<Vector3D> &world, std::vector<Vector3D> &geographic) {
    const Vector3D up = centre / centre.Length();
    Vector3D east = Vector3D(0, 0, 1) ^ up;
    east = east / east.Length();
    const Vector3D north = up ^ east;
    std::vector<Vector3D> ring;
    const double sweep = 270.0 * kPi / 180.0;
    for (int i = 0; i <= n; ++i) {
        const double a = -i * sweep / n;
        ring.emplace_back(100.0 * std::sin(a), 60.0 * std::cos(a), 0.0);
    }
    ring.push_back(ring.front());
    world.clear();
    geographic.clear();
    for (const Vector3D &p : ring) {
        const Vector3D w = centre + east * p.x + north * p.y + up * p.z;
        world.push_back(w);
        geographic.emplace_back(0.0, std::asin(w.z / w.Length()), std::atan2(w.y, w.x));
    }
    // The bounds of the world ring and the circle round the geographic one.
    BoundingSphere bounds, circle;
    for (const Vector3D &w : world)
        bounds.ExpandBy(w);
    for (const Vector3D &g : geographic)
        circle.ExpandBy(g);
    vertices.clear();
    for (int i = 2; i <= n; ++i)
        for (int k : {0, i - 1, i})
            vertices.insert(vertices.end(), {float(ring[size_t(k)].x), float(ring[size_t(k)].y),
                                             float(ring[size_t(k)].z)});
    std::vector<uint32_t> lines = {0, 1};
    for (int k = 0; k <= n - 2; ++k)
        lines.insert(lines.end(), {uint32_t(3 * k + 1), uint32_t(3 * k + 2)});
    lines.insert(lines.end(), {0, uint32_t(3 * (n - 1) - 1)});
    return vertices.size() + lines.size() + size_t(bounds.radius + circle.radius);
}

// A style-0 3D arrow's frame at its position and its prism with its edges.
size_t BareArrow(const Vector3D &position, double yaw, double length, double height,
                 std::vector<float> &vertices) {
    const Vector3D up = position / position.Length();
    Vector3D east = Vector3D(0, 0, 1) ^ up;
    east = Quaternion::FromAngleAxis(-yaw, up).Rotate(east / east.Length());
    const Vector3D north = up ^ east;
    Vector3D tip = position + north * (0.5 * length), tail = position - north * (0.5 * length);
    tip = tip * (R / tip.Length());
    tail = tail * (R / tail.Length());
    static const int outline[] = {CArrow::Tip,
                                  CArrow::LeftBarb,
                                  CArrow::ShaftTopLeft,
                                  CArrow::ShaftBottomLeft,
                                  CArrow::ShaftBottomRight,
                                  CArrow::ShaftTopRight,
                                  CArrow::RightBarb};
    static const int bottom[] = {0, 2, 1, 5, 7, 6, 7, 8, 6};
    auto put = [&](int row, double z) {
        const Vector3D &u = CArrow::ArrowVtxPos[row];
        vertices.insert(vertices.end(), {float(u.x * length), float(u.y * length), float(z)});
    };
    vertices.clear();
    for (int row : bottom)
        put(row, 0.0);
    for (int e = 0; e < 7; ++e) {
        const int p = outline[e], q = outline[(e + 1) % 7];
        put(p, 0.0), put(q, 0.0), put(q, height), put(p, 0.0), put(q, height), put(p, height);
    }
    for (int t = 0; t < 9; t += 3)
        put(bottom[t], height), put(bottom[t + 2], height), put(bottom[t + 1], height);
    std::vector<uint32_t> lines;
    for (int part : {0, 1, 4})
        for (uint32_t e = 0; e < 7; ++e)
            lines.insert(lines.end(), {9 + 6 * e + uint32_t(part), 9 + 6 * e + uint32_t(part) + 1});
    return vertices.size() + lines.size() + size_t(tip.x + tail.x);
}

// Arg 0: the shape's rebuild; 1: the bare computation. Kinds: spheres of
// density 30, arcs of 128 segments, 3D arrows.
void BM_SphereRebuild(benchmark::State &state) {
    Bench<CSphere> sphere(GridPoint(0), 12.0, SphereNormal, 30, 0x00FF00, 1.0, 0x0000FF,
                          HeightAbsolute, L"s");
    std::vector<float> vertices;
    std::vector<int> lines;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            benchmark::DoNotOptimize(BareSphere(30, 12.0, vertices, lines));
        } else {
            sphere.SetRadius(12.0);
            sphere.Rebuild();
            if (sphere.GetVertexCount() != 2 * 33 * 65)
                state.SkipWithError("sphere not built");
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SphereRebuild)->Arg(0)->Arg(1);

void BM_ArcRebuild(benchmark::State &state) {
    Bench<CArc> arc(GridPoint(0), 100.0, 60.0, 0.0, 90.0, 128, 0x00FF00, 1.0, 0x0000FF,
                    HeightAbsolute, L"a");
    std::vector<float> vertices;
    std::vector<Vector3D> world, geographic;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            benchmark::DoNotOptimize(BareArc(GridPoint(0), 128, vertices, world, geographic));
        } else {
            arc.SetStartAngle(0.0);
            arc.Rebuild();
            if (arc.GetVertexCount() != 3 * 127)
                state.SkipWithError("arc not built");
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArcRebuild)->Arg(0)->Arg(1);

void BM_3DArrowRebuild(benchmark::State &state) {
    Bench<C3DArrow> arrow(GridPoint(0), 50.0, 0, 10.0, 0x00FF00, 1.0, 0x0000FF, HeightAbsolute,
                          L"a");
    std::vector<float> vertices;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            benchmark::DoNotOptimize(BareArrow(GridPoint(0), 0.0, 50.0, 10.0, vertices));
        } else {
            arrow.SetHeight(10.0);
            arrow.Rebuild();
            if (arrow.GetVertexCount() != 60)
                state.SkipWithError("arrow not built");
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_3DArrowRebuild)->Arg(0)->Arg(1);

} // namespace
