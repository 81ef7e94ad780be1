/*
 * Fills a polygon as a water surface. Changes of spline or tiling set kShapeBit; Draw sees the bit
 * and has UpdateTexcoord rebuild the texture coordinates from the world ring and the triangle list
 * before it draws. When the frame has an active water effect, Draw lends it this polygon's colour
 * and the eye position for the one draw call. OcclusionQuery wraps Draw in a sample count and
 * records the surface with the highest count in the shared frame values.
 */
#include "primitives/CPolygonWater.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/CLockable.h"
#include "core/FrameValues.h"
#include "core/MathConstants.h"
#include "primitives/WideLineStrip.h"
#include "render/DynamicWater.h"
#include "render/Effect.h"
#include "scene/NodeVisitor.h"

using kmt::Vector3D;

namespace {

constexpr uint8_t kFocusPass = 5;
// Texture units per metre of the default layout.
constexpr double kUnitsPerMetre = 0.1;

Vector3D UnitOrZero(const Vector3D &v) {
    const double length = v.Length();
    return length > 0.0 ? v / length : v;
}

} // namespace

long CPolygonWater::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CPolygonWater &node) {
    return apply(static_cast<C2DPolygon &>(node));
}

CPolygonWater::CPolygonWater() {
    SetWaterDefaults();
}

CPolygonWater::CPolygonWater(const std::vector<Vector3D> &ring, HeightStyleCode style,
                             const wchar_t *description)
    : C2DPolygon({}, kLineColor, 1.0, kFillColor, style, description) {
    SetWaterDefaults();
    AppendWorldVertices(ring);
}

void CPolygonWater::SetWaterDefaults() {
    ScopedLock lock(*this);
    m_dimension = kFlat;
    // Keeps the line's alpha byte and replaces the three colour bytes, while the fill colour is
    // replaced whole.
    m_fgColor = (m_fgColor & 0xFF000000u) | kLineColor;
    m_bgColor = kFillColor;
    m_bgAlpha = 1.0;
    m_textureTilingMethod = TilingMetresPerTile;
    RetireWideBorder();
}

long CPolygonWater::SetTextureFileName(const std::wstring &path) {
    ScopedLock lock(*this);
    m_textureFileName = path;
    return 0;
}

void CPolygonWater::SetTextureTilingMethod(TilingMethodCode method) {
    ScopedLock lock(*this);
    m_textureTilingMethod = method;
    m_flags |= LocationFlags::kShapeBit;
}

void CPolygonWater::SetSpline(bool spline) {
    ScopedLock lock(*this);
    CPolyline::SetSpline(spline);
    m_flags |= LocationFlags::kShapeBit;
}

bool CPolygonWater::Cull(GeoRect *) {
    return false;
}

void CPolygonWater::UpdateTexcoord() {
    ScopedLock lock(*this);
    // Until the fill is ready the method returns with kShapeBit still set, so the next Draw tries
    // again.
    if (m_vertexCount <= 2 || !m_fillReady || m_worldRing.empty())
        return;
    const Vector3D centre = m_bsCenter;
    Vector3D c = centre;
    WorldToGeodetic(c);
    const double h0 = c.x;
    // Moves a point to the centre's height at its own longitude and latitude, so that slopes in
    // the ring don't lengthen the distances measured from the centre.
    const auto atCentreHeight = [h0](Vector3D w) {
        WorldToGeodetic(w);
        w.x = h0;
        GeodeticToWorld(w);
        return w;
    };
    const Vector3D dir = UnitOrZero(atCentreHeight(m_worldRing[0]) -
                                    atCentreHeight(m_worldRing[m_worldRing.size() > 1 ? 1 : 0]));
    double uMin = 1.0, uMax = 0.0, vMin = 1.0, vMax = 0.0;
    const double turn = m_textureRotateAngle * kmt::math::kDegToRad;
    std::vector<double> xs, ys;
    xs.reserve(m_worldRing.size());
    ys.reserve(m_worldRing.size());
    for (const Vector3D &w : m_worldRing) {
        const Vector3D d = atCentreHeight(w) - centre;
        const double dist = d.Length();
        const Vector3D n = UnitOrZero(d);
        // Rounding can push the dot product just past 1, where acos would give NaN. acos covers
        // half a turn; the sign of the cross product against the centre, which points up from the
        // Earth's middle, picks the side, so angles run clockwise seen from above.
        double angle = std::acos(std::clamp(n.Dot(dir), -1.0, 1.0));
        if (centre.Dot(n ^ dir) < 0.0)
            angle = kmt::math::kTwoPi - angle;
        angle -= turn;
        xs.push_back(std::cos(angle) * dist);
        ys.push_back(std::sin(angle) * dist);
        uMin = std::min(uMin, xs.back());
        uMax = std::max(uMax, xs.back());
        vMin = std::min(vMin, ys.back());
        vMax = std::max(vMax, ys.back());
    }
    const double du = uMax - uMin, dv = vMax - vMin;
    const double sx = m_textureScaleX != 0.0 ? m_textureScaleX : 1.0;
    const double sy = m_textureScaleY != 0.0 ? m_textureScaleY : 1.0;
    const bool perTile =
        m_textureTilingMethod != 0 && m_textureScaleX != 0.0 && m_textureScaleY != 0.0;
    std::vector<float> coords;
    coords.reserve(2 * m_triangles.size());
    // One pair per triangle corner, in the order of m_triangles, because glDrawArrays reads the
    // vertices unindexed. The indices must be positions in m_worldRing.
    for (int k : m_triangles) {
        // 40 m from the minimum is 4 units. With perTile and a scale of 2 that becomes 2;
        // otherwise, over an extent of 100, it becomes 4 * 2 / 100 = 0.08. A zero extent gives 0
        // instead of a division by zero.
        double u = kUnitsPerMetre * (xs[size_t(k)] - uMin);
        double v = kUnitsPerMetre * (ys[size_t(k)] - vMin);
        if (perTile) {
            u /= sx;
            v /= sy;
        } else {
            u = du > 0.0 ? u * sx / du : 0.0;
            v = dv > 0.0 ? v * sy / dv : 0.0;
        }
        coords.push_back(float(u));
        coords.push_back(float(v));
    }
    m_texCoords.LoadData(coords);
    m_texCoords.SetNeedUpload(true);
    m_flags &= ~LocationFlags::kShapeBit;
}

void CPolygonWater::Draw() {
    ScopedLock lock(*this);
    if (m_flags & LocationFlags::kShapeBit)
        UpdateTexcoord();
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    kmt::Matrix4D frame = m_rsMatrix;
    MultFrameAt(frame, m_position);
    if (m_pass == kFocusPass) {
        DrawBBox();
    } else if (m_fillReady && m_vertexCount > 0) {
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        DynamicWater *water = CurrentFrame().activeWater;
        if (water) {
            // Red is in the low byte: the default 0xFF261A04 gives red 4, green 26, blue 38 and
            // alpha 255, each divided by 255.
            const uint32_t c = m_bgColor;
            water->SetWaterColor(float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                 float((c >> 16) & 0xFF) / 255.0f, float(c >> 24) / 255.0f);
            const Vector3D eye = EyeInLocalFrame();
            water->SetEye(float(eye.x), float(eye.y), float(eye.z));
        }
        m_texCoords.Enable(0);
        Buffers().vertices.Enable(0);
        glDrawArrays(GL_TRIANGLES, 0, m_vertexCount);
        Buffers().vertices.Disable();
        m_texCoords.Disable();
        // The effect belongs to the frame, so this colour must not carry over to the next surface
        // drawn with it.
        if (water)
            water->SetDefaultWaterColor();
    }
    glPopMatrix();
    glPopAttrib();
}

Vector3D CPolygonWater::EyeInLocalFrame() const {
    // The frame's axes are orthonormal: its inverse rotation is its transpose.
    const Vector3D d = g_eyePosition()[1] - m_position;
    const double *m = m_rsMatrix.m;
    return {m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
            m[8] * d.x + m[9] * d.y + m[10] * d.z};
}

uint32_t CPolygonWater::OcclusionQuery() {
    FrameContext &frame = CurrentFrame();
    ScopedLock lock(*this);
    // Without a query object or the GL entry points, the last known count is returned.
    if (frame.occlusionQuery == 0 || !glBeginQuery || !glEndQuery || !glGetQueryObjectuiv)
        return m_occlusionResult;
    // Counted as the surface is drawn, whatever pass last drew it.
    const uint8_t pass = m_pass;
    // Pass 0 keeps Draw out of its focus branch, which would count the bounding box instead.
    m_pass = 0;
    glBeginQuery(GL_SAMPLES_PASSED, frame.occlusionQuery);
    Draw();
    glEndQuery(GL_SAMPLES_PASSED);
    m_pass = pass;
    GLuint samples = 0;
    glGetQueryObjectuiv(frame.occlusionQuery, GL_QUERY_RESULT, &samples);
    m_occlusionResult = samples;
    // On equal counts the surface recorded first stays.
    if (samples > frame.waterSamples) {
        frame.waterSamples = samples;
        frame.waterLevel = float(m_position.Length() - kEarthRadius);
    }
    // Water is queried again at once: it never waits behind other occluders.
    m_occlusionTime = 0;
    return samples;
}
