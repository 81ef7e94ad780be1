/*
 * Builds a sphere or half sphere as one triangle strip, with a separate index list for its border
 * lines. The setters store a parameter and mark the render data dirty; UpdateRenderData then
 * refreshes the frame through UpdateOverlayVertex and ComputeRSMatrix and fills both buffers.
 * UpdateTexcoord and GetVBPointer read the vertex buffer back, so they see the shape of the last
 * rebuild, not of the last setter call. Locked methods call one another, so the object's lock has
 * to be re-entrant.
 */
#include "primitives/CSphere.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "scene/NodeVisitor.h"

using kmt::Vector3D;

namespace {

constexpr float kPi = 3.14159265358979323846f;

bool IsSphereStyle(int style) {
    return style >= SphereNormal && style <= SphereLowerHalfBase;
}

bool IsLowerHalf(int style) {
    return style == SphereLowerHalf || style == SphereLowerHalfBase;
}

bool HasBase(int style) {
    return style == SphereUpperHalfBase || style == SphereLowerHalfBase;
}

} // namespace

long CSphere::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CSphere &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}

CSphere::CSphere() {
    m_dimension = kSolid;
    m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty;
}

CSphere::CSphere(const Vector3D &centre, double radius, SphereStyle sphereStyle, int density,
                 const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
                 HeightStyleCode style, const wchar_t *description)
    : CRenderablePrimitive(lineColor, fillColor, style, description) {
    m_dimension = kSolid;
    SetBgAlpha(fillAlpha);
    PlaceAt(centre);
    SetRadius(radius);
    SetSphereStyle(sphereStyle);
    SetSegmentDensity(density);
    m_bsCenter = m_position;
    m_bsRadius = float(std::fabs(radius));
    m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty;
}

void CSphere::SetRadius(double radius) {
    ScopedLock lock(*this);
    m_radius = radius;
    m_bsCenter = m_position;
    // The centre is back on the ground point until ComputeRSMatrix raises it. A sphere of radius
    // 10 reaches 20 above that point, hence twice the radius.
    m_bsRadius = float(2.0 * std::fabs(radius));
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CSphere::SetSegmentDensity(int density) {
    ScopedLock lock(*this);
    m_density = std::clamp(density, kMinimumDensity, kMaximumDensity);
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CSphere::SetSphereStyle(SphereStyle style) {
    ScopedLock lock(*this);
    m_sphereStyle = style;
    m_flags |= LocationFlags::kRenderDataDirty;
}

bool CSphere::SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                          uint32_t flags) {
    ScopedLock lock(*this);
    const bool result = CRenderablePrimitive::SetPosition(x, y, z, yaw, pitch, roll, flags);
    // Pitch and roll are worked into the vertices, so a new attitude needs a rebuild, not just a
    // new matrix.
    m_flags |= LocationFlags::kRenderDataDirty;
    return result;
}

Vector3D CSphere::SemiAxes() const {
    return Vector3D(m_radius, m_radius, m_radius);
}

void CSphere::Draw() {
    ScopedLock lock(*this);
    DrawPrimitive(GL_TRIANGLE_STRIP);
}

void CSphere::UpdateOverlayVertex() {
    ScopedLock lock(*this);
    ComputeRSMatrix();
}

void CSphere::ComputeRSMatrix() {
    ScopedLock lock(*this);
    const Vector3D up = NormalisedIfLong(m_position);
    Vector3D east = NormalisedIfLong(Vector3D(0.0, 0.0, 1.0) ^ up);
    // Above a pole: the east of longitude 0, as for the other shapes.
    if (east.LengthSquared() == 0.0 && up.LengthSquared() > 0.0)
        east = Vector3D(0.0, 1.0, 0.0);
    const Vector3D turnedEast = NormalisedIfLong(RotateAbout(east, up, -m_yaw));
    const Vector3D north = NormalisedIfLong(up ^ turnedEast);
    m_rsMatrix = kmt::Matrix4D();
    SetAxes(m_rsMatrix, turnedEast, north, up);
    m_bsCenter = m_position + up * SemiAxes().z;
    // At the globe's centre there is no up direction and the altitude would come out as minus the
    // earth's radius, so the altitudes are left alone there.
    if (!(m_position == Vector3D())) {
        m_anchorAltitude = m_position.Length() - kEarthRadius;
        UpdateTerrainAltitude(GroundHeightFinest);
    }
    m_flags &= ~LocationFlags::kRotationDirty;
}

void CSphere::UpdateRenderData() {
    ScopedLock lock(*this);
    UpdateOverlayVertex();
    const Vector3D axes = SemiAxes();
    const double a = axes.x, b = axes.y, c = axes.z;
    m_boundingBox.MakeInvalid();
    // The origin and two opposite top corners span the whole box: radius 10 gives -10 to 10 in x
    // and y and 0 to 20 in z. A tilt turns the shape about its centre, so it stays inside.
    m_boundingBox.Combine(Vector3D());
    m_boundingBox.Combine(Vector3D(a, b, 2.0 * c));
    m_boundingBox.Combine(Vector3D(-a, -b, 2.0 * c));

    // The previous lists are taken out and refilled: a rebuild reuses their
    // storage instead of allocating anew.
    std::vector<float> vertices;
    std::vector<uint32_t> lines;
    Buffers().vertices.LoadData(vertices);
    Buffers().lineIndices.LoadData(lines);
    vertices.clear();
    lines.clear();
    const int style = m_sphereStyle;
    if (IsSphereStyle(style)) {
        const int d = m_density;
        const bool whole = style == SphereNormal;
        // Density 1 gives 4 bands for a whole sphere and 2 for a half, density 30 gives 33 and 16;
        // the segments run from 6 to 64.
        const int bands = whole ? d + 3 : (d + 1) / 2 + 1;
        const int segments = 2 * d + 4;
        const float step = (whole ? kPi : kPi / 2.0f) / float(bands);
        const float sign = IsLowerHalf(style) ? -1.0f : 1.0f;
        // Each band holds an upper and a lower vertex in segments + 1 columns, and a base counts
        // as one more band: a closed half at density 1 needs 2 * 3 * 7 = 42 vertices.
        const size_t count = size_t(2 * (bands + (HasBase(style) ? 1 : 0)) * (segments + 1));
        vertices.reserve(3 * count);
        lines.reserve(size_t(4 * bands * segments + 2 * segments));
        // Pitch, then roll about the tilted y; the shape rests on its position.
        const Vector3D zTilted =
            RotateAbout(Vector3D(0.0, 0.0, 1.0), Vector3D(1.0, 0.0, 0.0), m_pitch);
        const Vector3D yAxis = NormalisedIfLong(zTilted ^ Vector3D(1.0, 0.0, 0.0));
        const Vector3D xAxis = RotateAbout(Vector3D(1.0, 0.0, 0.0), yAxis, m_roll);
        const Vector3D zAxis = NormalisedIfLong(xAxis ^ yAxis);
        const Vector3D lift(0.0, 0.0, c);
        const bool upright = m_pitch == 0.0 && m_roll == 0.0;
        auto append = [&](double x, double y, double z) {
            if (upright) {
                vertices.insert(vertices.end(), {float(x), float(y), float(z + c)});
                return;
            }
            const Vector3D v = xAxis * x + yAxis * y + zAxis * z + lift;
            vertices.insert(vertices.end(), {float(v.x), float(v.y), float(v.z)});
        };
        for (int k = 0; k < bands; ++k) {
            // Both angles are multiples of the same step, so the lower ring of one band equals the
            // upper ring of the next exactly. The strip can then run on: the triangles between two
            // bands have two equal corners and no area.
            const float phi[2] = {float(k) * step, float(k + 1) * step};
            for (int j = 0; j <= segments; ++j) {
                // The modulo gives the extra last column the angle 0 again, which closes the seam
                // without a gap.
                const float theta = float(j % segments) * 2.0f * kPi / float(segments);
                for (int e = 0; e < 2; ++e) {
                    // The far pole of a whole sphere exactly on its axis:
                    // sin(float(pi)) is not 0, and the ring of slivers a few
                    // centimetres wide that it made there misled picks
                    // along the axis.
                    const bool farPole = whole && k + e == bands;
                    const double s = farPole ? 0.0 : std::sin(phi[e]);
                    const double z = farPole ? -1.0 : std::cos(phi[e]);
                    // The lower half is the upper one turned over about y.
                    append(sign * a * s * std::sin(theta), -b * s * std::cos(theta),
                           sign * c * z);
                }
            }
            for (int m = 0; m < segments; ++m) {
                // g is the lower-ring vertex of column m in band k; the pairs are the meridian
                // piece down to it and the ring piece on to the next column. With 6 segments, band
                // 1 starts at vertex 14, so m = 0 gives 14-15 and 15-17.
                const uint32_t g = uint32_t(1 + k * (2 * segments + 2) + 2 * m);
                lines.insert(lines.end(), {g - 1, g, g, g + 2});
            }
        }
        // The base continues the same strip from the rim at angle 0, where the half sphere ended,
        // alternating rim and centre. Its lines are spokes: with 6 segments and 2 bands the first
        // is 28-29.
        if (HasBase(style)) {
            for (int j = 0; j <= segments; ++j) {
                const float theta = float(j % segments) * 2.0f * kPi / float(segments);
                append(sign * a * std::sin(theta), -b * std::cos(theta), 0.0);
                append(0.0, 0.0, 0.0);
            }
            for (int m = 0; m < segments; ++m) {
                const uint32_t h = uint32_t(bands * (segments + 1) * 2 + 2 * m);
                lines.insert(lines.end(), {h, h + 1});
            }
        }
    }
    // Counted before LoadData takes the lists. For a style out of range both are empty, and
    // loading them removes the previous shape.
    m_vertexCount = int(vertices.size() / 3);
    m_lineIndexCount = int(lines.size());
    Buffers().vertices.LoadData(vertices);
    Buffers().vertices.SetNeedUpload(true);
    Buffers().lineIndices.LoadData(lines);
    Buffers().lineIndices.SetNeedUpload(true);
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

void CSphere::UpdateTexcoord() {
    ScopedLock lock(*this);
    UpdateTexcoordMatrix(Vector3D(), Vector3D(1.0, 0.0, 0.0));
    const float *floats = Buffers().vertices.GetPointer();
    std::vector<Vector3D> points;
    points.reserve(size_t(m_vertexCount));
    for (int i = 0; floats && i < m_vertexCount; ++i)
        points.emplace_back(floats[3 * i], floats[3 * i + 1], floats[3 * i + 2]);
    UpdateTexcoordRangeOf(points);
}

int32_t CSphere::GetVBPointer(kmt::Matrix4D &matrix, float **vertices) {
    ScopedLock lock(*this);
    matrix = m_rsMatrix;
    SetTranslation(matrix, m_position);
    m_pickTriangles.clear();
    const float *strip = Buffers().vertices.GetPointer();
    // Each vertex pair after the first adds a quad of two triangles: 28 vertices make 13 quads, or
    // 78 list vertices. Joins between bands are included as quads without area.
    const int quads = m_vertexCount >= 2 ? (m_vertexCount - 2) / 2 : 0;
    m_pickTriangles.reserve(size_t(18 * quads));
    auto append = [&](int v) {
        m_pickTriangles.insert(m_pickTriangles.end(), strip + 3 * v, strip + 3 * v + 3);
    };
    for (int i = 0; strip && i < quads; ++i) {
        for (int v : {2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 2, 2 * i + 1, 2 * i + 3})
            append(v);
    }
    if (m_pickTriangles.empty())
        return 0;
    // The pointer leads into m_pickTriangles, so it holds only until the next call refills that
    // list. With an empty strip the method has already returned and *vertices is untouched.
    if (vertices)
        *vertices = m_pickTriangles.data();
    return 6 * quads;
}

void CSphere::AssignShape(const CSphere &other) {
    CRenderablePrimitive::AssignShape(other);
    m_radius = other.m_radius;
    m_sphereStyle = other.m_sphereStyle;
    m_density = other.m_density;
}
