/*
 * Changes the terrain's height inside a polygon, without a visible surface of its own. On the
 * render side UpdateRenderData rebuilds the ring, the bounds and the two-ring focus outline that
 * Draw shows, then marks the overlay dirty. BakeupOverlayData copies the altitude for the tile
 * side, where Cull and OnDrawOverlay work under the overlay data's lock instead of the object's.
 * Code here that needs both locks takes the object's first. OnDrawOverlay leaves a tile a pick
 * fill and a height item.
 */
#include "primitives/CTerrainModifier.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/MathConstants.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/RectPolygonClipper.h"
#include "scene/NodeVisitor.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/OverlayDrawItem.h"

using kmt::Vector2D;

namespace {

// Focus pass byte of IDrawable.
constexpr uint8_t kFocusPass = 5;
// A modifier changes a tile only where its radius spans this many pixels
// (its finer tiles carry the change elsewhere).
constexpr int kMinimumRadiusPixels = 5;
// Fills are clipped this many pixels, height rings this many grid units,
// beyond the tile.
constexpr double kPixelMargin = 4.0;
constexpr double kGridMargin = 4.0;
// Shifts tried for a circle near the 180 degree meridian.
constexpr double kTurnShifts[3] = {0.0, -kmt::math::kTwoPi, kmt::math::kTwoPi};

uint32_t HeightItemKind(ElevationBehaviorMode mode) {
    switch (mode) {
    case ElevationRaiseOnly:
        return OverlayDrawItem::kRaiseHeight;
    case ElevationLowerOnly:
        return OverlayDrawItem::kLowerHeight;
    default:
        return OverlayDrawItem::kSetHeight;
    }
}

} // namespace

long CTerrainModifier::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CTerrainModifier &node) {
    return apply(static_cast<C2DPolygon &>(node));
}

void CTerrainModifier::TraverseTerrain() {}

void CTerrainModifier::TraverseTerrainNode() {}

void CTerrainModifier::UpdateTerrainNode() {}

CTerrainModifier::CTerrainModifier() {
    SetModifierLook();
}

// The base gets an empty ring, so the modifier changes no tile until it has three vertices.
CTerrainModifier::CTerrainModifier(ISceneWindow *window, ElevationBehaviorMode mode, long flat,
                                   double feather, const wchar_t *description)
    : C2DPolygon({}, 0ul, 0.0, 0ul, HeightAbsolute, description), m_window(window),
      m_mode(mode), m_flat(flat != 0), m_feather(feather) {
    SetModifierLook();
}

void CTerrainModifier::SetModifierLook() {
    ScopedLock lock(*this);
    // Its colours are no appearance: line and fill stay off.
    CRenderable::SetFgColor(0);
    CRenderable::SetFgAlpha(0.0);
    CRenderable::SetBgColor(0);
    CRenderable::SetBgAlpha(0.0);
    m_dimension = kFlat;
}

void CTerrainModifier::SetElevationBehavior(ElevationBehaviorMode mode) {
    ScopedLock lock(*this);
    m_mode = mode;
    // The mode goes into the tiles' height item, not into the ring, so the render data stays
    // valid.
    m_flags |= LocationFlags::kOverlayDirty;
}

double CTerrainModifier::GetAltitude() const {
    ScopedLock lock(*this);
    // A pending change is built first, so a caller who has just moved a vertex gets the new
    // altitude. The rebuild writes members, hence the const_cast; the four bounds getters below do
    // the same.
    const_cast<CTerrainModifier *>(this)->RebuildIfDirty();
    return m_anchorAltitude;
}

double CTerrainModifier::GetMinLat() const {
    ScopedLock lock(*this);
    const_cast<CTerrainModifier *>(this)->RebuildIfDirty();
    return m_overlayCenterLatitude - m_overlayRadius;
}

double CTerrainModifier::GetMaxLat() const {
    ScopedLock lock(*this);
    const_cast<CTerrainModifier *>(this)->RebuildIfDirty();
    return m_overlayCenterLatitude + m_overlayRadius;
}

double CTerrainModifier::GetMinLon() const {
    ScopedLock lock(*this);
    const_cast<CTerrainModifier *>(this)->RebuildIfDirty();
    // The bounds are those of the circle round the ring, not of the ring itself, and they are not
    // wrapped: centre 3.14 and radius 0.01 give a maximum of 3.15, past pi.
    return m_overlayCenterLongitude - m_overlayRadius;
}

double CTerrainModifier::GetMaxLon() const {
    ScopedLock lock(*this);
    const_cast<CTerrainModifier *>(this)->RebuildIfDirty();
    return m_overlayCenterLongitude + m_overlayRadius;
}

bool CTerrainModifier::AddVertex(double x, double y, double z, uint32_t flags) {
    return AddVertexKeepingSimple(x, y, z, flags);
}

bool CTerrainModifier::ModifyVertex(int index, double x, double y, double z, uint32_t flags) {
    // Has to come before the cast, which would turn -1 into a huge index.
    if (index < 0)
        return false;
    return ModifyVertexKeepingSimple(size_t(index), x, y, z, flags);
}

bool CTerrainModifier::DeleteVertex(const int &index) {
    ScopedLock lock(*this);
    // Three vertices are the least that enclose an area, so a triangle refuses every deletion. The
    // lock spans the test and the deletion, so the count cannot change between them.
    if (index < 0 || size_t(index) >= m_stored.size() || m_stored.size() <= 3)
        return false;
    return DeleteVertexKeepingSimple(size_t(index));
}

bool CTerrainModifier::SetPosition(double x, double y, double z, double yaw, double pitch,
                                   double roll, uint32_t flags) {
    ScopedLock lock(*this);
    CPolyline::SetPosition(x, y, z, yaw, pitch, roll, flags);
    m_flags |= LocationFlags::kRenderDataDirty;
    return true;
}

void CTerrainModifier::SetVisibleMask(uint8_t mask) {
    {
        ScopedLock lock(*this);
        m_visibleMask = mask;
        // A hidden modifier is taken out below instead, so only a shown one asks to be registered
        // again.
        if (mask != 0)
            m_flags |= LocationFlags::kOverlayDirty;
    }
    // Outside the modifier's lock: the overlay managers take their own.
    if (mask == 0)
        RemoveFromAllOverlays();
}

long CTerrainModifier::SetTextureFileName(const std::wstring &path) {
    ScopedLock lock(*this);
    m_textureFileName = path;
    return 0;
}

// Render thread.

void CTerrainModifier::UpdateRenderData() {
    ScopedLock lock(*this);
    m_spline = false;
    if (m_stored.size() < 3) {
        // Nothing enclosed: the tiles drop what the modifier left there.
        {
            // The tile side reads the offsets under this lock, and OnDrawOverlay gives up when
            // there are fewer than 6.
            platform::CriticalSectionGuard guard(m_overlayData.lock);
            m_overlayData.offsets.clear();
        }
        m_focusVertices.clear();
        m_focusIndices.clear();
        m_lineIndexCount = 0;
    } else {
        UpdateOverlayVertex();
        const double rise = m_anchorAltitude - m_terrainAltitude;
        // Joins the radius and half the height between terrain and anchor as the two sides of a
        // right angle: 30 with a rise of 80 gives 50. It overwrites its own input, so running it
        // twice without a fresh radius would widen the result twice.
        m_bsRadius = SingleRoot(double(m_bsRadius) * m_bsRadius + rise * rise / 4.0);
        FillFocusOutline();
    }
    // The tiles take the new ring and heights: the cull pass registers the
    // modifier again.
    m_flags |= LocationFlags::kOverlayDirty;
    m_flags &= ~LocationFlags::kRenderDataDirty;
}

void CTerrainModifier::FillFocusOutline() {
    // The shorter length keeps the loop inside both lists.
    const size_t n = std::min(m_stored.size(), m_localRing.size());
    ISceneWindow *window = GroundWindow();
    const bool flat = m_flat.load();
    // The top ring's n vertices come first, then the bottom ring's n, three floats each.
    m_focusVertices.assign(6 * n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const kmt::Vector3D &local = m_localRing[i];
        const kmt::Vector3D &stored = m_stored[i];
        float *top = &m_focusVertices[3 * i];
        float *bottom = &m_focusVertices[3 * (n + i)];
        top[0] = bottom[0] = float(local.x);
        top[1] = bottom[1] = float(local.y);
        // The vertex's own local height includes the fall of the sphere;
        // the ground below it falls with it.
        const double drop = local.z - (stored.x - m_anchorAltitude);
        top[2] = flat ? 0.0f : float(local.z);
        // With local.z 4, a vertex altitude of 105 and an anchor at 100, drop is -1; ground at 90
        // then gives 90 - 100 - 1 = -11.
        bottom[2] = float(Ground(window, stored.z, stored.y, GroundHeightFinest) -
                          m_anchorAltitude + drop);
    }
    m_focusIndices.clear();
    // Two indices a line, n lines a ring, two rings. The modulo closes each ring: n = 3 gives 0-1,
    // 1-2, 2-0 and 3-4, 4-5, 5-3.
    m_focusIndices.reserve(4 * n);
    for (uint32_t ring = 0; ring < 2; ++ring)
        for (size_t i = 0; i < n; ++i)
            m_focusIndices.insert(m_focusIndices.end(), {uint32_t(ring * n + i),
                                                         uint32_t(ring * n + (i + 1) % n)});
    // Counts the indices of one ring only; Draw uses it both as the length of a ring and as the
    // offset of the second.
    m_lineIndexCount = int(2 * n);
}

void CTerrainModifier::BakeupOverlayData() {
    ScopedLock lock(*this);
    CPolyline::BakeupOverlayData();
    platform::CriticalSectionGuard guard(m_overlayData.lock);
    // OnDrawOverlay does not take the object's lock, so it gets its own copy, written under the
    // lock it does hold.
    m_overlayAltitude = m_anchorAltitude;
}

void CTerrainModifier::Draw() {
    ScopedLock lock(*this);
    // The list must hold twice m_lineIndexCount indices, because the second draw call reads the
    // bottom ring from its second half.
    if (m_pass != kFocusPass || m_lineIndexCount <= 0 ||
        m_focusIndices.size() < 2 * size_t(m_lineIndexCount))
        return;
    const GLsizei ring = GLsizei(m_lineIndexCount);
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    kmt::Matrix4D frame = m_rsMatrix;
    MultFrameAt(frame, m_position);
    glLineWidth(1.0f);
    // With a buffer bound, GL would take the pointers below as offsets into it, not as addresses
    // in memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m_focusVertices.data());
    glColor4ub(0, 255, 0, 255);
    glDrawElements(GL_LINES, ring, GL_UNSIGNED_INT, m_focusIndices.data());
    // The top ring was drawn in green; the bottom ring, on the ground, follows in red.
    glColor4ub(255, 0, 0, 255);
    glDrawElements(GL_LINES, ring, GL_UNSIGNED_INT, m_focusIndices.data() + ring);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

// Terrain side.

bool CTerrainModifier::Cull(GeoRect *rect) {
    if (!rect)
        return false;
    platform::CriticalSectionGuard guard(m_overlayData.lock);
    if (m_overlayData.appearance.visibleMask == 0)
        return false;
    const double radius = m_overlayData.radius;
    const double latitude = m_overlayData.centerLatitude;
    if (latitude - radius > rect->north || latitude + radius < rect->south)
        return false;
    for (double shift : kTurnShifts) {
        const double longitude = m_overlayData.centerLongitude + shift;
        // A circle at longitude 3.13 with radius 0.05 misses a tile from -3.14 to -3.10 as it
        // stands; shifted by -2 pi it spans about -3.203 to -3.103 and meets it.
        if (longitude - radius <= rect->east && longitude + radius >= rect->west)
            return true;
    }
    return false;
}

void CTerrainModifier::OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) {
    platform::CriticalSectionGuard guard(m_overlayData.lock);
    if (m_overlayData.offsets.size() < 6 || !CullOverlay(canvas))
        return;
    const double side = canvas.GetSide();
    const double tileSize = canvas.GetTileSize();
    const double radiusPixels =
        tileSize > 0.0 ? double(m_overlayData.radius) / tileSize * side : 0.0;
    // A radius of 0.001 on a tile of size 0.05 and 256 pixels gives 5.12 and passes; 4.9 is cut to
    // 4 and does not. A tile size of 0 counts as radius 0.
    if (std::trunc(radiusPixels) < kMinimumRadiusPixels)
        return;
    const std::string &owner = m_overlayData.appearance.ownerId;
    std::vector<Vector2D> pixels, grid;
    OverlayRingOn(canvas, pixels, &grid);

    OverlayDrawItem pick(OverlayDrawItem::kFill, owner);
    pick.firstColor = 0;
    pick.secondColor = kPickFillColor;
    pick.width = 0.0;
    RectPolygonClipper pixelClipper(-kPixelMargin, -kPixelMargin, side + 2 * kPixelMargin,
                                    side + 2 * kPixelMargin);
    pixelClipper.ClipPolygon(pixels, pick.points);
    // A ring that misses the tile's pixels leaves no height item either.
    if (pick.points.empty())
        return;
    container.AddItem(std::move(pick));

    const double gridSide = COverlayRender::kGridSide;
    OverlayDrawItem heights(HeightItemKind(m_mode.load()), owner);
    // In a height item the width field carries the altitude, not a line width.
    heights.width = m_overlayAltitude;
    RectPolygonClipper gridClipper(-kGridMargin, -kGridMargin, gridSide + 2 * kGridMargin,
                                   gridSide + 2 * kGridMargin);
    gridClipper.ClipPolygon(grid, heights.points);
    if (!heights.points.empty())
        container.AddItem(std::move(heights));
}
