/*
 * Builds and draws the handle of one axis: an arrow, a square, or a disc with a ring, depending on
 * the kind. The constructor makes the shape in local coordinates, passing it to SetTriangles and
 * then SetLineIndices, in that order because line indices are checked against the stored vertices.
 * SetPosition and SetAxisMatrix supply the local frame and the orientation, and both move the
 * bounding sphere along. Draw applies the same two matrices to the stored arrays.
 */
#include "models/CDrawHelperAxis.h"

#include <GL/glew.h>

#include <cmath>

#include "render/Effect.h"
#include "scene/NodeVisitor.h"

using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kYellow = 0xFFFF00u;

// Rows of `rows` written into a matrix that OpenGL reads as its columns.
kmt::Matrix4D FromRows(const Vector3D &x, const Vector3D &y, const Vector3D &z) {
    kmt::Matrix4D m;
    const Vector3D rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        m.m[4 * r] = rows[r].x;
        m.m[4 * r + 1] = rows[r].y;
        m.m[4 * r + 2] = rows[r].z;
    }
    return m;
}

// OpenGL wants the bytes as red, green, blue, alpha: 0x80FFFF00 becomes 255, 255, 0, 128.
void ColourBytes(uint32_t argb, GLubyte out[4]) {
    out[0] = GLubyte(argb >> 16);
    out[1] = GLubyte(argb >> 8);
    out[2] = GLubyte(argb);
    out[3] = GLubyte(argb >> 24);
}

} // namespace

CDrawHelperAxis::CDrawHelperAxis(int32_t axis, int32_t kind, double unit)
    : m_kind(kind), m_axis(axis >= 0 && axis <= 2 ? axis : 0) {
    SetFgColor(kYellow);
    SetFgAlpha(1.0);
    SetBgColor(kYellow);
    SetBgAlpha(1.0);
    switch (kind) {
    case kRotate:
        BuildRotateDisc(unit);
        break;
    case kMove:
        BuildMoveSquare(unit);
        break;
    // An unknown kind is stored as kScale too, so that m_kind matches the shape built.
    default:
        m_kind = kScale;
        BuildScaleArrow(unit);
        break;
    }
    // Needs the centre offset that the build step has just set.
    PlaceSphere();
}

// The two cross directions follow the axis in cyclic order, which keeps the shape right-handed on
// each axis. For axis 1, `along` goes to y, u to z and v to x.
Vector3D CDrawHelperAxis::OnAxis(double along, double u, double v) const {
    double p[3];
    p[m_axis] = along;
    p[(m_axis + 1) % 3] = u;
    p[(m_axis + 2) % 3] = v;
    return {p[0], p[1], p[2]};
}

void CDrawHelperAxis::BuildScaleArrow(double unit) {
    // Three rings of eight points around the axis (the shaft's foot, its
    // top, the cone's base) and the tip.
    const double radii[3] = {0.04 * unit, 0.04 * unit, 0.1 * unit};
    const double heights[3] = {0.0, unit, unit};
    std::vector<Vector3D> vertices;
    for (int ring = 0; ring < 3; ++ring)
        for (int k = 0; k < 8; ++k) {
            const double angle = k * kPi / 4.0;
            vertices.push_back(OnAxis(heights[ring], radii[ring] * std::cos(angle),
                                      radii[ring] * std::sin(angle)));
        }
    // Three rings of eight take indices 0 to 23, so the tip is 24.
    const uint32_t tip = 24;
    vertices.push_back(OnAxis(1.2 * unit, 0.0, 0.0));
    std::vector<uint32_t> indices;
    auto quad = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        indices.insert(indices.end(), {a, b, c, a, c, d});
    };
    for (uint32_t k = 0; k < 8; ++k) {
        // Wraps round the ring: for k = 7 the shaft side is the quad 7, 0, 8, 15.
        const uint32_t n = (k + 1) % 8;
        quad(k, n, 8 + n, 8 + k);        // shaft side
        quad(8 + k, 8 + n, 16 + n, 16 + k); // cone base
        indices.insert(indices.end(), {16 + k, 16 + n, tip});
    }
    SetTriangles(vertices, indices, int32_t(indices.size()));
    std::vector<uint32_t> lines;
    // Eight edges around the cone's base and eight from there to the tip; the shaft gets no lines.
    for (uint32_t k = 0; k < 8; ++k)
        lines.insert(lines.end(), {16 + k, 16 + (k + 1) % 8, 16 + k, tip});
    SetLineIndices(lines.data(), int32_t(lines.size()));
    // The arrow is 1.2 units long, so its middle is at 0.6. The radius of 0.72 reaches past both
    // ends and the cone's rim.
    m_centerOffset = OnAxis(0.6 * unit, 0.0, 0.0);
    m_bsRadius = float(1.2 * m_centerOffset.Length());
}

void CDrawHelperAxis::BuildMoveSquare(double unit) {
    // The square lies in the plane across the axis with one corner at the origin.
    const double h = 0.5 * unit;
    const Vector3D corners[3][4] = {
        {{0, 0, 0}, {0, h, 0}, {0, h, h}, {0, 0, h}},
        {{0, 0, 0}, {h, 0, 0}, {h, 0, h}, {0, 0, h}},
        {{0, 0, 0}, {h, 0, 0}, {h, h, 0}, {0, h, 0}},
    };
    const std::vector<Vector3D> vertices(corners[m_axis], corners[m_axis] + 4);
    const std::vector<uint32_t> indices{0, 1, 2, 0, 2, 3};
    SetTriangles(vertices, indices, 6);
    // Vertex 2 is the corner opposite the origin, so half of it is the centre and its length
    // reaches each corner. For unit 1 on axis 0 that is (0, 0.25, 0.25) and about 0.354.
    m_centerOffset = vertices[2] * 0.5;
    m_bsRadius = float(m_centerOffset.Length());
}

void CDrawHelperAxis::BuildRotateDisc(double unit) {
    // In handle units: the disc of radius r0 sits on the diagonal of the
    // plane across the axis, the ring of radius R passes through its centre.
    const double r0 = 0.1;
    // With r0 = 0.1, c is 0.5707 and the ring's radius about 0.807, which is the distance of the
    // point (c, c) from the axis.
    const double c = 0.707 * r0 + 0.5;
    const double ringRadius = 1.414 * c;
    std::vector<Vector3D> vertices;
    for (int k = 0; k < 12; ++k) {
        const double angle = k * kPi / 6.0;
        vertices.push_back(OnAxis(0.0, (c + r0 * std::cos(angle)) * unit,
                                  (c + r0 * std::sin(angle)) * unit));
    }
    for (int k = 0; k < 48; ++k) {
        const double angle = k * kPi / 24.0;
        vertices.push_back(OnAxis(0.0, ringRadius * std::cos(angle) * unit,
                                  ringRadius * std::sin(angle) * unit));
    }
    std::vector<uint32_t> indices;
    // A fan from vertex 0 covers the 12 rim points with 10 triangles.
    for (uint32_t j = 1; j <= 10; ++j)
        indices.insert(indices.end(), {0, j, j + 1});
    SetTriangles(vertices, indices, int32_t(indices.size()));
    std::vector<uint32_t> loop;
    // The ring's points follow the disc's 12, and the last segment joins 59 back to 12.
    for (uint32_t k = 0; k < 48; ++k)
        loop.insert(loop.end(), {12 + k, 12 + (k + 1) % 48});
    SetLineIndices(loop.data(), int32_t(loop.size()));
    m_centerOffset = Vector3D();
    // The sphere is centred on the ring and reaches the far side of the disc.
    m_bsRadius = float((ringRadius + r0) * unit);
}

void CDrawHelperAxis::SetTriangles(const std::vector<Vector3D> &vertices,
                                   const std::vector<uint32_t> &indices, int32_t count) {
    ScopedLock lock(*this);
    // All vertices are kept for the lines, including those that no triangle uses, such as the
    // ring's points.
    m_lineVertices.clear();
    for (const Vector3D &v : vertices)
        m_lineVertices.insert(m_lineVertices.end(), {float(v.x), float(v.y), float(v.z)});
    m_triangles.clear();
    // Whole triangles of indices that name a vertex.
    const size_t usable = std::min(indices.size(), size_t(std::max(count, 0))) / 3 * 3;
    // A count of 8 uses six indices, and a negative count uses none.
    for (size_t i = 0; i < usable; i += 3) {
        // A triangle with a bad index is dropped whole, so the following ones keep their grouping.
        if (indices[i] >= vertices.size() || indices[i + 1] >= vertices.size() ||
            indices[i + 2] >= vertices.size())
            continue;
        for (size_t k = 0; k < 3; ++k) {
            const Vector3D &v = vertices[indices[i + k]];
            m_triangles.insert(m_triangles.end(), {float(v.x), float(v.y), float(v.z)});
        }
    }
}

void CDrawHelperAxis::SetLineIndices(const uint32_t *indices, int32_t count) {
    ScopedLock lock(*this);
    m_lineIndices.clear();
    const uint32_t vertexCount = uint32_t(m_lineVertices.size() / 3);
    // Null indices give no lines, and an odd last index is ignored: a count of 5 yields at most
    // two lines.
    for (int32_t i = 0; indices && i + 1 < count; i += 2)
        if (indices[i] < vertexCount && indices[i + 1] < vertexCount)
            m_lineIndices.insert(m_lineIndices.end(), {indices[i], indices[i + 1]});
}

void CDrawHelperAxis::SetPosition(const Vector3D &position) {
    ScopedLock lock(*this);
    CRenderable::SetPosition(position);
    // The direction from the globe's centre is up; east is at right angles to it and the polar
    // axis, and north completes the frame.
    Vector3D up = position;
    up.Normalize();
    Vector3D east = Vector3D(0.0, 0.0, 1.0) ^ up;
    east.Normalize();
    Vector3D north = up ^ east;
    north.Normalize();
    m_localFrame = FromRows(east, north, up);
    PlaceSphere();
}

void CDrawHelperAxis::SetAxisMatrix(const kmt::Matrix4D &matrix) {
    ScopedLock lock(*this);
    m_orientation = matrix;
    PlaceSphere();
}

Vector3D CDrawHelperAxis::Place(const Vector3D &local) const {
    // The matrices are in OpenGL's column order, TransformPoint reads rows.
    return m_localFrame.Transpose().TransformPoint(m_orientation.Transpose().TransformPoint(local));
}

// Must run after each change of position, frame, orientation or centre offset, or the sphere stays
// behind the shape.
void CDrawHelperAxis::PlaceSphere() {
    m_bsCenter = m_position + Place(m_centerOffset);
}

void CDrawHelperAxis::Draw() {
    ScopedLock lock(*this);
    if (m_triangles.empty())
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The translation goes into a copy: Place also uses m_localFrame, and PlaceSphere adds the
    // position itself.
    kmt::Matrix4D frame = m_localFrame;
    const Vector3D t = m_position - CurrentRenderOrigin();
    frame.m[12] = t.x;
    frame.m[13] = t.y;
    frame.m[14] = t.z;
    glMultMatrixd(frame.m);
    // OpenGL applies the matrix multiplied last first, so vertices are oriented before the local
    // frame moves them.
    glMultMatrixd(m_orientation.m);
    // The square and the disc are flat and must show from both sides.
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    GLubyte colour[4];
    ColourBytes(m_bgColor, colour);
    glColor4ubv(colour);
    // The arrays stay in the object's own memory, so the lock has to last until both draw calls
    // are done.
    glVertexPointer(3, GL_FLOAT, 0, m_triangles.data());
    glDrawArrays(GL_TRIANGLES, 0, GetVertexCount());
    ColourBytes(m_fgColor, colour);
    // Fully transparent lines are skipped.
    if (!m_lineIndices.empty() && colour[3] != 0) {
        glLineWidth(1.0f);
        glColor4ubv(colour);
        glVertexPointer(3, GL_FLOAT, 0, m_lineVertices.data());
        glDrawElements(GL_LINES, GLsizei(m_lineIndices.size()), GL_UNSIGNED_INT,
                       m_lineIndices.data());
    }
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

long CDrawHelperAxis::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CDrawHelperAxis &node) {
    return apply(static_cast<CRenderable &>(node));
}
