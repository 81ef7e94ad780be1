/*
 * Turns lists of world points, colours and normals into a drawable in one of two ways.
 * UpdateRenderData() derives the position, a local frame and vertex buffers for Draw(), and for an
 * array on the ground also geographic points and a circle around them. RefreshOverlayCopy() puts
 * what the terrain loader needs into a separate copy with its own lock, which Cull() and
 * OnDrawOverlay() read without the object's lock. Where both locks are needed, the object's is
 * taken first; the reverse order could deadlock.
 */
#include "primitives/CDrawArray.h"

#include <GL/glew.h>

#include <algorithm>

#include "core/BoundingSphere.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/CRenderablePrimitive.h"
#include "scene/NodeVisitor.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/OverlayDrawItem.h"
#include "terrain/TilePyramid.h"

using kmt::Vector2D;
using kmt::Vector3D;

namespace {

// In this pass Draw() shows the yellow bounding box instead of the geometry, even for an array on
// the ground.
constexpr uint8_t kFocusPass = 5;

bool IsDrawnStyle(int style) {
    return style >= CDrawArray::kPoints && style <= CDrawArray::kTriangleFan;
}

// The table follows the order of the Style values and is indexed unchecked, so call this only when
// IsDrawnStyle() holds.
GLenum ModeOf(int style) {
    static constexpr GLenum kModes[] = {GL_POINTS,    GL_LINES,          GL_LINE_LOOP,
                                        GL_LINE_STRIP, GL_TRIANGLES,     GL_TRIANGLE_STRIP,
                                        GL_TRIANGLE_FAN};
    return kModes[style];
}

// A vector of almost no length has no usable direction, and dividing by its length would give huge
// or undefined values, so the fallback is returned.
Vector3D Unit(const Vector3D &v, const Vector3D &fallback) {
    const double length = v.Length();
    return length > 1e-12 ? v / length : fallback;
}

// Matrices keep their axes in single precision, as they reach OpenGL so.
double Rounded(double value) {
    return double(float(value));
}

} // namespace

long CDrawArray::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CDrawArray &node) {
    return apply(static_cast<CRenderable &>(node));
}

CDrawArray::CDrawArray() {
    m_bgColor = kDefaultFillColor;
    m_bgAlpha = 1.0;
    m_flags |= LocationFlags::kRenderDataDirty | LocationFlags::kBoundingSphereDirty;
}

CDrawArray::CDrawArray(const std::vector<Vector3D> &points, const std::vector<unsigned int> &colors,
                       const std::vector<Vector3D> &normals, int style,
                       const wchar_t *description)
    : CRenderable(description), m_points(points), m_colors(colors),
      m_style(IsDrawnStyle(style) ? style : kTriangles) {
    m_bgColor = kDefaultFillColor;
    m_bgAlpha = 1.0;
    // Normals are flattened to three floats each, the layout the normal buffer is loaded with, so
    // m_normals.size() is three times their number.
    m_normals.reserve(normals.size() * 3);
    for (const Vector3D &n : normals) {
        m_normals.push_back(float(n.x));
        m_normals.push_back(float(n.y));
        m_normals.push_back(float(n.z));
    }
    m_flags |= LocationFlags::kRenderDataDirty | LocationFlags::kBoundingSphereDirty;
}

CDrawArray::~CDrawArray() = default;

// The style goes into both the object and the loader's copy, because it chooses how existing
// points are joined and needs no rebuild of the buffers.
void CDrawArray::SetStyle(int style) {
    ScopedLock lock(*this);
    m_style = style;
    platform::CriticalSectionGuard guard(m_overlay.lock);
    m_overlay.style = style;
}

void CDrawArray::SetHeightStyle(HeightStyleCode style) {
    ScopedLock lock(*this);
    CRenderable::SetHeightStyle(style);
    m_flags |= LocationFlags::kRenderDataDirty | LocationFlags::kOverlayDirty;
}

void CDrawArray::SetFgColor(uint32_t color) {
    ScopedLock lock(*this);
    CRenderable::SetFgColor(color);
    // The vertex buffers do not hold the line colour, so only the overlay is marked. The loader's
    // copy gets the new colour when RefreshOverlayCopy() runs.
    m_flags |= LocationFlags::kOverlayDirty;
}

void CDrawArray::SetFgAlpha(double alpha) {
    ScopedLock lock(*this);
    CRenderable::SetFgAlpha(alpha);
    m_flags |= LocationFlags::kOverlayDirty;
}

// The lists may grow by different amounts. Colours and normals are matched to points by index over
// the whole list, so an earlier shortfall shifts what is appended here onto earlier points.
void CDrawArray::AppendArrays(const std::vector<Vector3D> &points,
                              const std::vector<unsigned int> &colors,
                              const std::vector<float> &normals) {
    ScopedLock lock(*this);
    m_points.insert(m_points.end(), points.begin(), points.end());
    m_colors.insert(m_colors.end(), colors.begin(), colors.end());
    m_normals.insert(m_normals.end(), normals.begin(), normals.end());
    m_flags |= LocationFlags::kRenderDataDirty | LocationFlags::kBoundingSphereDirty;
}

void CDrawArray::Release() {
    {
        ScopedLock lock(*this);
        m_points.clear();
    }
    // Outside the object's lock: the overlay manager takes its own.
    m_overlayWindows.LeaveAll(*this);
}

void CDrawArray::AddToOverlay(ISceneWindow &window, uint32_t look) {
    m_overlayWindows.Add(window, *this, look);
}

void CDrawArray::RemoveFromOverlay(ISceneWindow &window) {
    m_overlayWindows.Remove(window, *this);
}

void CDrawArray::UpdateFastBS() {
    ScopedLock lock(*this);
    BoundingSphere sphere;
    for (const Vector3D &p : m_points)
        sphere.ExpandBy(p);
    m_bsCenter = sphere.center;
    m_bsRadius = sphere.radius;
    // The position is derived from the points, so one set from elsewhere lasts only until the next
    // call.
    m_position = sphere.center;
    m_flags &= ~LocationFlags::kBoundingSphereDirty;
}

// UpdateFastBS() and RefreshOverlayCopy() take the object's lock again while it is held here, so
// that lock must be re-entrant. The counts are set first because FillBuffersFromLists() pads by
// them.
void CDrawArray::UpdateRenderData() {
    ScopedLock lock(*this);
    m_vertexCount = int32_t(m_points.size());
    m_colorCount = int32_t(m_colors.size());
    m_normalCount = int32_t(m_normals.size() / 3);
    UpdateFastBS();
    m_position = m_bsCenter;
    m_renderPosition = m_position;

    // East, north and up at the position; above a pole east is that of
    // longitude 0.
    const Vector3D up = Unit(m_position, Vector3D(0.0, 0.0, 1.0));
    // At up = (1, 0, 0), on the equator, the cross product gives east = (0, 1, 0) and then north =
    // (0, 0, 1).
    const Vector3D east = Unit(Vector3D(0.0, 0.0, 1.0) ^ up, Vector3D(0.0, 1.0, 0.0));
    const Vector3D north = up ^ east;
    const Vector3D axes[3] = {east, north, up};
    for (int column = 0; column < 3; ++column) {
        m_localFrame.m[column * 4 + 0] = Rounded(axes[column].x);
        m_localFrame.m[column * 4 + 1] = Rounded(axes[column].y);
        m_localFrame.m[column * 4 + 2] = Rounded(axes[column].z);
    }

    const bool clamped = m_heightStyle == HeightClampToGround;
    std::vector<float> local;
    local.reserve(3 * m_points.size());
    m_geographicPoints.clear();
    m_boundingBox.MakeInvalid();
    BoundingSphere circle;
    for (const Vector3D &p : m_points) {
        // The offset is taken in double precision before narrowing to float. Near 6,400,000
        // neighbouring floats are 0.5 apart, so world coordinates stored directly would make the
        // shape jump to that grid.
        const Vector3D d = p - m_position;
        const Vector3D l(east.Dot(d), north.Dot(d), up.Dot(d));
        m_boundingBox.Combine(l);
        local.push_back(float(l.x));
        local.push_back(float(l.y));
        local.push_back(float(l.z));
        if (clamped) {
            Vector3D g = p;
            CRenderablePrimitive::WorldToGeodetic(g);
            m_geographicPoints.push_back(g);
            // The height is replaced by 0 so that the circle spans latitude and longitude only;
            // otherwise a high point would widen it.
            circle.ExpandBy(Vector3D(0.0, g.y, g.z));
        }
    }
    m_vertexBuffer.LoadData(local);
    if (clamped && !circle.IsEmpty()) {
        m_overlayCenterLongitude = circle.center.z;
        m_overlayCenterLatitude = circle.center.y;
        m_overlayRadius = circle.radius;
    } else {
        m_overlayCenterLongitude = m_overlayCenterLatitude = 0.0;
        m_overlayRadius = 0.0f;
    }
    FillBuffersFromLists();
    m_flags &= ~LocationFlags::kRenderDataDirty;
    // This has to follow the loop and the circle above, since it copies the geographic points,
    // centre and radius they produce.
    RefreshOverlayCopy();
    // On the ground the tiles must draw the new points: the cull pass
    // registers the array again.
    if (clamped)
        m_flags |= LocationFlags::kOverlayDirty;
}

// Draw() reads one entry per vertex from each enabled buffer, so a short list would be read past
// its end. With 5 points, 2 normals gain three of (0, 0, 1), and 2 colours become 5 by repeating
// the second. An empty list stays empty, and Draw() then leaves that buffer off. Surplus entries
// are kept but not drawn.
void CDrawArray::FillBuffersFromLists() {
    std::vector<float> normals(m_normals);
    if (m_normalCount > 0)
        for (int32_t i = m_normalCount; i < m_vertexCount; ++i)
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
    std::vector<uint32_t> colors(m_colors.begin(), m_colors.end());
    if (m_colorCount > 0 && m_colorCount < m_vertexCount)
        colors.resize(size_t(m_vertexCount), colors.back());
    m_normalBuffer.LoadData(normals);
    m_colorBuffer.LoadData(colors);
    m_vertexBuffer.SetNeedUpload(true);
    m_normalBuffer.SetNeedUpload(true);
    m_colorBuffer.SetNeedUpload(true);
}

void CDrawArray::RefreshOverlayCopy() {
    ScopedLock lock(*this);
    platform::CriticalSectionGuard guard(m_overlay.lock);
    m_overlay.clamped = m_heightStyle == HeightClampToGround;
    m_overlay.style = m_style;
    m_overlay.lineColor = m_fgColor;
    m_overlay.ownerId = GetID();
    m_overlay.minVisibilityDistance = m_minVisibilityDistance;
    m_overlay.maxVisibilityDistance = m_maxVisibilityDistance;
    m_overlay.centerLongitude = m_overlayCenterLongitude;
    m_overlay.centerLatitude = m_overlayCenterLatitude;
    m_overlay.radius = m_overlayRadius;
    m_overlay.points.clear();
    m_overlay.points.reserve(m_geographicPoints.size());
    // The geographic points are (height, latitude, longitude); the copy drops the height and puts
    // longitude first.
    for (const Vector3D &g : m_geographicPoints)
        m_overlay.points.emplace_back(g.z, g.y);
}

void CDrawArray::Draw() {
    ScopedLock lock(*this);
    const bool focusPass = m_pass == kFocusPass;
    // Leaving before the pushes below keeps the attribute and matrix stacks balanced; a return
    // added further down would have to pop both.
    if (m_heightStyle == HeightClampToGround && !focusPass)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // A copy is handed over, so m_localFrame stays as it was built.
    kmt::Matrix4D frame = m_localFrame;
    CRenderablePrimitive::MultFrameAt(frame, m_position);
    if (focusPass) {
        glDisable(GL_BLEND);
        // The box is drawn 2% larger sideways and 10% larger along the up axis, scaled about the
        // array's position.
        glScaled(1.02, 1.02, 1.1);
        m_boundingBox.Draw(1.0f, 1.0f, 0.0f, 1.0f, false);
    } else if (IsDrawnStyle(m_style) && m_vertexCount > 0) {
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        const bool colors = m_colorCount > 0;
        const bool normals = m_normalCount > 0;
        if (colors) {
            m_colorBuffer.Enable(0);
        } else {
            const uint32_t c = m_bgColor;
            // Red is in the lowest byte and alpha in the highest: 0xFF646464 gives 100, 100, 100
            // and alpha 255.
            glColor4ub(GLubyte(c), GLubyte(c >> 8), GLubyte(c >> 16), GLubyte(c >> 24));
        }
        // Lighting depends on normals being present; without them the colours are drawn unlit.
        if (normals) {
            glEnable(GL_LIGHTING);
            glEnable(GL_LIGHT0);
            m_normalBuffer.Enable(0);
        } else {
            glDisable(GL_LIGHTING);
        }
        m_vertexBuffer.Enable(0);
        glDrawArrays(ModeOf(m_style), 0, m_vertexCount);
        m_vertexBuffer.Disable();
        if (normals)
            m_normalBuffer.Disable();
        if (colors)
            m_colorBuffer.Disable();
    }
    glPopMatrix();
    glPopAttrib();
}

bool CDrawArray::Cull(GeoRect *rect) {
    if (!rect)
        return false;
    platform::CriticalSectionGuard guard(m_overlay.lock);
    if (!m_overlay.clamped)
        return false;
    const double lon = m_overlay.centerLongitude, lat = m_overlay.centerLatitude;
    const double r = m_overlay.radius;
    // The strict comparisons keep a tile that is only touched: a circle at longitude 10 with
    // radius 2 still counts for a tile whose west edge is 12. A clamped array without points has a
    // zero circle and can pass here, but OnDrawOverlay() stops at its empty list.
    return !(lon - r > rect->east || lon + r < rect->west || lat - r > rect->north ||
             lat + r < rect->south);
}

void CDrawArray::OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) {
    platform::CriticalSectionGuard guard(m_overlay.lock);
    // A reference is enough because the guard is held to the end of the function, so neither
    // points nor look can change while strokes are made.
    const OverlayCopy &copy = m_overlay;
    if (!copy.clamped || copy.points.empty() ||
        !canvas.IntersectsCircle(copy.centerLongitude, copy.centerLatitude, copy.radius))
        return;
    if (!OverlayLevelInRange(canvas.GetTileLevel(), copy.maxVisibilityDistance,
                             copy.minVisibilityDistance))
        return;
    // Makes one stroke from count points starting at first. When closed, one more step wraps to
    // the start through k % count: 3 points give 0, 1, 2, 0.
    const auto item = [&](size_t first, size_t count, bool closed) {
        OverlayDrawItem stroke(OverlayDrawItem::kStroke, copy.ownerId);
        stroke.firstColor = copy.lineColor;
        stroke.secondColor = 0;
        stroke.width = 0.0;
        stroke.points.reserve(count + (closed ? 1 : 0));
        for (size_t k = 0; k < count + (closed ? 1 : 0); ++k) {
            const Vector2D &g = copy.points[first + k % count];
            Vector2D p;
            canvas.WorldToPixel(g.x, g.y, p.x, p.y);
            stroke.points.push_back(p);
        }
        container.AddItem(std::move(stroke));
    };
    const size_t n = copy.points.size();
    switch (copy.style) {
    // Points are taken in separate pairs, as OpenGL does for lines, and an odd last one is
    // dropped: 5 points give strokes 0-1 and 2-3.
    case kLines:
        for (size_t i = 0; i + 1 < n; i += 2)
            item(i, 2, false);
        break;
    case kLineLoop:
        item(0, n, true);
        break;
    case kLineStrip:
        item(0, n, false);
        break;
    // Point and triangle styles leave nothing in the tiles, so on the ground such an array shows
    // only its box in the focus pass.
    default:
        break;
    }
}
