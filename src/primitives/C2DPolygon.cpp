/*
 * Turns a closed ring into a filled, optionally textured area with an outline, and refuses checked
 * vertex edits that would make the ring cross itself. FillRenderBuffers has TriPoly work out the
 * ring's normal and triangle list; UpdateTexcoord reads both, so it belongs after that step, and
 * DrawShape draws the resulting buffers. m_fillReady ties the steps together: TriPoly sets it only
 * once it has triangles, and without it DrawShape draws just the outline. Each vertex has an entry
 * in both m_stored and m_givenWorld, which are changed together under the object's lock.
 */
#include "primitives/C2DPolygon.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/EarClipTriangulator.h"
#include "core/FrameValues.h"
#include "core/PolygonChecks.h"
#include "core/Quaternion.h"
#include "primitives/BufferZone.h"
#include "core/TriangulateWithHoles.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/WideLineStrip.h"
#include "scene/NodeVisitor.h"

using kmt::Vector2D;
using kmt::Vector3D;

namespace {

// A ring whose normal leans less than this from the vertical (cosine, about
// 72.5 degrees) is triangulated in the local ground plane.
constexpr double kFlatEnough = 0.3;
constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

// A zero vector comes back unchanged instead of being divided by zero, so a degenerate edge gives
// dot products of 0 rather than NaN.
Vector3D UnitOrZero(const Vector3D &v) {
    const double length = v.Length();
    return length > 0.0 ? v / length : v;
}

// Ear clipping, then the reversed ring (indices mapped back); false when
// both fail.
bool EarClip(const std::vector<Vector2D> &ring, std::vector<int> &triangles) {
    triangles.clear();
    if (EarClipTriangulator::Triangulate(ring, triangles) == 0)
        return true;
    std::vector<Vector2D> reversed(ring.rbegin(), ring.rend());
    triangles.clear();
    if (EarClipTriangulator::Triangulate(reversed, triangles) != 0) {
        triangles.clear();
        return false;
    }
    // Index k of the reversed ring is point last - k of the given one: with 5 points, index 1
    // becomes 3.
    const int last = int(ring.size()) - 1;
    for (int &k : triangles)
        k = last - k;
    return true;
}

// Lowest byte first, the order glColor4ubv reads as red, green, blue, alpha: 0x80FF4020 gives
// 0x20, 0x40, 0xFF, 0x80.
void ColourBytes(uint32_t colour, GLubyte (&bytes)[4]) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = GLubyte(colour >> (8 * i));
}

} // namespace

long C2DPolygon::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(C2DPolygon &node) {
    // The cast selects the base overload; without it the call would resolve to this same overload
    // and recurse.
    return apply(static_cast<CPolyline &>(node));
}

void C2DPolygon::AssignShape(const C2DPolygon &other) {
    CPolyline::AssignShape(other);
    m_ringCounterClockwise = other.m_ringCounterClockwise;
    m_polygonNormal = other.m_polygonNormal;
    // The triangles are not copied, so the fill stays undrawn until a rebuild makes them from the
    // new ring.
    m_fillReady = false;
}

C2DPolygon::C2DPolygon() {
    m_texCoords.SetType(CVertexBuffer::TEXCOORD, 2);
}

C2DPolygon::C2DPolygon(const std::vector<Vector3D> &ring, const unsigned long &lineColor,
                       double fillAlpha, const unsigned long &fillColor, HeightStyleCode style,
                       const wchar_t *description)
    : CPolyline(ring, lineColor, style, description) {
    m_texCoords.SetType(CVertexBuffer::TEXCOORD, 2);
    SetBgColor(static_cast<uint32_t>(fillColor));
    SetBgAlpha(fillAlpha);
}

bool C2DPolygon::IsSimplePolygon(const std::vector<Vector3D> &stored) {
    if (stored.empty())
        return false;
    // Longitudes run on from the first vertex's across 180 degrees: else
    // the ring would jump by the earth's circumference there and seem to
    // cross itself.
    const double first = stored[0].z;
    std::vector<Vector2D> ring;
    ring.reserve(stored.size());
    for (const Vector3D &v : stored) {
        // Whole turns are removed: with a first longitude of 3.1, a vertex at -3.1 lies -0.99
        // turns away, rounds to -1 and becomes 3.183, just past the first.
        const double longitude = v.z - std::round((v.z - first) / kTwoPi) * kTwoPi;
        // Longitude is not shrunk by the cosine of the latitude: stretching one axis evenly does
        // not change which edges cross.
        ring.emplace_back(longitude * kEarthRadius, v.y * kEarthRadius);
    }
    return ::IsSimplePolygon(ring);
}

bool C2DPolygon::AddVertexKeepingSimple(double x, double y, double z, uint32_t flags) {
    ScopedLock lock(*this);
    CPolyline::AddVertex(x, y, z, flags);
    // Within a batch neither the test nor the fill flag is touched; the call without kNoRebuild
    // that ends it tests the whole ring, and on a crossing takes back only its own vertex.
    if (flags & kNoRebuild)
        return true;
    m_fillReady = false;
    // Three vertices cannot cross, so the test starts with the fourth.
    if (m_stored.size() > 3 && !IsSimplePolygon(m_stored)) {
        m_stored.pop_back();
        m_givenWorld.pop_back();
        return false;
    }
    return true;
}

bool C2DPolygon::ModifyVertexKeepingSimple(size_t index, double x, double y, double z,
                                           uint32_t flags) {
    ScopedLock lock(*this);
    if (index >= m_stored.size())
        return false;
    // Both forms of the vertex are saved before the base class overwrites them, so that a refused
    // move can be undone in both lists.
    const Vector3D stored = m_stored[index], given = m_givenWorld[index];
    CPolyline::ModifyVertex(int(index), x, y, z, flags);
    if (flags & kNoRebuild)
        return true;
    m_fillReady = false;
    if (m_stored.size() >= 4 && !IsSimplePolygon(m_stored)) {
        m_stored[index] = stored;
        m_givenWorld[index] = given;
        return false;
    }
    return true;
}

bool C2DPolygon::DeleteVertexKeepingSimple(size_t index) {
    ScopedLock lock(*this);
    if (index >= m_stored.size())
        return false;
    if (m_stored.size() > 3) {
        // Tried on a copy, so a refused deletion leaves the ring, the fill and the base class's
        // state untouched.
        std::vector<Vector3D> without = m_stored;
        without.erase(without.begin() + long(index));
        if (!IsSimplePolygon(without))
            return false;
    }
    m_fillReady = false;
    return CPolyline::DeleteVertex(int(index));
}

void C2DPolygon::DeleteAllVertex() {
    ScopedLock lock(*this);
    m_stored.clear();
    m_givenWorld.clear();
    MarkEdited(0);
}

void C2DPolygon::FillRenderBuffers(bool clamped) {
    UpdateVertexBuffer(m_localRing, nullptr, 0);
    if (clamped)
        return;
    FillLineBuffers(true);
    // TriPoly returns at once while the flag is set, so it is cleared to force new triangles. If
    // it is still clear afterwards, the triangle upload is skipped.
    m_fillReady = false;
    TriPoly();
    if (m_fillReady)
        UpdateVertexBuffer(m_localRing, m_triangles.data(), int(m_triangles.size()));
}

std::vector<Vector2D> C2DPolygon::PlaneRing() const {
    std::vector<Vector2D> ring;
    ring.reserve(m_worldRing.size());
    // Needs the normal TriPoly has just stored. A ring sloping 60 degrees gives 0.5 and uses local
    // x and y; a vertical wall gives 0 and uses its own plane. Either way the points keep the
    // ring's order, since the triangle indices refer back to it.
    if (m_polygonNormal.Dot(UnitOrZero(m_position)) > kFlatEnough) {
        for (const Vector3D &p : m_localRing)
            ring.emplace_back(p.x, p.y);
        return ring;
    }
    // A steep ring in its own plane, else it would fold onto a line.
    const Vector3D a = UnitOrZero(m_worldRing[0] - m_worldRing[1]);
    const Vector3D b = UnitOrZero(m_polygonNormal ^ a);
    for (const Vector3D &w : m_worldRing)
        ring.emplace_back(a.Dot(w - m_position), b.Dot(w - m_position));
    return ring;
}

void C2DPolygon::TriPoly() {
    ScopedLock lock(*this);
    const size_t n = m_worldRing.size();
    if (m_fillReady || n < 3)
        return;
    // The first three points alone decide the normal. It is turned to point away from the earth's
    // centre, and when they lie on one line the local vertical stands in for it.
    const Vector3D e1 = UnitOrZero(m_worldRing[1] - m_worldRing[0]);
    const Vector3D e2 = UnitOrZero(m_worldRing[2] - m_worldRing[0]);
    Vector3D normal = e1 ^ e2;
    if (normal.Length() > 0.0) {
        normal = UnitOrZero(normal);
        if (normal.Dot(m_position) < 0.0)
            normal = -normal;
    } else {
        normal = UnitOrZero(m_position);
    }
    m_polygonNormal = normal;
    const std::vector<Vector2D> ring = PlaneRing();
    std::vector<int> triangles;
    // For 5 points the fan is 0 1 2, 0 2 3, 0 3 4.
    if (!EarClip(ring, triangles)) {
        // What the ear clipper refuses both ways is filled as a fan.
        for (int i = 1; i + 1 < int(n); ++i)
            triangles.insert(triangles.end(), {0, i, i + 1});
    }
    if (triangles.size() < 3)
        return;
    m_ringCounterClockwise = ::IsRingCounterClockwise(ring, 0, int(n) - 1);
    // Reversing the whole list turns every triangle over while keeping its three indices together:
    // 0 1 2, 0 2 3 becomes 3 2 0, 2 1 0.
    if (m_ringCounterClockwise)
        std::reverse(triangles.begin(), triangles.end());
    m_triangles = std::move(triangles);
    m_fillReady = true;
}

void C2DPolygon::UpdateTexcoord() {
    ScopedLock lock(*this);
    if (m_worldRing.size() <= 2)
        return;
    const Vector3D d = UnitOrZero(m_worldRing[0] - m_worldRing[1]);
    const Vector3D up = UnitOrZero(m_worldRing[1]);
    const Vector3D east = UnitOrZero(Vector3D(0.0, 0.0, 1.0) ^ up);
    // Rounding can push the dot product slightly past 1, where acos would give NaN.
    const double angle = std::acos(std::clamp(east.Dot(d), -1.0, 1.0)) * kRadiansToDegrees;
    // The angle runs counter-clockwise from east as seen from above: an edge pointing north gives
    // 90, one pointing south 270.
    m_overlayTexturePreRotation = (east ^ d).Dot(up) > 0.0 ? angle : 360.0 - angle;
    // The image's u axis is the first edge turned about the ring's normal by the texture angle,
    // given in degrees; v is perpendicular to it in the same plane.
    const Vector3D u = UnitOrZero(
        Quaternion::FromAngleAxis(m_textureRotateAngle / kRadiansToDegrees, m_polygonNormal)
            .Rotate(d));
    const Vector3D v = UnitOrZero(m_polygonNormal ^ u);
    std::vector<Vector2D> projected;
    projected.reserve(m_worldRing.size());
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    for (const Vector3D &w : m_worldRing) {
        const Vector2D p(u.Dot(w - m_position), v.Dot(w - m_position));
        projected.push_back(p);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    m_textureRange[0] = float(minX);
    m_textureRange[1] = float(maxX);
    m_textureRange[2] = float(minY);
    m_textureRange[3] = float(maxY);
    if (m_heightStyle != HeightClampToGround) {
        const double du = maxX - minX, dv = maxY - minY;
        std::vector<float> coords;
        coords.reserve(2 * m_triangles.size());
        // The fill is unindexed, so each triangle corner gets its own pair, in the order of
        // m_triangles. With a range of -5 to 15, a point at 0 gets 5 / 20 = 0.25; a range without
        // extent gives 0 instead of a division by zero.
        for (int k : m_triangles) {
            const Vector2D &p = projected[size_t(k)];
            coords.push_back(du > 0.0 ? float((p.x - minX) / du) : 0.0f);
            coords.push_back(dv > 0.0 ? float((p.y - minY) / dv) : 0.0f);
        }
        m_texCoords.LoadData(coords);
        m_texCoords.SetNeedUpload(true);
    }
    m_flags &= ~LocationFlags::kShapeBit;
    SetAppearanceDirty();
}

void C2DPolygon::GetTextureRepeats(double &u, double &v) const {
    ScopedLock lock(*this);
    u = v = 1.0;
    if (m_textureScaleX == 0.0 || m_textureScaleY == 0.0)
        return;
    // A range 20 wide with a scale of 5 repeats the image 4 times; with the other method the scale
    // is itself the number of repeats. A zero scale on either axis leaves one repeat on both.
    if (m_textureTilingMethod == TilingMetresPerTile) {
        u = (m_textureRange[1] - m_textureRange[0]) / m_textureScaleX;
        v = (m_textureRange[3] - m_textureRange[2]) / m_textureScaleY;
    } else {
        u = m_textureScaleX;
        v = m_textureScaleY;
    }
}

void C2DPolygon::OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) {
    // Held through the drawing too, so the offsets found here cannot be changed meanwhile by code
    // that takes this lock.
    platform::CriticalSectionGuard guard(m_overlayData.lock);
    if (m_overlayData.offsets.empty() || !CullOverlay(canvas))
        return;
    DrawOverlay(canvas, container, true, true);
}

void C2DPolygon::DrawShape() {
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    if (m_fillReady && m_vertexCount > 0) {
        // The fill is seen from both sides, whichever way its triangles wind.
        glDisable(GL_CULL_FACE);
        Buffers().vertices.Enable(0);
        const bool textured = m_texture.IsValid() && m_texture.GetState() == 5;
        GLubyte fill[4];
        ColourBytes(m_bgColor, fill);
        if (textured) {
            m_texture.Bind();
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_TEXTURE_2D);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glMatrixMode(GL_TEXTURE);
            // The matrix pushed here is popped after the draw under the same condition; the two
            // must stay paired or the texture stack drifts.
            glPushMatrix();
            glLoadIdentity();
            double u, v;
            GetTextureRepeats(u, v);
            glScaled(u, v, 1.0);
            glMatrixMode(GL_MODELVIEW);
            // GL_MODULATE multiplies image and colour, so white keeps the image's own colours
            // while the fill's alpha still applies.
            fill[0] = fill[1] = fill[2] = 255;
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        glColor4ubv(fill);
        if (m_bgAlpha > 0.0) {
            // A negative offset pulls a flat fill towards the viewer when terrain relief is shown;
            // otherwise a positive one pushes it back, so that an outline at the same depth is not
            // hidden by it.
            if (IsFlat() && CurrentFrame().terrainReliefShown.load()) {
                glEnable(GL_POLYGON_OFFSET_FILL);
                glPolygonOffset(-0.005f, -0.005f);
            } else if (m_fgAlpha > 0.0) {
                glEnable(GL_POLYGON_OFFSET_FILL);
                glPolygonOffset(1.0f, 1.0f);
            }
            if (textured)
                m_texCoords.Enable(0);
            glDrawArrays(GL_TRIANGLES, 0, m_vertexCount);
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
        if (textured) {
            m_texCoords.Disable();
            glMatrixMode(GL_TEXTURE);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
        }
        Buffers().vertices.Disable();
    }
    // Outside the fill's condition, so a ring that could not be triangulated still shows its
    // border.
    DrawOutline();
}

std::vector<Vector3D> C2DPolygon::ZoneRing(const std::vector<Vector3D> &points, double distance,
                                           int segments, double) const {
    // The buffer style is read at each call, and the height parameter goes unused because OfRing
    // takes none.
    return BufferZone::OfRing(points, distance, segments, BufferSettings::Current());
}
