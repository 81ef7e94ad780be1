#pragma once

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/Vector2D.h"

// Checks a triangulation of a polygon (rings over a point list, as
// TriangulateWithHoles takes them) against the GLU tessellator with the odd
// winding rule: the triangles' summed area must equal the area GLU covers,
// which with every triangle inside the polygon also rules out overlaps, and
// every triangle's centroid (or, where a zero-width spike runs through it,
// another inner point) must pass the even-odd test against all rings.
// Header-only so the fuzz targets and benchmarks can use it too.
namespace testpoly {

struct RingView {
    int first = 0;
    int end = 0; // one past the last point
};

inline std::vector<RingView> RingViews(size_t pointCount, const std::vector<int> &ringStarts) {
    std::vector<RingView> rings;
    for (size_t r = 0; r < ringStarts.size(); ++r) {
        const int end =
            r + 1 < ringStarts.size() ? ringStarts[r + 1] : static_cast<int>(pointCount);
        rings.push_back({ringStarts[r], end});
    }
    return rings;
}

inline double TriangleArea(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c) {
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// Area covered by the GLU tessellation of the rings under the odd winding
// rule; negative when GLU reported an error.
inline double GluOddArea(const std::vector<kmt::Vector2D> &points,
                         const std::vector<int> &ringStarts) {
    struct Output {
        std::deque<kmt::Vector2D> vertices; // stable addresses for GLU's vertex data
        std::vector<const kmt::Vector2D *> emitted;
        bool failed = false;
    };
    struct Callbacks {
        static void GLAPIENTRY Begin(GLenum, void *) {}
        static void GLAPIENTRY End(void *) {}
        static void GLAPIENTRY EdgeFlag(GLboolean, void *) {} // forces plain triangles
        static void GLAPIENTRY Vertex(void *vertex, void *data) {
            static_cast<Output *>(data)->emitted.push_back(
                static_cast<const kmt::Vector2D *>(vertex));
        }
        static void GLAPIENTRY Combine(GLdouble coords[3], void *[4], GLfloat[4], void **outData,
                                       void *data) {
            auto *out = static_cast<Output *>(data);
            out->vertices.emplace_back(coords[0], coords[1]);
            *outData = &out->vertices.back();
        }
        static void GLAPIENTRY Error(GLenum, void *data) {
            static_cast<Output *>(data)->failed = true;
        }
    };
    GLUtesselator *tess = gluNewTess();
    if (!tess)
        return -1.0;
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(Callbacks::Begin));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(Callbacks::End));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA,
                    reinterpret_cast<_GLUfuncptr>(Callbacks::EdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(Callbacks::Vertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(Callbacks::Combine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(Callbacks::Error));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(tess, 0, 0, 1);

    Output out;
    std::vector<GLdouble> coords(points.size() * 3);
    gluTessBeginPolygon(tess, &out);
    for (const RingView &ring : RingViews(points.size(), ringStarts)) {
        gluTessBeginContour(tess);
        for (int i = ring.first; i < ring.end; ++i) {
            GLdouble *c = &coords[3 * static_cast<size_t>(i)];
            c[0] = points[i].x;
            c[1] = points[i].y;
            c[2] = 0;
            gluTessVertex(tess, c, const_cast<kmt::Vector2D *>(&points[i]));
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    if (out.failed)
        return -1.0;
    double area = 0.0;
    for (size_t t = 0; t + 2 < out.emitted.size(); t += 3)
        area += std::abs(TriangleArea(*out.emitted[t], *out.emitted[t + 1], *out.emitted[t + 2]));
    return area;
}

// Even-odd point test against every edge of every ring (closing edges
// included), with the edges bucketed by horizontal slabs so that large
// coastlines answer quickly.
class EvenOddRegion {
public:
    EvenOddRegion(const std::vector<kmt::Vector2D> &points, const std::vector<int> &ringStarts)
        : m_points(points) {
        for (const RingView &ring : RingViews(points.size(), ringStarts))
            for (int i = ring.first; i < ring.end; ++i)
                m_edges.push_back({i == ring.first ? ring.end - 1 : i - 1, i});
        if (m_edges.empty())
            return;
        m_low = m_high = points[m_edges[0].to].y;
        for (const Edge &e : m_edges) {
            m_low = std::min(m_low, points[e.to].y);
            m_high = std::max(m_high, points[e.to].y);
        }
        m_slabs = std::clamp(static_cast<int>(m_edges.size() / 4), 1, 1 << 16);
        m_starts.assign(static_cast<size_t>(m_slabs) + 1, 0);
        for (const Edge &e : m_edges)
            for (int s = SlabOf(Low(e)); s <= SlabOf(High(e)); ++s)
                ++m_starts[static_cast<size_t>(s) + 1];
        for (int s = 0; s < m_slabs; ++s)
            m_starts[static_cast<size_t>(s) + 1] += m_starts[static_cast<size_t>(s)];
        m_bucketed.resize(m_starts.back());
        std::vector<size_t> fill(m_starts.begin(), m_starts.end() - 1);
        for (size_t k = 0; k < m_edges.size(); ++k)
            for (int s = SlabOf(Low(m_edges[k])); s <= SlabOf(High(m_edges[k])); ++s)
                m_bucketed[fill[static_cast<size_t>(s)]++] = k;
    }

    bool Contains(const kmt::Vector2D &p) const {
        if (m_edges.empty() || p.y < m_low || p.y > m_high)
            return false;
        const int s = SlabOf(p.y);
        bool inside = false;
        for (size_t k = m_starts[static_cast<size_t>(s)]; k < m_starts[static_cast<size_t>(s) + 1];
             ++k) {
            const kmt::Vector2D &a = m_points[m_edges[m_bucketed[k]].from];
            const kmt::Vector2D &b = m_points[m_edges[m_bucketed[k]].to];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
        return inside;
    }

    // True when two edges cross at a point inside both, or run along each
    // other for a stretch (a ring doubling back over itself somewhere other
    // than at a spike): the polygon is not valid, and its triangulation may
    // answer 1.
    bool HasCrossingEdges() const {
        auto orient = [this](int a, int b, int c) {
            const kmt::Vector2D &p = m_points[a], &q = m_points[b], &r = m_points[c];
            const double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
            return v > 0 ? 1 : v < 0 ? -1 : 0;
        };
        for (int s = 0; s < m_slabs; ++s)
            for (size_t i = m_starts[static_cast<size_t>(s)];
                 i < m_starts[static_cast<size_t>(s) + 1]; ++i)
                for (size_t j = i + 1; j < m_starts[static_cast<size_t>(s) + 1]; ++j) {
                    const Edge &e = m_edges[m_bucketed[i]], &f = m_edges[m_bucketed[j]];
                    const int o1 = orient(e.from, e.to, f.from), o2 = orient(e.from, e.to, f.to);
                    const int o3 = orient(f.from, f.to, e.from), o4 = orient(f.from, f.to, e.to);
                    if (o1 * o2 < 0 && o3 * o4 < 0)
                        return true;
                    if (o1 == 0 && o2 == 0 && CollinearOverlap(e, f))
                        return true;
                }
        return false;
    }

    // Area of the even-odd region by slabs between the heights of every
    // vertex and every crossing of two edges: inside a slab no edges cross,
    // so each odd interval is a trapezoid. Quadratic in the edges: a second
    // opinion on small polygons, independent of GLU's own handling of
    // collinear runs through crossing points.
    double SlabArea() const {
        std::vector<double> heights;
        for (const Edge &e : m_edges)
            heights.push_back(m_points[e.to].y);
        for (size_t i = 0; i < m_edges.size(); ++i)
            for (size_t j = i + 1; j < m_edges.size(); ++j) {
                const kmt::Vector2D &a = m_points[m_edges[i].from], &b = m_points[m_edges[i].to];
                const kmt::Vector2D &c = m_points[m_edges[j].from], &d = m_points[m_edges[j].to];
                const double den = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
                if (den == 0)
                    continue;
                const double t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / den;
                const double u = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / den;
                if (t > 0 && t < 1 && u > 0 && u < 1)
                    heights.push_back(a.y + t * (b.y - a.y));
            }
        std::sort(heights.begin(), heights.end());
        heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
        double area = 0.0;
        std::vector<std::pair<double, std::pair<double, double>>> xs; // middle, (bottom, top)
        for (size_t k = 0; k + 1 < heights.size(); ++k) {
            const double bottom = heights[k], top = heights[k + 1], middle = 0.5 * (bottom + top);
            xs.clear();
            for (const Edge &e : m_edges) {
                const kmt::Vector2D &a = m_points[e.from], &b = m_points[e.to];
                if ((a.y > middle) == (b.y > middle))
                    continue;
                auto at = [&](double y) { return a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y)); };
                xs.push_back({at(middle), {at(bottom), at(top)}});
            }
            std::sort(xs.begin(), xs.end());
            for (size_t m = 0; m + 1 < xs.size(); m += 2)
                area += 0.5 * (top - bottom) *
                        ((xs[m + 1].second.first - xs[m].second.first) +
                         (xs[m + 1].second.second - xs[m].second.second));
        }
        return area;
    }

private:
    struct Edge {
        int from;
        int to;
    };
    bool CollinearOverlap(const Edge &e, const Edge &f) const {
        const kmt::Vector2D &a = m_points[e.from], &b = m_points[e.to];
        const kmt::Vector2D &c = m_points[f.from], &d = m_points[f.to];
        const bool alongX = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
        const double a0 = alongX ? a.x : a.y, a1 = alongX ? b.x : b.y;
        const double c0 = alongX ? c.x : c.y, c1 = alongX ? d.x : d.y;
        return std::min(std::max(a0, a1), std::max(c0, c1)) >
               std::max(std::min(a0, a1), std::min(c0, c1));
    }
    double Low(const Edge &e) const { return std::min(m_points[e.from].y, m_points[e.to].y); }
    double High(const Edge &e) const { return std::max(m_points[e.from].y, m_points[e.to].y); }
    int SlabOf(double y) const {
        if (!(m_high > m_low))
            return 0;
        const double t = (y - m_low) / (m_high - m_low) * m_slabs;
        return t <= 0 ? 0 : std::min(m_slabs - 1, static_cast<int>(t));
    }

    const std::vector<kmt::Vector2D> &m_points;
    std::vector<Edge> m_edges;
    double m_low = 0.0;
    double m_high = 0.0;
    int m_slabs = 1;
    std::vector<size_t> m_starts;
    std::vector<size_t> m_bucketed;
};

struct OracleVerdict {
    double area = 0.0;        // summed absolute area of the triangles
    double oracleArea = 0.0;  // area GLU covers (odd rule); negative on a GLU error
    double deviation = 0.0;   // |area - oracleArea| relative to oracleArea
    int outside = 0;          // triangles whose centroid fails the even-odd test
    double outsideArea = 0.0; // their summed area
    int badIndices = 0;       // indices outside the point list
    bool Matches(double tolerance = 1e-9) const {
        // Slivers along an edge may put their centroid a rounding error
        // outside: what lies outside must stay within the area tolerance.
        return oracleArea >= 0 && badIndices == 0 && deviation <= tolerance &&
               outsideArea <= tolerance * oracleArea;
    }
    std::string Describe() const {
        return "area " + std::to_string(area) + " vs oracle " + std::to_string(oracleArea) +
               " (relative deviation " + std::to_string(deviation) + "), " +
               std::to_string(outside) + " triangles outside (area " + std::to_string(outsideArea) +
               "), " + std::to_string(badIndices) + " bad indices";
    }
};

// Triangle indices at or past the point count name `crossingPoints`, the
// points a triangulation added where edges cross.
inline OracleVerdict JudgeTriangulation(const std::vector<kmt::Vector2D> &ringPoints,
                                        const std::vector<int> &ringStarts,
                                        const std::vector<int> &triangles,
                                        const std::vector<kmt::Vector2D> &crossingPoints = {}) {
    OracleVerdict verdict;
    verdict.oracleArea = GluOddArea(ringPoints, ringStarts);
    const EvenOddRegion region(ringPoints, ringStarts);
    std::vector<kmt::Vector2D> all = ringPoints;
    all.insert(all.end(), crossingPoints.begin(), crossingPoints.end());
    const std::vector<kmt::Vector2D> &points = all;
    const int count = static_cast<int>(points.size());
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const int i = triangles[t], j = triangles[t + 1], k = triangles[t + 2];
        if (i < 0 || j < 0 || k < 0 || i >= count || j >= count || k >= count) {
            ++verdict.badIndices;
            continue;
        }
        const double area = std::abs(TriangleArea(points[i], points[j], points[k]));
        verdict.area += area;
        // A sliver thinner than the rounding of its coordinates has its
        // centroid on the boundary as far as doubles can tell.
        const double longest =
            std::max({std::hypot(points[j].x - points[i].x, points[j].y - points[i].y),
                      std::hypot(points[k].x - points[j].x, points[k].y - points[j].y),
                      std::hypot(points[i].x - points[k].x, points[i].y - points[k].y)});
        const double magnitude = std::max({1.0, std::abs(points[i].x), std::abs(points[i].y)});
        if (2.0 * area <= 1e-12 * magnitude * longest)
            continue;
        // The centroid decides; a point of zero-width features (a spike
        // running through it) is ambiguous, so two more inner points get a say.
        auto inner = [&](double wi, double wj, double wk) {
            return kmt::Vector2D(wi * points[i].x + wj * points[j].x + wk * points[k].x,
                                 wi * points[i].y + wj * points[j].y + wk * points[k].y);
        };
        if (!region.Contains(inner(1 / 3.0, 1 / 3.0, 1 / 3.0)) &&
            !region.Contains(inner(0.5, 0.3, 0.2)) && !region.Contains(inner(0.2, 0.5, 0.3))) {
            ++verdict.outside;
            verdict.outsideArea += area;
        }
    }
    const double difference = std::abs(verdict.area - verdict.oracleArea);
    verdict.deviation = verdict.oracleArea > 0 ? difference / verdict.oracleArea : difference;
    return verdict;
}

} // namespace testpoly
