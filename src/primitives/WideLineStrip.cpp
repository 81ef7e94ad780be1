/*
 * Turns a border line into one triangle strip and draws it, either plain or with a dash texture.
 * BuildWideLineStrip computes corners and texture coordinates on the CPU, and DrawStyledBorder
 * later draws m_vertexCount vertices from the two buffers. The style texture is made lazily,
 * during a patterned draw that finds the style flagged as changed, so the GL context must be
 * current for drawing and for deleting the texture.
 */
#include "primitives/WideLineStrip.h"

#include <GL/glew.h>

#include <GL/glu.h>
#include <cmath>

namespace {

constexpr uint32_t kSolidStyle = 0xFFFF;
// Along-coordinate per metre of line, per metre of width: one repetition of
// the 16-texel style covers 25 line widths.
constexpr float kAlongPerWidth = 0.04f;

// A zero vector comes back unchanged, which avoids a division by zero for repeated points and for
// vertical segments, whose sideways direction vanishes; their quads collapse to no width.
kmt::Vector3D NormalisedIfLong(const kmt::Vector3D &v) {
    const double length = v.Length();
    return length > 0.0 ? v / length : v;
}

void AppendPoint(std::vector<float> &floats, const kmt::Vector3D &p) {
    floats.push_back(float(p.x));
    floats.push_back(float(p.y));
    floats.push_back(float(p.z));
}

} // namespace

WideLineStrip::WideLineStrip()
    : m_vertices(CVertexBuffer::VERTEX), m_texCoords(CVertexBuffer::TEXCOORD) {
    m_vertices.SetType(CVertexBuffer::VERTEX);
    m_texCoords.SetType(CVertexBuffer::TEXCOORD, 2);
}

void WideLineStrip::Clear() {
    m_vertexCount = 0;
    std::vector<float> empty;
    m_vertices.LoadData(empty);
    empty.clear();
    m_texCoords.LoadData(empty);
}

void WideLineStrip::BuildWideLineStrip(int n, const std::vector<kmt::Vector3D> &points,
                                       double width, bool closed) {
    const double w = std::fabs(width);
    const int count = int(points.size());
    // Written as a negated comparison so that a NaN width is refused too. An open line reads point
    // n, hence n must stay below count.
    if (!(w >= kMinimumWidth) || n <= 0 || n > count || (!closed && n >= count))
        return;
    auto next = [&](int l) { return closed ? (l + 1) % n : l + 1; };

    std::vector<kmt::Vector3D> corners;
    corners.reserve(size_t(4 * n));
    const kmt::Vector3D up(0.0, 0.0, 1.0);
    for (int l = 0; l < n; ++l) {
        const kmt::Vector3D &a = points[size_t(l)], &b = points[size_t(next(l))];
        const kmt::Vector3D d = NormalisedIfLong(b - a);
        const kmt::Vector3D s = NormalisedIfLong(d ^ up) * (w / 2);
        // Alternating sides is the order a triangle strip needs, and the triangles between one
        // segment's end pair and the next one's start pair fill the corner. A segment from (0, 0)
        // to (10, 0) of width 2 gives (0, -1), (0, 1), (10, -1), (10, 1).
        corners.insert(corners.end(), {a + s, a - s, b + s, b - s});
    }

    std::vector<float> vertices, texCoords;
    m_vertices.LoadData(vertices);
    m_texCoords.LoadData(texCoords);
    float t = 0.0f;
    for (int v = 0; v < n; ++v) {
        // The pattern scales with the width: 100 m of a 2 m wide line advances by 100 * 0.04 / 2 =
        // 4 / 2 = 2 repetitions. Carrying t from segment to segment keeps the dashes running on
        // around corners.
        const float advance = float((points[size_t(next(v))] - points[size_t(v)]).Length()) *
                              kAlongPerWidth / float(w);
        const float t2 = t + advance;
        for (int k = 0; k < 4; ++k)
            AppendPoint(vertices, corners[size_t(4 * v + k)]);
        texCoords.insert(texCoords.end(), {0.0f, t, 1.0f, t, 0.0f, t2, 1.0f, t2});
        t = t2;
    }
    // Repeating the first pair joins the last quad to the first, so a ring of 4 segments has 18
    // vertices. Both pairs at the joint share the same t, so the pattern does not advance across
    // it.
    if (closed) {
        AppendPoint(vertices, corners[0]);
        AppendPoint(vertices, corners[1]);
        texCoords.insert(texCoords.end(), {0.0f, t, 1.0f, t});
    }
    // The count is added to, not replaced, so a rebuild from scratch has to start with Clear.
    m_vertexCount += closed ? 4 * n + 2 : 4 * n;
    m_vertices.LoadData(vertices);
    m_texCoords.LoadData(texCoords);
    m_vertices.SetNeedUpload(true);
    m_texCoords.SetNeedUpload(true);
    m_geometryChanged = 0;
}

std::array<uint8_t, 64> WideLineStrip::StyleTexels(uint32_t style, uint8_t alpha) {
    std::array<uint8_t, 64> texels;
    for (int i = 0; i < 16; ++i) {
        // White leaves the line colour's red, green and blue as they are under GL_MODULATE; only
        // alpha carries the dashes. Style 0x0003 makes texels 0 and 1 visible and the other 14
        // transparent.
        texels[size_t(4 * i)] = texels[size_t(4 * i + 1)] = texels[size_t(4 * i + 2)] = 255;
        texels[size_t(4 * i + 3)] = (style >> i) & 1 ? alpha : 0;
    }
    return texels;
}

void WideLineStrip::UpdateStyleTexture(uint8_t alpha, uint32_t style) {
    const std::array<uint8_t, 64> texels = StyleTexels(style, alpha);
    if (m_styleTexture) {
        glBindTexture(GL_TEXTURE_2D, m_styleTexture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 16, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    } else {
        GLuint name = 0;
        glGenTextures(1, &name);
        m_styleTexture = name;
        glBindTexture(GL_TEXTURE_2D, name);
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, 1, 16, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    m_styleChanged = 0;
}

void WideLineStrip::DrawStyledBorder(const uint8_t colour[4], const uint32_t &style) {
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    m_vertices.Enable(0);
    const bool patterned = style != kSolidStyle;
    bool textured = false;
    if (!patterned) {
        glDisable(GL_TEXTURE_2D);
    } else {
        // A solid line never gets here, so a change flagged while the line is solid stays pending
        // until the next patterned draw.
        if (m_styleChanged)
            UpdateStyleTexture(colour[3], style);
        if (m_styleTexture) {
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, m_styleTexture);
            glMatrixMode(GL_TEXTURE);
            // The computed coordinates must reach the texture unscaled, so the caller's texture
            // matrix is saved here and restored after the draw.
            glPushMatrix();
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            m_texCoords.Enable(0);
            textured = true;
        }
    }
    // The negative offset pulls the ribbon slightly towards the viewer, so that it does not
    // flicker against a surface in the same plane.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-0.01f, -0.01f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, m_vertexCount);
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (textured) {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        m_texCoords.Disable();
    }
    m_vertices.Disable();
    glEnable(GL_CULL_FACE);
}

// Zeroing the name makes a second call harmless. The style flag is not raised here, so
// SetStyleChanged has to come before the patterned draw that should build a new texture.
void WideLineStrip::DeleteStyleTexture() {
    if (m_styleTexture) {
        GLuint name = m_styleTexture;
        glDeleteTextures(1, &name);
        m_styleTexture = 0;
    }
}
