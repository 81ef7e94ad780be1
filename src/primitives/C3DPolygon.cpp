/*
 * Turns a flat ring into a prism: the ring at z = 0, a copy at m_height, a wall for each edge, and
 * line pairs for both rings and the uprights. SetHeight only moves the bounding sphere and marks
 * the render data dirty; UpdateRenderData then rebuilds the ring, the lines and, through TriPoly,
 * the faces, in that order. TriPoly leaves its result in m_triangles and m_fillReady, on which the
 * faces and DrawShape depend, while UpdateTexcoord reads the vertex count and ring of the last
 * rebuild. Methods call one another with the object's lock held, so that lock must be re-entrant.
 */
#include "primitives/C3DPolygon.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/EarClipTriangulator.h"
#include "core/TriangulateWithHoles.h"
#include "primitives/WideLineStrip.h"
#include "scene/NodeVisitor.h"

using kmt::Vector2D;
using kmt::Vector3D;

long C3DPolygon::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(C3DPolygon &node) {
    return apply(static_cast<C2DPolygon &>(node));
}

void C3DPolygon::AssignShape(const C3DPolygon &other) {
    C2DPolygon::AssignShape(other);
    m_height = other.m_height;
}

C3DPolygon::C3DPolygon() {
    m_dimension = kSolid;
}

C3DPolygon::C3DPolygon(double height, const unsigned long &lineColor, double fillAlpha,
                       const unsigned long &fillColor, HeightStyleCode style,
                       const wchar_t *description)
    : C2DPolygon({}, lineColor, fillAlpha, fillColor, style, description) {
    m_dimension = kSolid;
    // Its outline is always thin lines.
    RetireWideBorder();
    SetHeight(height);
}

double C3DPolygon::GetHeight() const {
    ScopedLock lock(*this);
    return m_height;
}

// The radius is raised to at least half the height and never lowered here; BoundRing computes it
// afresh from the corners.
void C3DPolygon::CentreSphereOnHeight() {
    m_bsCenter = m_position + FrameAxis(2) * (m_height / 2.0);
    m_bsRadius = std::max(m_bsRadius, float(m_height / 2.0));
}

void C3DPolygon::SetHeight(double height) {
    ScopedLock lock(*this);
    m_height = height;
    CentreSphereOnHeight();
    m_flags |= LocationFlags::kRenderDataDirty;
}

void C3DPolygon::ComputeRSMatrix() {
    ScopedLock lock(*this);
    C2DPolygon::ComputeRSMatrix();
    // Placed after the base has rebuilt the frame, because the centre is offset along the frame's
    // third axis.
    CentreSphereOnHeight();
    m_flags &= ~LocationFlags::kRotationDirty;
    m_flags |= LocationFlags::kShapeBit;
}

void C3DPolygon::BoundRing() {
    double reach = 0.0;
    // Squared plan distances from the anchor; the root is taken once, together with the height. A
    // farthest corner at (30, 0) and a height of 80 give sqrt(900 + 1600) = 50.
    for (const Vector3D &p : m_localRing)
        reach = std::max(reach, p.x * p.x + p.y * p.y);
    const double half = m_height / 2.0;
    m_bsCenter = m_position + FrameAxis(2) * half;
    // One float step up keeps every corner inside whatever the rounding.
    m_bsRadius = std::nextafter(float(std::sqrt(reach + half * half)), INFINITY);
}

bool C3DPolygon::AddVertex(double x, double y, double z, uint32_t flags) {
    return AddVertexKeepingSimple(x, y, z, flags);
}

// Indices n ... 2n - 1 name the top copies of the vertices.
bool C3DPolygon::ModifyVertex(int index, double x, double y, double z, uint32_t flags) {
    ScopedLock lock(*this);
    const int n = int(m_stored.size());
    // An empty ring refuses every index, so the modulo below never divides by zero. With n = 4,
    // index 6 is the top copy of vertex 2, and changing it moves the bottom corner too.
    if (index < 0 || index >= 2 * n)
        return false;
    return ModifyVertexKeepingSimple(size_t(index % n), x, y, z, flags);
}

bool C3DPolygon::DeleteVertex(const int &index) {
    ScopedLock lock(*this);
    const int n = int(m_stored.size());
    if (index < 0 || index >= 2 * n)
        return false;
    return DeleteVertexKeepingSimple(size_t(index % n));
}

void C3DPolygon::UpdateRenderData() {
    ScopedLock lock(*this);
    // The dirty flag stays set on this return, and the buffers keep what they held.
    if (m_stored.size() < 2)
        return;
    m_spline = false;
    UpdateOverlayVertex();

    const size_t n = m_localRing.size();
    std::vector<float> lines;
    lines.reserve(6 * n);
    for (Vector3D &p : m_localRing) {
        // Flattened so that points 0 ... n - 1 of the line buffer are the base and n ... 2n - 1
        // the top.
        p.z = 0.0;
        lines.insert(lines.end(), {float(p.x), float(p.y), 0.0f});
    }
    for (const Vector3D &p : m_localRing) {
        lines.insert(lines.end(), {float(p.x), float(p.y), float(m_height)});
        m_boundingBox.Combine(Vector3D(p.x, p.y, m_height));
    }
    std::vector<int> pairs;
    pairs.reserve(6 * n);
    for (size_t i = 0; i < n; ++i) {
        // For n = 4 the last edge, i = 3, wraps round and gives 3-0, 7-4 and 3-7: bottom edge, top
        // edge, upright.
        const int a = int(i), b = int((i + 1) % n), top = int(n);
        pairs.insert(pairs.end(), {a, b, top + a, top + b, a, top + a});
    }
    m_lineVertices.LoadData(lines);
    m_lineVertices.SetNeedUpload(true);
    UpdateLineIndexBuffer(pairs.data(), int(pairs.size()));

    std::vector<float> faces;
    TriPoly();
    if (m_fillReady) {
        // Each wall takes 6 vertices and each cap one per triangle index: a square with 2
        // triangles a cap makes 24 + 12 = 36 vertices, or 108 floats.
        faces.reserve(3 * 2 * (3 * n + m_triangles.size()));
        const auto put = [&](const Vector3D &p, double z) {
            faces.insert(faces.end(), {float(p.x), float(p.y), float(z)});
        };
        for (int k : m_triangles)
            put(m_localRing[size_t(k)], 0.0);
        for (size_t i = 0; i < n; ++i) {
            const Vector3D &a = m_localRing[i], &b = m_localRing[(i + 1) % n];
            put(a, 0.0);
            put(b, 0.0);
            put(b, m_height);
            put(a, 0.0);
            put(b, m_height);
            put(a, m_height);
        }
        // The top face wound the other way round.
        for (auto k = m_triangles.rbegin(); k != m_triangles.rend(); ++k)
            put(m_localRing[size_t(*k)], m_height);
    }
    // Stays 0 when there is no triangulation; DrawShape then draws the outline alone.
    m_vertexCount = int(faces.size() / 3);
    Buffers().vertices.LoadData(faces);
    Buffers().vertices.SetNeedUpload(true);
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

void C3DPolygon::TriPoly() {
    ScopedLock lock(*this);
    const size_t n = m_worldRing.size();
    if (m_fillReady || n <= 2)
        return;
    // Metres on an equirectangular plane round the first point: the ring's
    // plan, whatever its heights. The rebuild's geographic ring holds the
    // same points with longitudes running on across 180 degrees (where the
    // world points' own would jump by a turn); without it the world points
    // are read back.
    std::vector<Vector2D> &ring = m_plan;
    ring.clear();
    ring.reserve(n);
    if (m_geographicRing.size() == n) {
        const Vector3D &first = m_geographicRing[0];
        // Here z is longitude and y latitude, in radians. Longitude is not shrunk by the cosine of
        // the latitude: an even stretch makes no edges cross, so the triangles stay valid.
        for (const Vector3D &g : m_geographicRing)
            ring.emplace_back((g.z - first.z) * kEarthRadius, (g.y - first.y) * kEarthRadius);
    } else {
        Vector3D first = m_worldRing[0];
        WorldToGeodetic(first);
        for (Vector3D g : m_worldRing) {
            WorldToGeodetic(g);
            double longitude = g.z - first.z;
            // Brings the difference into half a turn either way: from 179 to -179 degrees it is
            // -358, which becomes +2.
            longitude -= std::round(longitude / (2.0 * M_PI)) * 2.0 * M_PI;
            ring.emplace_back(longitude * kEarthRadius, (g.y - first.y) * kEarthRadius);
        }
    }
    m_ringCounterClockwise = ::IsRingCounterClockwise(ring, 0, int(n) - 1);
    if (!m_ringCounterClockwise)
        std::reverse(ring.begin(), ring.end());
    std::vector<int> &triangles = m_triangulated;
    triangles.clear();
    // On failure m_fillReady stays false, so UpdateRenderData does not use the old list still in
    // m_triangles.
    if (EarClipTriangulator::Triangulate(ring, triangles) != 0 || triangles.size() < 3)
        return;
    // Index k of the reversed ring is point n - 1 - k of the original: with n = 5, 0 becomes 4.
    if (!m_ringCounterClockwise)
        for (int &k : triangles)
            k = int(n) - 1 - k;
    // The previous list's storage takes the next triangulation.
    m_triangles.swap(triangles);
    m_fillReady = true;
}

void C3DPolygon::UpdateTexcoord() {
    ScopedLock lock(*this);
    if (m_vertexCount < 3 || m_localRing.size() < 2)
        return;
    UpdateTexcoordMatrix(m_localRing[1], m_localRing[0]);
    std::vector<Vector3D> &corners = m_textureCorners;
    corners.clear();
    corners.reserve(2 * m_localRing.size());
    // Both ends of each upright are listed, so that the texture range spans the walls as well as
    // the base.
    for (const Vector3D &p : m_localRing) {
        corners.emplace_back(p.x, p.y, 0.0);
        corners.emplace_back(p.x, p.y, m_height);
    }
    UpdateTexcoordRangeOf(corners);
}

void C3DPolygon::DrawShape() {
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    if (m_bgAlpha > 0.0 && m_fillReady && m_vertexCount > 0) {
        Buffers().vertices.Enable(0);
        DrawFace(GL_TRIANGLES, true);
        Buffers().vertices.Disable();
    }
    DrawOutline();
}
