#include "primitives/CTerrainHole.h"

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/EarClipTriangulator.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/RectPolygonClipper.h"
#include "scene/NodeVisitor.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/OverlayDrawItem.h"

using kmt::Vector2D;

namespace {

// The deepest tile level: a pick outline is (20 - level) * 4 metres wide.
constexpr int kLevelCount = 20;
constexpr double kPickOutlineMetresPerLevel = 4.0;
// Back lines at or below this alpha are not drawn.
constexpr double kMinimumBackAlpha = 0.01;
// The main line narrows to this share of the back line's width over it.
constexpr double kOverBackLine = 0.8;
// A hole is cut only where its radius spans more pixels than this.
constexpr int kMinimumHoleRadius = 4;
// Hole rings are clipped this many pixels beyond the tile.
constexpr double kHoleMargin = 4.0;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kGrey = 0x646464;

} // namespace

long CTerrainHole::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CTerrainHole &node) {
    return apply(static_cast<C2DPolygon &>(node));
}

CTerrainHole::CTerrainHole() {
    SetHoleLook();
}

void CTerrainHole::DrawVolume() {}

CTerrainHole::CTerrainHole(const std::vector<kmt::Vector3D> &ring, const wchar_t *description)
    : C2DPolygon(ring, kGreen, 0.0, kGrey, HeightClampToGround, description) {
    SetHoleLook();
}

void CTerrainHole::SetHoleLook() {
    ScopedLock lock(*this);
    // The line keeps its green colour but is off until the host gives it an
    // alpha; the fill is never drawn.
    CRenderable::SetFgColor(kGreen);
    CRenderable::SetFgAlpha(0.0);
    CRenderable::SetBgColor(kGrey);
    CRenderable::SetBgAlpha(0.0);
    CRenderablePrimitive::SetHeightStyle(HeightClampToGround);
    m_dimension = kFlat;
}

bool CTerrainHole::ContainsLonLat(double longitude, double latitude) {
    std::vector<kmt::Vector2D> ring = GetVerticesGP();
    if (ring.size() < 3)
        return false;
    if (ring.front().x != ring.back().x || ring.front().y != ring.back().y)
        ring.push_back(ring.front());
    return PointInPolygon(kmt::Vector2D(longitude, latitude), ring);
}

void CTerrainHole::SetVisibleMask(uint8_t mask) {
    {
        ScopedLock lock(*this);
        m_visibleMask = mask;
        if (mask != 0)
            m_flags |= LocationFlags::kOverlayDirty;
    }
    // Outside the hole's lock: the overlay managers take their own.
    if (mask == 0)
        RemoveFromAllOverlays();
}

void CTerrainHole::UpdateRenderData() {
    ScopedLock lock(*this);
    if (m_stored.size() >= 3) {
        C2DPolygon::UpdateRenderData();
        return;
    }
    // Too few vertices to enclose anything: the tiles drop what the hole
    // left there before.
    {
        platform::CriticalSectionGuard guard(m_overlayData.lock);
        m_overlayData.offsets.clear();
    }
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kOverlayDirty;
}

void CTerrainHole::OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) {
    platform::CriticalSectionGuard guard(m_overlayData.lock);
    if (m_overlayData.offsets.size() < 6 || !CullOverlay(canvas))
        return;
    const OverlayAppearance &look = m_overlayData.appearance;
    container.SetDrawOrder(TruncatedDrawOrder(look.drawOrder));
    std::vector<Vector2D> ring;
    OverlayRingOn(canvas, ring, nullptr);
    const double side = canvas.GetSide();
    const double tileSize = canvas.GetTileSize();

    OverlayDrawItem outline(OverlayDrawItem::kStroke, look.ownerId);
    outline.firstColor = look.lineColor;
    outline.secondColor = 0;
    outline.width = 2.0 * std::fabs(look.lineWidth);
    outline.stipple = look.lineStyle;
    if (OverlayDrawItem::Alpha(look.lineColor) == 0) {
        outline.firstColor = kPickOutlineColor;
        outline.width = (kLevelCount - canvas.GetTileLevel()) * kPickOutlineMetresPerLevel;
    }
    if (look.lineStyle == kSolidLineStyle) {
        double margin = tileSize > 0.0
                            ? std::trunc(outline.width * side / (tileSize * kEarthRadius) + 0.5)
                            : 1.0;
        margin = std::clamp(margin, 1.0, 1.0e6);
        RectPolygonClipper clipper(-2.0 * margin, -2.0 * margin, side + 4.0 * margin,
                                   side + 4.0 * margin);
        clipper.ClipPolyline(ring, outline.points);
    } else {
        // Unclipped: clipping would shift the dash pattern.
        outline.points = ring;
    }
    if (!outline.points.empty()) {
        if (look.lineBackAlpha > kMinimumBackAlpha && look.lineWidth != 0.0) {
            OverlayDrawItem back(OverlayDrawItem::kStroke, look.ownerId);
            back.firstColor = look.lineBackColor;
            back.secondColor = 0;
            back.width = outline.width;
            back.points = outline.points;
            container.AddItem(std::move(back));
            outline.width *= kOverBackLine;
        }
        container.AddItem(std::move(outline));
    }

    const double radiusPixels =
        tileSize > 0.0 ? double(m_overlayData.radius) / tileSize * side : 0.0;
    if (std::trunc(radiusPixels) <= kMinimumHoleRadius)
        return;
    OverlayDrawItem hole(OverlayDrawItem::kHole, look.ownerId);
    RectPolygonClipper clipper(-kHoleMargin, -kHoleMargin, side + 2 * kHoleMargin,
                               side + 2 * kHoleMargin);
    clipper.ClipPolygon(ring, hole.points);
    if (!hole.points.empty())
        container.AddItem(std::move(hole));
}
