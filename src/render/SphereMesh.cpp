/*
 * Builds a sphere by repeatedly splitting the faces of an octahedron into four, and draws it from
 * client-side vertex arrays. Subdivide serves two uses: Build makes a fine and a coarse mesh for
 * DrawNear and DrawFar, while BuildBlocks makes one mesh divided into blocks. For the latter,
 * UpdateHorizonCulling sets a flag per block and DrawVisibleBlocks skips the flagged ones. Build
 * also empties the block mesh, so blocks need a BuildBlocks after it.
 */
#include "render/SphereMesh.h"

#include <GL/glew.h>

#include <cmath>

#include "core/BoundingSphere.h"
#include "core/FrameValues.h"

namespace {

constexpr double kPlanetRadiusMegametres = 6.378137;
// Three corners of three coordinates; the vertices are not shared between triangles.
constexpr size_t kFloatsPerTriangle = 9;

struct Point {
    float x, y, z;
};

// The midpoint of a and b pushed out to the radius; a midpoint at the
// centre stays there.
Point Midpoint(const Point &a, const Point &b, double radius) {
    const double x = (double(a.x) + b.x) * 0.5, y = (double(a.y) + b.y) * 0.5,
                 z = (double(a.z) + b.z) * 0.5;
    const double length = std::sqrt(x * x + y * y + z * z);
    // Avoids dividing by a length near zero, which happens for every edge when the radius is 0.
    if (length < 1e-7)
        return {0.0f, 0.0f, 0.0f};
    const double s = radius / length;
    return {float(x * s), float(y * s), float(z * s)};
}

void Append(std::vector<float> &list, const Point &a, const Point &b, const Point &c) {
    list.insert(list.end(), {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
}

// The eight faces, counter-clockwise seen from outside.
std::vector<float> Octahedron(float r) {
    // The factor is the square root of one half, so the four equator corners (±s, ±s, 0) lie at
    // distance r like the poles.
    const float s = r * 0.70710677f;
    const Point top{0, 0, r}, bottom{0, 0, -r};
    const Point a{-s, -s, 0}, b{s, -s, 0}, c{s, s, 0}, d{-s, s, 0};
    std::vector<float> list;
    Append(list, top, a, b);
    Append(list, top, b, c);
    Append(list, top, c, d);
    Append(list, top, d, a);
    Append(list, bottom, b, a);
    Append(list, bottom, c, b);
    Append(list, bottom, d, c);
    Append(list, bottom, a, d);
    return list;
}

void DrawTriangleArray(const std::vector<float> &vertices) {
    if (vertices.empty())
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    // GL reads the vector's memory directly during the draw. No buffer may be bound to
    // GL_ARRAY_BUFFER, or the pointer would be taken as an offset into it.
    glVertexPointer(3, GL_FLOAT, 0, vertices.data());
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace

SphereMesh::SphereMesh(float radius) : m_radius(std::fabs(radius)) {}

// Returns 8 * 4^depth triangles and leaves copies of two intermediate levels in m_kept and
// m_blocks. A level that no pass reaches leaves its copy empty; only the block level can be 0, the
// octahedron itself.
std::vector<float> SphereMesh::Subdivide(int depth, int keptLevel, int blockLevel) {
    m_depth = depth;
    m_keptLevel = keptLevel;
    m_blockLevel = blockLevel;
    m_kept.clear();
    m_blocks.clear();
    std::vector<float> current = Octahedron(m_radius);
    if (blockLevel == 0)
        m_blocks = current;
    std::vector<float> next;
    for (int pass = 1; pass <= depth; ++pass) {
        next.clear();
        next.reserve(current.size() * 4);
        // Children of triangle i land at 4i ... 4i + 3: the blocks rely on it.
        for (size_t t = 0; t < current.size(); t += kFloatsPerTriangle) {
            const Point a{current[t], current[t + 1], current[t + 2]};
            const Point b{current[t + 3], current[t + 4], current[t + 5]};
            const Point c{current[t + 6], current[t + 7], current[t + 8]};
            const Point ab = Midpoint(a, b, m_radius), bc = Midpoint(b, c, m_radius),
                        ca = Midpoint(c, a, m_radius);
            // Three corner triangles and the middle one, each with the parent's winding, so the
            // faces stay counter-clockwise from outside.
            Append(next, a, ab, ca);
            Append(next, ab, b, bc);
            Append(next, ab, bc, ca);
            Append(next, ca, bc, c);
        }
        current.swap(next);
        if (pass == keptLevel)
            m_kept = current;
        if (pass == blockLevel)
            m_blocks = current;
    }
    return current;
}

void SphereMesh::Build(int depth, int keptLevel) {
    // Block level -1 matches no pass, so no block copy is made.
    m_fine = Subdivide(depth, keptLevel, -1);
    m_coarse.swap(m_kept);
    m_kept.clear();
    m_blocks.clear();
    m_final.clear();
    m_hidden.clear();
}

void SphereMesh::BuildBlocks(int depth, int keptLevel, int blockLevel) {
    // A level out of range falls back to the finest one, where each triangle is its own block.
    if (blockLevel < 0 || blockLevel > depth)
        blockLevel = depth;
    m_final = Subdivide(depth, keptLevel, blockLevel);
    // One flag per triangle of the block level, all visible at first. Depth 3 with block level 1
    // gives 512 triangles in 32 blocks of 16.
    m_hidden.assign(m_blocks.size() / kFloatsPerTriangle, 0);
}

void SphereMesh::DrawNear() const {
    DrawTriangleArray(m_fine);
}

void SphereMesh::DrawFar() const {
    DrawTriangleArray(m_coarse);
}

void SphereMesh::UpdateHorizonCulling() {
    // Scales the eye position by a millionth to match the planet radius in megametres.
    UpdateHorizonCulling(g_eyePosition()[1] / 1e6);
}

void SphereMesh::UpdateHorizonCulling(const kmt::Vector3D &eye) {
    if (m_hidden.empty())
        return;
    std::fill(m_hidden.begin(), m_hidden.end(), uint8_t(0));
    const kmt::Vector3D toCentre = -eye;
    const double eyeDistance = eye.Length();
    // At or inside the planet the silhouette has no cone: nothing is hidden.
    if (!(eyeDistance > kPlanetRadiusMegametres))
        return;
    // A is the half-angle of the cone from the eye that touches the planet. At twice the planet's
    // radius sinA is 0.5 and A is 30 degrees.
    const float sinA = float(kPlanetRadiusMegametres / eyeDistance);
    const float cosA = std::sqrt(1.0f - sinA * sinA);
    for (size_t k = 0; k < m_hidden.size(); ++k) {
        const float *t = &m_blocks[k * kFloatsPerTriangle];
        // The bound is built from the block's three corners at the block level, not from its finer
        // triangles.
        BoundingSphere bound;
        for (int v = 0; v < 3; ++v)
            bound.ExpandBy(kmt::Vector3D(t[3 * v], t[3 * v + 1], t[3 * v + 2]));
        const kmt::Vector3D toBlock = bound.center - eye;
        const double d = toBlock.Length();
        if (d <= 0.0)
            continue;
        const double cosTheta = toCentre.Dot(toBlock) / (eyeDistance * d);
        // The block's centre lies outside the cone, so its sphere cannot be wholly inside.
        if (cosTheta < cosA)
            continue;
        // Rounding can push cosTheta slightly above 1; the clamp keeps the root from becoming NaN.
        const double sinTheta = std::sqrt(std::max(0.0, 1.0 - cosTheta * cosTheta));
        // d * sin(A - theta) > radius: the sphere lies wholly inside the cone.
        if (d * (sinA * cosTheta - sinTheta * cosA) > bound.radius)
            m_hidden[k] = 1;
    }
}

void SphereMesh::DrawVisibleBlocks() const {
    if (m_final.empty())
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m_final.data());
    const GLsizei vertexCount = GLsizei(m_final.size() / 3);
    if (m_hidden.empty()) {
        glColor3f(1.0f, 1.0f, 1.0f);
        glDrawArrays(GL_TRIANGLES, 0, vertexCount);
    } else {
        // Subdivision keeps a block's descendants together, so block k starts at vertex k *
        // perBlock. With 512 triangles in 32 blocks, perBlock is 48.
        const GLsizei perBlock = vertexCount / GLsizei(m_hidden.size());
        for (size_t k = 0; k < m_hidden.size(); ++k) {
            if (!m_hidden[k])
                glDrawArrays(GL_TRIANGLES, GLint(k) * perBlock, perBlock);
        }
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

void SphereMesh::Clear() {
    // Swapping with an empty temporary frees the storage, which clear() would keep as capacity.
    std::vector<float>().swap(m_final);
    std::vector<float>().swap(m_kept);
    std::vector<float>().swap(m_blocks);
    std::vector<uint8_t>().swap(m_hidden);
    std::vector<float>().swap(m_fine);
    std::vector<float>().swap(m_coarse);
}
