// Polylines and polygons rebuilt and buffered, each against the bare work:
// - a polyline of 10,000 vertices (height styles 3 and 0, spline off and on)
//   rebuilt as the cull pass does, against a loop doing the same geodetic
//   conversions, ground lookups, curve samples and projections into the
//   local frame;
// - filled polygons of star rings (1,000, 10,000 and 65,000 vertices),
//   triangulation included, against the GLU tessellator alone on the rings;
// - the buffer zone of a 1,000-vertex line against the same GEOS call alone.
// Fixed seeds; every runner stops on a failed call instead of timing it.

#include <benchmark/benchmark.h>

#include <geos_c.h>

#include <cmath>
#include <random>
#include <vector>

#include "GluTessellator.h"
#include "core/BoundingSphere.h"
#include "core/CBoundingBox.h"
#include "core/FrameValues.h"
#include "core/Spline.h"
#include "primitives/BufferZone.h"
#include "primitives/C2DPolygon.h"
#include "primitives/CPolyline.h"
#include "support/RandomPolygons.h"
#include "support/StubSceneWindow.h"

namespace {

using kmt::Vector3D;

constexpr double kDegree = M_PI / 180.0;

// The ground a window's rebuild samples: a slope of 10 m per degree of
// longitude, answered at once.
class SlopeWindow : public StubSceneWindow {
public:
    SlopeWindow() : StubSceneWindow([](double longitude, double) { return 10.0 * longitude / kDegree; }) {}
};

// 10,000 vertices wandering east from 10.5 E 44.3 N, heights 0 to 100 m.
std::vector<Vector3D> Wander(int count) {
    std::mt19937 rng(33);
    std::uniform_real_distribution<double> step(-0.0005, 0.0005);
    std::vector<Vector3D> points;
    double lon = 10.5, lat = 44.3;
    for (int i = 0; i < count; ++i) {
        lon += 0.0002;
        lat += step(rng);
        points.emplace_back(lon, lat, 100.0 * ((i * 37) % 101) / 100.0);
    }
    return points;
}

// A polyline rebuilt as the cull pass does for a window.
class BenchLine : public CPolyline {
public:
    bool Rebuild(ISceneWindow &window) {
        RebuildWindowScope ground(&window);
        ScopedLock lock(*this);
        m_flags |= LocationFlags::kRenderDataDirty;
        UpdateRenderData();
        return !m_worldRing.empty();
    }
};

// The anchor of a bare rebuild: the geographic ring's mean and the circle
// round it, the ground under the mean, and the local frame there.
struct BareFrame {
    Vector3D anchor, east, north, up;
    double circleRadius = 0.0;
};

BareFrame FrameOf(const std::vector<Vector3D> &stored, bool relative, ISceneWindow &window) {
    double lon = 0.0, lat = 0.0, height = 0.0;
    BoundingSphere circle;
    for (const Vector3D &v : stored) {
        lon += v.z;
        lat += v.y;
        height += v.x;
        circle.ExpandBy(Vector3D(0.0, v.y, v.z));
    }
    const double n = double(stored.size());
    lon /= n, lat /= n, height /= n;
    const double anchorGround = window.GetGroundHeight(lon, lat, GroundHeightFinest);
    BareFrame frame;
    frame.anchor = Vector3D(relative ? anchorGround + height : height, lat, lon);
    CRenderablePrimitive::GeodeticToWorld(frame.anchor);
    frame.up = frame.anchor / frame.anchor.Length();
    frame.east = Vector3D(0, 0, 1) ^ frame.up;
    frame.east = frame.east / frame.east.Length();
    frame.north = frame.up ^ frame.east;
    frame.circleRadius = circle.radius;
    return frame;
}

// The height a vertex is drawn at: above the ground under it when relative.
double DrawnHeight(const Vector3D &v, bool relative, ISceneWindow &window) {
    return relative ? window.GetGroundHeight(v.z, v.y, GroundHeightFinest) + v.x : v.x;
}

// The world points' bounding sphere, their projection onto the anchor's
// east, north and up with the box round it, and the line's vertex floats
// and index pairs.
size_t ProjectLine(const BareFrame &frame, const std::vector<Vector3D> &world,
                   std::vector<float> &local, std::vector<uint32_t> &pairs) {
    local.clear();
    BoundingSphere bounds;
    CBoundingBox box;
    for (const Vector3D &p : world) {
        bounds.ExpandBy(p);
        const Vector3D d = p - frame.anchor;
        const Vector3D l(frame.east.Dot(d), frame.north.Dot(d), frame.up.Dot(d));
        box.Combine(l);
        local.insert(local.end(), {float(l.x), float(l.y), float(l.z)});
    }
    pairs.clear();
    for (uint32_t i = 0; i + 1 < uint32_t(world.size()); ++i)
        pairs.insert(pairs.end(), {i, i + 1});
    return world.size() + local.size() + pairs.size() +
           size_t(bounds.radius + frame.circleRadius) + size_t(box.maxX - box.minX);
}

// The bare work of a rebuild without spline: the frame, the ground under
// each vertex, the world points, then their projection.
size_t BareLine(const std::vector<Vector3D> &stored, bool relative, ISceneWindow &window,
                std::vector<Vector3D> &world, std::vector<float> &local,
                std::vector<uint32_t> &pairs) {
    const BareFrame frame = FrameOf(stored, relative, window);
    world.clear();
    for (const Vector3D &v : stored) {
        Vector3D p(DrawnHeight(v, relative, window), v.y, v.z);
        CRenderablePrimitive::GeodeticToWorld(p);
        world.push_back(p);
    }
    return ProjectLine(frame, world, local, pairs);
}

// The bare work of a rebuild with spline: the frame, the control points in
// the world, the curve through them sampled ten times per span (each sample
// back to geodetic for its straight-running height and out again), then the
// projection of the samples.
size_t BareSplineLine(const std::vector<Vector3D> &stored, bool relative, ISceneWindow &window,
                      std::vector<Vector3D> &world, std::vector<float> &local,
                      std::vector<uint32_t> &pairs) {
    const BareFrame frame = FrameOf(stored, relative, window);
    Spline spline;
    spline.SetAutoCompute(false);
    std::vector<Vector3D> knots;
    knots.reserve(stored.size());
    for (const Vector3D &v : stored) {
        Vector3D p(DrawnHeight(v, relative, window), v.y, v.z);
        CRenderablePrimitive::GeodeticToWorld(p);
        spline.AddPoint(p);
        knots.push_back(p);
    }
    spline.ComputeTangents();
    const int samples = CPolyline::kSplineSamples;
    world.clear();
    for (size_t i = 0; i + 1 < knots.size(); ++i) {
        const double h0 = knots[i].Length() - CRenderablePrimitive::kEarthRadius;
        const double h1 = knots[i + 1].Length() - CRenderablePrimitive::kEarthRadius;
        world.push_back(knots[i]);
        for (int j = 1; j < samples; ++j) {
            const double t = double(j) / samples;
            Vector3D p = spline.Evaluate(uint32_t(i), t);
            CRenderablePrimitive::WorldToGeodetic(p);
            p.x = h0 + (h1 - h0) * t;
            CRenderablePrimitive::GeodeticToWorld(p);
            world.push_back(p);
        }
    }
    world.push_back(knots.back());
    return ProjectLine(frame, world, local, pairs);
}

// Arg 0: height style (3 absolute, 0 relative to the ground); arg 1:
// spline; arg 2: 0 the polyline's rebuild, 1 the bare loop.
void BM_PolylineRebuild(benchmark::State &state) {
    const auto style = HeightStyleCode(state.range(0));
    const bool spline = state.range(1) != 0;
    SlopeWindow window;
    std::vector<Vector3D> points = Wander(10000);
    BenchLine line;
    line.SetHeightStyle(style);
    line.SetVertices(points);
    line.SetSpline(spline);
    std::vector<Vector3D> stored;
    for (const Vector3D &p : points)
        stored.emplace_back(p.z, p.y * kDegree, p.x * kDegree);
    std::vector<Vector3D> world;
    std::vector<float> local;
    std::vector<uint32_t> pairs;
    for (auto _ : state) {
        if (state.range(2) == 1) {
            const bool relative = style == HeightRelativeToGround;
            benchmark::DoNotOptimize(
                spline ? BareSplineLine(stored, relative, window, world, local, pairs)
                       : BareLine(stored, relative, window, world, local, pairs));
        } else if (!line.Rebuild(window)) {
            state.SkipWithError("line not built");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PolylineRebuild)
    ->Args({3, 0, 0})
    ->Args({3, 0, 1})
    ->Args({0, 0, 0})
    ->Args({0, 0, 1})
    ->Args({3, 1, 0})
    ->Args({3, 1, 1})
    ->Args({0, 1, 0})
    ->Args({0, 1, 1})
    ->Unit(benchmark::kMillisecond);

// A star ring of `count` vertices, about 2 km across, at 10.5 E 44.3 N (x, y
// in degrees).
testpoly::Polygon Star(int count) {
    std::mt19937 rng{uint32_t(count)};
    testpoly::Polygon polygon;
    testpoly::AppendRing(polygon, testpoly::StarRing(rng, count, 10.5, 44.3, 0.005, 0.01), true,
                         false);
    return polygon;
}

// Arg 0: vertices; arg 1: 0 the polygon's rebuild (rings, frame,
// triangulation, buffers), 1 the GLU tessellator alone on the same ring.
void BM_PolygonRebuild(benchmark::State &state) {
    const int count = int(state.range(0));
    const testpoly::Polygon star = Star(count);
    SlopeWindow window;
    std::vector<Vector3D> points;
    for (const kmt::Vector2D &p : star.points)
        points.emplace_back(p.x, p.y, 0.0);
    C2DPolygon polygon;
    polygon.SetHeightStyle(HeightAbsolute);
    polygon.SetBgAlpha(1.0);
    polygon.SetVertices(points);
    GluTessellator glu;
    std::vector<int> triangles;
    for (auto _ : state) {
        if (state.range(1) == 1) {
            triangles.clear();
            if (!glu.Triangulate(star, triangles)) {
                state.SkipWithError("GLU failed");
                break;
            }
        } else {
            CRenderablePrimitive::RebuildWindowScope ground(&window);
            ScopedLock lock(polygon);
            polygon.AddFlags(LocationFlags::kRenderDataDirty);
            polygon.UpdateRenderData();
            if (!polygon.IsFillReady() || polygon.GetVertexCount() != 3 * (count - 2)) {
                state.SkipWithError("polygon not filled");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PolygonRebuild)
    ->ArgsProduct({{1000, 10000, 65000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The same buffer straight through GEOS: a line string, the styled buffer,
// the exterior ring's points read back.
size_t GeosBufferAlone(const std::vector<Vector3D> &points, double distance, int segments,
                       const BufferStyle &style,
                       std::vector<Vector3D> &ring) {
    GEOSContextHandle_t c = GEOS_init_r();
    GEOSCoordSequence *sequence = GEOSCoordSeq_create_r(c, unsigned(points.size()), 2);
    for (unsigned i = 0; i < points.size(); ++i)
        GEOSCoordSeq_setXY_r(c, sequence, i, points[i].x, points[i].y);
    GEOSGeometry *line = GEOSGeom_createLineString_r(c, sequence);
    GEOSGeometry *zone =
        GEOSBufferWithStyle_r(c, line, distance, segments, GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_ROUND,
                              style.mitreLimit);
    ring.clear();
    if (zone) {
        const GEOSGeometry *exterior = GEOSGetExteriorRing_r(c, zone);
        const GEOSCoordSequence *s = GEOSGeom_getCoordSeq_r(c, exterior);
        unsigned n = 0;
        GEOSCoordSeq_getSize_r(c, s, &n);
        for (unsigned i = 0; i < n; ++i) {
            double x = 0, y = 0;
            GEOSCoordSeq_getXY_r(c, s, i, &x, &y);
            ring.emplace_back(x, y, 0.0);
        }
        GEOSGeom_destroy_r(c, zone);
    }
    GEOSGeom_destroy_r(c, line);
    GEOS_finish_r(c);
    return ring.size();
}

// Arg 0: the buffer zone of the engine, 1 GEOS alone.
void BM_LineBuffer(benchmark::State &state) {
    std::vector<Vector3D> points = Wander(1000);
    const double distance = 0.001;
    const BufferStyle style{};
    std::vector<Vector3D> ring;
    for (auto _ : state) {
        const size_t n = state.range(0) == 1
                             ? GeosBufferAlone(points, distance, 8, style, ring)
                             : BufferZone::OfLine(points, distance, 8, style, 0.0).size();
        if (n < 4) {
            state.SkipWithError("no zone");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LineBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
