#include "core/EarClipTriangulator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/GeometryQueries.h"

namespace {

using kmt::Vector2D;

const double kCoincident = 1e-8;

double Cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// (b - a) x (c - a)
double CrossAt(const Vector2D &a, const Vector2D &b, const Vector2D &c) {
    return Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
}

bool Coincide(const Vector2D &a, const Vector2D &b) {
    return std::abs(a.x - b.x) < kCoincident && std::abs(a.y - b.y) < kCoincident;
}

void AppendTriangle(std::vector<int> &triangles, int a, int b, int c) {
    triangles.push_back(a);
    triangles.push_back(b);
    triangles.push_back(c);
}

// Whether the fan triangle (root r, q - 1, q) may be cut: a proper clockwise
// triangle whose diagonal r-q crosses neither the rest of the ring nor the
// remainder polygon built so far. Degenerate triangles are always cut.
bool IsFanDiagonalValid(const std::vector<Vector2D> &p, int r, int q,
                        const std::vector<Vector2D> &remainder) {
    const int n = static_cast<int>(p.size());
    const Vector2D &a = p[r];
    const Vector2D &b = p[q - 1];
    const Vector2D &c = p[q];
    if (Coincide(a, b) || Coincide(a, c) || Coincide(b, c) || std::abs(CrossAt(a, b, c)) < 1e-8)
        return true;
    if (!TriangleDegenerateOrClockwise(a, b, c))
        return false;
    const Vector2D &after = p[(q + 1) % n];
    const double triangle[6] = {a.x, a.y, b.x, b.y, c.x, c.y};
    if (PointInTriangle2D(after.x, after.y, triangle))
        return false;
    for (int k = q + 1; k <= n - 1; ++k) {
        if (r == 0 && k == n - 1)
            continue;
        const Vector2D &e0 = p[k];
        const Vector2D &e1 = p[(k + 1) % n];
        if (SegmentsIntersect2D(a.x, a.y, c.x, c.y, e0.x, e0.y, e1.x, e1.y))
            return false;
    }
    return !SegmentCrossesPolyline(a, c, remainder);
}

float SignedAreaF(const std::vector<Vector2D> &p) {
    const int n = static_cast<int>(p.size());
    double sum = 0.0;
    for (int q = 0, prev = n - 1; q < n; prev = q++)
        sum += p[prev].x * p[q].y - p[q].x * p[prev].y;
    return static_cast<float>(static_cast<float>(sum) * 0.5f);
}

// The inside test runs in single precision, as the fallback always has.
bool IsEar(const std::vector<Vector2D> &p, const std::vector<int> &v, int nv, int u, int w,
           int mid) {
    const Vector2D &a = p[v[u]];
    const Vector2D &b = p[v[mid]];
    const Vector2D &c = p[v[w]];
    if (CrossAt(a, b, c) < 0.00001)
        return false;
    const float ax = static_cast<float>(a.x), ay = static_cast<float>(a.y);
    const float bx = static_cast<float>(b.x), by = static_cast<float>(b.y);
    const float cx = static_cast<float>(c.x), cy = static_cast<float>(c.y);
    for (int i = 0; i < nv; ++i) {
        if (i == u || i == mid || i == w)
            continue;
        const float qx = static_cast<float>(p[v[i]].x), qy = static_cast<float>(p[v[i]].y);
        const float c1 = (cx - bx) * (qy - by) - (cy - by) * (qx - bx);
        const float c2 = (ax - cx) * (qy - cy) - (ay - cy) * (qx - cx);
        const float c3 = (bx - ax) * (qy - ay) - (by - ay) * (qx - ax);
        if (c1 >= 0.0f && c2 >= 0.0f && c3 >= 0.0f)
            return false;
    }
    return true;
}

enum class EdgeResult { None, Crossing, OnEdge, OnVertex };

// How the edge meets the ray from the point towards +y.
EdgeResult ClassifyEdgeAgainstPoint(double x1, double y1, double x2, double y2, double px,
                                    double py) {
    if (x1 == x2) {
        const double low = static_cast<float>(std::min(y1, y2));
        const double high = static_cast<float>(std::max(y1, y2));
        return px == x1 && py >= low && py <= high ? EdgeResult::OnEdge : EdgeResult::None;
    }
    if ((px == x1 && py == y1) || (px == x2 && py == y2))
        return EdgeResult::OnVertex;
    const double side = (x2 - px) * (x1 - px);
    if (side > 0)
        return EdgeResult::None;
    if (side == 0) {
        const bool firstIsLeft = x1 < x2;
        const double leftX = firstIsLeft ? x1 : x2;
        const double leftY = firstIsLeft ? y1 : y2;
        return px == leftX && leftY > py ? EdgeResult::Crossing : EdgeResult::None;
    }
    const float y = static_cast<float>(static_cast<float>(y2 - y1) * (px - x1) / (x2 - x1) + y1);
    if (y > py)
        return EdgeResult::Crossing;
    return y == py ? EdgeResult::OnEdge : EdgeResult::None;
}

bool PointInPolygonInclusive(const Vector2D &point, const std::vector<Vector2D> &polygon) {
    const size_t n = polygon.size();
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        switch (ClassifyEdgeAgainstPoint(polygon[j].x, polygon[j].y, polygon[i].x, polygon[i].y,
                                         point.x, point.y)) {
        case EdgeResult::OnEdge:
            return true;
        case EdgeResult::OnVertex:
            return false;
        case EdgeResult::Crossing:
            inside = !inside;
            break;
        case EdgeResult::None:
            break;
        }
    }
    return inside;
}

struct SubPolygon {
    std::vector<Vector2D> points;
    std::vector<int> indices;
};

// Cuts the ear at the leftmost vertex, or splits the polygon at the leftmost
// vertex lying inside that ear. An explicit stack replaces recursion so rings
// of tens of thousands of points cannot exhaust a loader thread's stack.
void TriangulateRecursive(SubPolygon polygon, std::vector<int> &triangles) {
    std::vector<SubPolygon> pending;
    pending.push_back(std::move(polygon));
    while (!pending.empty()) {
        SubPolygon current = std::move(pending.back());
        pending.pop_back();
        while (true) {
            std::vector<Vector2D> &p = current.points;
            std::vector<int> &idx = current.indices;
            const int n = static_cast<int>(p.size());
            if (n < 3 || n > EarClipTriangulator::kMaxPoints)
                break;
            if (n == 3) {
                AppendTriangle(triangles, idx[0], idx[1], idx[2]);
                break;
            }
            int leftmost = 0;
            for (int i = 1; i < n; ++i)
                if (p[i].x < p[leftmost].x)
                    leftmost = i;
            std::rotate(p.begin(), p.begin() + leftmost, p.end());
            std::rotate(idx.begin(), idx.begin() + leftmost, idx.end());

            const std::vector<Vector2D> ear = {p[0], p[1], p[n - 1]};
            int inside = -1;
            for (int j = 2; j <= n - 2; ++j)
                if ((inside < 0 || p[j].x < p[inside].x) && PointInPolygonInclusive(p[j], ear))
                    inside = j;
            if (inside < 0) {
                AppendTriangle(triangles, idx[0], idx[1], idx[n - 1]);
                p.erase(p.begin());
                idx.erase(idx.begin());
                continue;
            }
            SubPolygon second;
            second.points.assign(p.begin() + inside, p.end());
            second.points.push_back(p[0]);
            second.indices.assign(idx.begin() + inside, idx.end());
            second.indices.push_back(idx[0]);
            pending.push_back(std::move(second));
            p.resize(static_cast<size_t>(inside) + 1);
            idx.resize(static_cast<size_t>(inside) + 1);
        }
    }
}

} // namespace

int EarClipTriangulator::SetPolygon(const std::vector<kmt::Vector2D> &ring) {
    return LoadRings(ring, {0});
}

int EarClipTriangulator::LoadRings(const std::vector<kmt::Vector2D> &points,
                                   const std::vector<int> &ringStarts) {
    const int n = static_cast<int>(points.size());
    if (points.size() >= static_cast<size_t>(kMaxPoints)) {
        m_closed = 0;
        return kTooManyPoints;
    }
    int repeat = -1;
    for (int k = 1; k < n; ++k) {
        if (Coincide(points[k], points[0])) {
            repeat = k;
            break;
        }
    }
    if (repeat >= 1 && repeat == n - 1) {
        m_mode = kClosedRing;
        m_closed = 1;
        m_ringPoints.assign(points.begin(), points.end() - 1);
        m_ringIndices.resize(static_cast<size_t>(n - 1));
        for (int i = 0; i < n - 1; ++i)
            m_ringIndices[i] = i;
        return 0;
    }
    m_mode = kGeneralRing;
    m_closed = 0;
    m_points = points;
    m_pointCount = n;
    m_ringStarts = ringStarts;
    m_ringCount = static_cast<int>(ringStarts.size());
    m_indices.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        m_indices[i] = i;
    return 0;
}

int EarClipTriangulator::TriangulateEarClip(std::vector<int> &triangles) {
    if (m_mode == kNothingLoaded)
        return 1;
    const std::vector<Vector2D> &loaded = m_mode == kClosedRing ? m_ringPoints : m_points;
    for (const Vector2D &point : loaded)
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            return 1;

    const size_t start = triangles.size();
    if (m_mode == kClosedRing) {
        const int result = TriangulateByFans(triangles);
        if (result == 1) {
            triangles.clear();
            return ClipEars(triangles);
        }
        if (result != 0)
            return 1;
    } else {
        TriangulateRecursive({m_points, m_indices}, triangles);
    }
    if (m_keepWinding == 0)
        for (size_t t = start; t + 2 < triangles.size(); t += 3)
            std::swap(triangles[t], triangles[t + 2]);
    return 0;
}

int EarClipTriangulator::TriangulateByFans(std::vector<int> &triangles) const {
    std::vector<Vector2D> p = m_ringPoints;
    std::vector<int> idx = m_ringIndices;
    // Each pass cuts fans off the ring and continues on the remainder; every
    // pass that goes on has removed at least one vertex.
    while (true) {
        const int n = static_cast<int>(p.size());
        if (n >= kMaxPoints)
            return kTooManyPoints;
        if (n == 3) {
            AppendTriangle(triangles, idx[0], idx[1], idx[2]);
            return 0;
        }
        std::vector<int> reflex;
        for (int v = 0; v < n; ++v) {
            const Vector2D &prev = p[(v + n - 1) % n];
            const Vector2D &next = p[(v + 1) % n];
            if (Cross(p[v].x - prev.x, p[v].y - prev.y, next.x - p[v].x, next.y - p[v].y) > 0) {
                reflex.push_back(v);
                if (reflex.size() > 1)
                    break;
            }
        }
        if (reflex.empty()) {
            for (int i = 1; i <= n - 2; ++i)
                AppendTriangle(triangles, idx[0], idx[i], idx[i + 1]);
            return 0;
        }
        if (reflex.size() == 1) {
            const int k = reflex[0];
            for (int j = k + 1; j <= k + n - 2; ++j)
                AppendTriangle(triangles, idx[k], idx[j % n], idx[(j + 1) % n]);
            return 0;
        }

        std::vector<Vector2D> remainder;
        std::vector<int> remainderIdx;
        int r = 0;
        int q = 2;
        while (true) {
            remainder.push_back(p[r]);
            remainderIdx.push_back(idx[r]);
            while (q < n && IsFanDiagonalValid(p, r, q, remainder)) {
                AppendTriangle(triangles, idx[r], idx[q - 1], idx[q]);
                ++q;
            }
            if (q >= n) {
                remainder.push_back(p[n - 1]);
                remainderIdx.push_back(idx[n - 1]);
                break;
            }
            r = q - 1;
            q = q + 1;
        }
        if (static_cast<int>(remainder.size()) >= n) {
            triangles.clear();
            return 1;
        }
        if (remainder.size() < 3)
            return 0;
        p = std::move(remainder);
        idx = std::move(remainderIdx);
    }
}

int EarClipTriangulator::ClipEars(std::vector<int> &triangles) const {
    const std::vector<Vector2D> &p = m_ringPoints;
    const int n = static_cast<int>(p.size());
    if (n < 3)
        return 0;
    std::vector<int> v(static_cast<size_t>(n));
    if (SignedAreaF(p) > 0.0f)
        for (int i = 0; i < n; ++i)
            v[i] = i;
    else
        for (int i = 0; i < n; ++i)
            v[i] = n - 1 - i;

    int nv = n;
    int attempts = 2 * nv;
    for (int mid = nv - 1; nv > 2;) {
        // A ring that is not simple runs out of ears: give up, keep what we have.
        if (attempts-- <= 0)
            return 1;
        int u = mid;
        if (u >= nv)
            u = 0;
        mid = u + 1;
        if (mid >= nv)
            mid = 0;
        int w = mid + 1;
        if (w >= nv)
            w = 0;
        if (IsEar(p, v, nv, u, w, mid)) {
            AppendTriangle(triangles, m_ringIndices[v[w]], m_ringIndices[v[mid]],
                           m_ringIndices[v[u]]);
            v.erase(v.begin() + mid);
            --nv;
            attempts = 2 * nv;
        }
    }
    return 0;
}

bool SegmentsIntersect2D(double x1, double y1, double x2, double y2, double x3, double y3,
                         double x4, double y4) {
    const double d = (y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1);
    if (std::abs(d) < 1e-8)
        return false;
    const double na = (x3 - x1) * (y2 - y1) - (y3 - y1) * (x2 - x1);
    const double nb = (x3 - x1) * (y4 - y3) - (y3 - y1) * (x4 - x3);
    if (d > 0)
        return na > 0 && na < d && nb > 0 && nb < d;
    return na < 0 && na > d && nb < 0 && nb > d;
}

bool SegmentCrossesPolyline(const kmt::Vector2D &a, const kmt::Vector2D &b,
                            const std::vector<kmt::Vector2D> &polyline) {
    const size_t n = polyline.size();
    if (n <= 2)
        return false;
    for (size_t i = 0; i + 2 < n; ++i)
        if (SegmentsIntersect2D(a.x, a.y, b.x, b.y, polyline[i].x, polyline[i].y, polyline[i + 1].x,
                                polyline[i + 1].y))
            return true;
    return false;
}

bool TriangleDegenerateOrClockwise(const kmt::Vector2D &a, const kmt::Vector2D &b,
                                   const kmt::Vector2D &c) {
    if (Coincide(a, b) || Coincide(a, c) || Coincide(b, c))
        return true;
    const double cross = CrossAt(a, b, c);
    return !(std::abs(cross) >= 1e-8 && cross > 0);
}

bool PointInPolygon(const kmt::Vector2D &point, const std::vector<kmt::Vector2D> &ring) {
    bool inside = false;
    for (size_t i = 1; i < ring.size(); ++i) {
        const double x0 = ring[i - 1].x - point.x, y0 = ring[i - 1].y - point.y;
        const double x1 = ring[i].x - point.x, y1 = ring[i].y - point.y;
        if (!((y1 > 0 && y0 <= 0) || (y0 > 0 && y1 <= 0)))
            continue;
        // The crossing of the edge with the point's height lies at
        // (x1*y0 - x0*y1) / (y0 - y1); only its sign matters.
        const int numerator = SignOfDeterminant2x2(x1, y0, x0, y1);
        const int denominator = y0 > y1 ? 1 : -1;
        if (numerator * denominator > 0)
            inside = !inside;
    }
    return inside;
}

int SignOfDeterminant2x2(double a, double b, double c, double d) {
    if (a == 0 || b == 0)
        return c == 0 || d == 0 ? 0 : -Sign(c) * Sign(d);
    if (c == 0 || d == 0)
        return Sign(a) * Sign(b);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d))
        return Sign(a * b - c * d);
    const int first = Sign(a) * Sign(b);
    const int second = Sign(c) * Sign(d);
    if (first != second)
        return first;
    // Same signs: compare |a||b| with |c||d|. Scale by powers of two (exact)
    // so both products sit near 1, then form them exactly with fused
    // multiply-adds and sum the four parts as an exact expansion.
    int ea, eb, ec, ed;
    const double ma = std::frexp(std::abs(a), &ea);
    const double mb = std::frexp(std::abs(b), &eb);
    const double mc = std::frexp(std::abs(c), &ec);
    const double md = std::frexp(std::abs(d), &ed);
    const int e1 = ea + eb;
    const int e2 = ec + ed;
    if (e1 >= e2 + 2)
        return first;
    if (e2 >= e1 + 2)
        return -first;
    const double sd = std::ldexp(md, e2 - e1);
    const double p1 = ma * mb;
    const double r1 = std::fma(ma, mb, -p1);
    const double p2 = mc * sd;
    const double r2 = std::fma(mc, sd, -p2);

    double expansion[4];
    int size = 0;
    for (double part : {r1, -r2, p1, -p2}) {
        double q = part;
        for (int i = 0; i < size; ++i) {
            const double sum = q + expansion[i];
            const double virtualB = sum - q;
            const double error = (q - (sum - virtualB)) + (expansion[i] - virtualB);
            expansion[i] = error;
            q = sum;
        }
        expansion[size++] = q;
    }
    for (int i = size - 1; i >= 0; --i)
        if (expansion[i] != 0)
            return first * Sign(expansion[i]);
    return 0;
}
