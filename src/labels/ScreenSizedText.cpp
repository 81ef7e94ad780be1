/*
 * Keeps a camera-facing text at a steady pixel height by rebuilding its glyph quads in world
 * units. MarkVisible records that the text is shown and submits it; Update then steps the fade,
 * and UpdateFromView turns the dirty bits into the array rebuilds they call for. Setters only
 * record and mark, and a text with a dirty bit left adds no vertices until Prepare has cleared it.
 * A camera move normally leaves just a new placement, from which AppendGeometry or CopyPositions
 * writes the corners later.
 */
#include "labels/ScreenSizedText.h"

#include <algorithm>
#include <cmath>

#include "core/Prefetch.h"
#include "labels/CharTextureManager.h"

namespace {

constexpr float kFadeInStep = 0.1f;
constexpr float kFadeOutStep = 0.05f;
constexpr float kVisibleFade = 0.01f;
constexpr double kViewChange = 1e-5;
constexpr uint32_t kBuildPositions = 1, kBuildTexCoords = 2, kBuildColours = 4;

} // namespace

bool WorldSizeOfPixels(double pixels, const TextViewRecord &view, const kmt::Vector3D &point,
                       double &size) {
    const double zNear = view.frustum[4];
    if (view.viewport[3] <= 0 || zNear <= 0.0)
        return false;
    // World height of one pixel on the near plane, then scaled by depth over near distance. With a
    // near plane 1 high at distance 1, 1000 viewport rows and a point 500 deep, 20 pixels give 20
    // x 0.001 x 500 = 10.
    const double pixelHeight = std::fabs(view.frustum[3] - view.frustum[2]) / view.viewport[3];
    size = pixels * pixelHeight * (point - view.eye).Dot(view.forward) / zNear;
    return true;
}

ScreenSizedText::ScreenSizedText() {
    SetFrameFlag(kTextOnTop);
}

void ScreenSizedText::MarkVisible() {
    {
        Lock();
        LockerGuard guard(this);
        m_visibleThisFrame = true;
    }
    SubmitOnce();
}

void ScreenSizedText::Update(const TextViewRecord &view) {
    Lock();
    LockerGuard guard(this);
    if (m_visibleThisFrame)
        m_fade = std::min(1.0f, m_fade + kFadeInStep);
    else
        m_fade = std::max(0.0f, m_fade - kFadeOutStep);
    // The threshold above zero absorbs rounding left by the repeated 0.05 steps. Until it is
    // reached the text stays drawable though no longer marked; clearing the flags then lets a
    // later MarkVisible submit it anew.
    if (m_fade < kVisibleFade) {
        ResetFrameState();
    } else {
        m_sortDepth = float((m_style.anchor - view.eye).Dot(view.forward));
        SetFrameFlag(kTextDrawable);
        // Its glyphs are requested after every text's update.
        m_glyphs.PrefetchPlacedEntries();
    }
    m_visibleThisFrame = false;
}

double ScreenSizedText::GetSortDepth() {
    Lock();
    LockerGuard guard(this);
    return m_sortDepth;
}

void ScreenSizedText::RequestGlyphs() {
    Lock();
    LockerGuard guard(this);
    m_glyphs.Request(m_style.fontId, m_sortDepth);
}

void ScreenSizedText::OnGlyphsEvicted(const GlyphKeySet &keys) {
    Lock();
    LockerGuard guard(this);
    // A pending kDirtyText rebuilds the texture coordinates anyway; otherwise the layout still
    // holds and just the cells must be read again.
    if (!(m_dirty & kDirtyText) && NamesEvictedGlyph(keys, m_style.fontId, m_style.text)) {
        m_dirty |= kDirtyGlyphCells;
        GeometryMayChange();
    }
}

uint64_t ScreenSizedText::GetGeometryRevision() {
    Lock();
    LockerGuard guard(this);
    return m_geometryRevision;
}

uint64_t ScreenSizedText::GetAppearanceRevision() {
    Lock();
    LockerGuard guard(this);
    return m_appearanceRevision;
}

size_t ScreenSizedText::AppendedVertexCount() const {
    return m_geometry.positions.empty() || m_dirty != 0 ? 0 : m_geometry.VertexCount();
}

bool ScreenSizedText::CopyPositions(std::vector<float> &positions, size_t firstVertex,
                                    size_t vertexCount) {
    Lock();
    LockerGuard guard(this);
    // The slot must match what the text would append now. Testing firstVertex before subtracting
    // keeps the unsigned difference from wrapping around.
    if (AppendedVertexCount() != vertexCount || positions.size() / 3 < firstVertex ||
        positions.size() / 3 - firstVertex < vertexCount)
        return false;
    if (vertexCount == 0)
        return true;
    float *out = positions.data() + firstVertex * 3;
    // Stale positions go straight to the caller and m_positionsStale stays set, because the text's
    // own array is still unwritten.
    if (m_positionsStale)
        WritePositions(m_placement, out);
    else
        std::copy(m_geometry.positions.begin(), m_geometry.positions.end(), out);
    return true;
}

void ScreenSizedText::Prepare(const TextViewRecord &view) {
    UpdateFromView(view);
}

void ScreenSizedText::CacheView(const TextViewRecord &view) {
    m_cachedEye = view.eye;
    m_cachedForward = view.forward;
    m_cachedUp = view.up;
    m_cachedViewportHeight = view.viewport[3];
    m_alphaChecked = m_alphaUsed = m_fade;
    double scale = 0.0;
    m_scale = WorldSizeOfPixels(m_style.size, view, m_style.anchor, scale) ? float(scale) : 0.0f;
}

void ScreenSizedText::UpdateFromView(const TextViewRecord &view) {
    Lock();
    LockerGuard guard(this);
    m_right = view.right;
    m_origin = view.textOrigin;
    if (m_viewCached) {
        const bool alphaChanged = std::fabs(m_alphaChecked - m_fade) > kViewChange;
        // Differences are taken from the view last cached, not from the previous pass, so a slow
        // drift adds up until it crosses the threshold.
        const bool changed = (m_cachedEye - view.eye).LengthSquared() > kViewChange ||
                             (m_cachedForward - view.forward).LengthSquared() > kViewChange ||
                             (m_cachedUp - view.up).LengthSquared() > kViewChange ||
                             alphaChanged || m_cachedViewportHeight != view.viewport[3];
        if (changed) {
            // Placement multiplies by the fade, so a fade step moves the corners too; a camera
            // move alone leaves the colours as they are.
            if (alphaChanged)
                m_dirty |= kDirtyFade;
            CacheView(view);
            m_dirty |= kDirtyAnchor | kDirtyView;
        }
    } else {
        CacheView(view);
        m_dirty = kDirtyAll;
        m_viewCached = true;
    }
    // Cells handed to other glyphs while this text was out of the pass (or
    // in another view's) leave its coordinates naming foreign pixels.
    if (m_glyphs.CellsMovedSince(m_geometry.texCoords))
        m_dirty |= kDirtyGlyphCells;
    if (m_dirty == 0)
        return;
    // Until its glyphs are placed the text drops out whole; kDirtyAll then has it laid out from
    // the start once they are.
    if (!AreGlyphsReady()) {
        GeometryMayChange();
        ClearGeometry();
        m_dirty = kDirtyAll;
        return;
    }
    // With nothing but position bits set, the appearance revision keeps its value, showing that
    // texture coordinates and colours have not changed.
    if (m_dirty & ~uint32_t(kDirtyAnchor | kDirtyAnchorMode | kDirtyView))
        GeometryMayChange();
    else
        PositionsMayChange();
    // A full rebuild covers the other bits, so it clears them all. Either early return keeps
    // kDirtyText set: the text appends nothing and is tried again at the next Prepare.
    if (m_dirty & kDirtyText) {
        if (!LayoutText())
            return;
        ClearGeometry();
        if (!BuildVertices(kBuildPositions | kBuildTexCoords | kBuildColours))
            return;
        m_dirty = 0;
    }
    if (m_dirty & kDirtyGlyphCells) {
        BuildVertices(kBuildTexCoords);
        m_dirty &= ~uint32_t(kDirtyGlyphCells);
    }
    if (m_dirty & (kDirtyAnchor | kDirtyAnchorMode | kDirtyView)) {
        // A camera move changes every text's positions alone: they are
        // written once the batch wants them, straight into it where it
        // copies positions alone (CopyPositions). What they are is fixed
        // here, as if written now.
        if (PositionsMatchLayout()) {
            m_placement = Placement();
            m_positionsStale = true;
            // The pass writes them after every text has been prepared; by
            // then a draw has long pushed the boxes out of the cache, and
            // waiting for them was most of the writing.
            PrefetchForReading(m_glyphs.Boxes().data(),
                               m_glyphs.Boxes().size() * sizeof(GlyphRun::Box));
        } else {
            BuildVertices(kBuildPositions);
        }
        m_dirty &= ~uint32_t(kDirtyAnchor | kDirtyAnchorMode | kDirtyView);
    }
    if (m_dirty & kDirtyFade) {
        BuildVertices(kBuildColours);
        m_dirty &= ~uint32_t(kDirtyFade);
    }
}

bool ScreenSizedText::AreGlyphsReady() {
    Lock();
    LockerGuard guard(this);
    return m_glyphs.ArePlaced(m_style.fontId);
}

bool ScreenSizedText::LayoutText() {
    if (m_style.text.empty()) {
        m_glyphs.Clear();
        return false;
    }
    return m_glyphs.Layout(m_style.text, m_style.fontId);
}

bool ScreenSizedText::BuildVertices(uint32_t mask) {
    Lock();
    LockerGuard guard(this);
    if (mask & kBuildPositions) {
        m_placement = Placement();
        m_geometry.positions.resize(m_glyphs.Boxes().size() * 12);
        WritePositions(m_placement, m_geometry.positions.data());
        m_positionsStale = false;
    }
    if (mask & kBuildTexCoords) {
        if (!m_glyphs.BuildTexCoords(m_style.fontId, m_geometry.texCoords))
            return false;
    }
    if (mask & kBuildColours) {
        m_geometry.colours.clear();
        m_geometry.secondaryColours.clear();
        // The product is truncated: a fade of 0.5 gives 127.5, hence 127, and the colour 0x0000FF
        // becomes 0x7F0000FF.
        const uint32_t alpha = uint32_t(m_alphaUsed * 255.0f) & 0xFFu;
        const uint32_t primary = alpha << 24 | (m_style.colour & 0xFFFFFFu);
        m_geometry.colours.assign(m_glyphs.LaidOut().size() * 4, primary);
        m_geometry.secondaryColours.assign(m_glyphs.LaidOut().size() * 4 * 3, 0);
    }
    return true;
}

ScreenSizedText::EmPlacement ScreenSizedText::Placement() const {
    // World units per em; the fade is a factor, so the text grows as it fades in. At scale 10 and
    // fade 0.3 an em is 3 units, and a text 4 em wide in mode 1 moves 12 to the right.
    const double d = double(m_fade) * double(m_scale);
    kmt::Vector3D offset;
    const int32_t mode = m_style.anchorMode >= 0 && m_style.anchorMode <= 3
                             ? m_style.anchorMode
                             : 0;
    if (mode & 1)
        offset = offset + m_right * (double(m_glyphs.Width()) * d);
    if (mode & 2)
        offset = offset - m_cachedUp * (double(m_glyphs.Height()) * d);
    return {m_style.anchor + offset - m_origin, m_right * d, m_cachedUp * d};
}

// Needs room for 12 floats per box at out. Corners go top-left, bottom-left, bottom-right,
// top-right; the origin is part of the horizontal term alone, so put adds it once.
void ScreenSizedText::WritePositions(const EmPlacement &placement, float *out) const {
    auto put = [&out](const kmt::Vector3D &side, const kmt::Vector3D &height) {
        *out++ = float(side.x + height.x);
        *out++ = float(side.y + height.y);
        *out++ = float(side.z + height.z);
    };
    for (const GlyphRun::Box &box : m_glyphs.Boxes()) {
        const kmt::Vector3D left = placement.origin + placement.right * double(box.left);
        const kmt::Vector3D rightSide = placement.origin + placement.right * double(box.right);
        const kmt::Vector3D top = placement.up * double(box.top);
        const kmt::Vector3D bottom = placement.up * double(box.bottom);
        put(left, top);
        put(left, bottom);
        put(rightSide, bottom);
        put(rightSide, top);
    }
}

bool ScreenSizedText::PositionsMatchLayout() const {
    return !m_geometry.positions.empty() &&
           m_geometry.positions.size() == m_glyphs.Boxes().size() * 12;
}

void ScreenSizedText::ClearGeometry() {
    m_geometry.Clear();
    m_positionsStale = false;
}

void ScreenSizedText::WriteStalePositions() {
    if (!m_positionsStale || !PositionsMatchLayout())
        return;
    WritePositions(m_placement, m_geometry.positions.data());
    m_positionsStale = false;
}

void ScreenSizedText::AppendGeometry(TextVertexArrays &batch) {
    Lock();
    LockerGuard guard(this);
    if (AppendedVertexCount() == 0)
        return;
    // CopyPositions may have served the batch without filling the text's own array, so an append
    // has to catch up first.
    WriteStalePositions();
    batch.Append(m_geometry);
}

void ScreenSizedText::SetStyle(const SceneTextStyle &style) {
    Lock();
    LockerGuard guard(this);
    GeometryMayChange();
    m_style = style;
    m_scale = 0.0f;
    m_alphaUsed = 0.0f;
    // Forgetting the cached view makes the next UpdateFromView cache it afresh and compute the
    // scale for the new size and anchor. m_fade is kept, so a shown text does not fade in again.
    m_viewCached = false;
    m_dirty = kDirtyAll;
}

void ScreenSizedText::UpdateStyle(const SceneTextStyle &style) {
    Lock();
    LockerGuard guard(this);
    GeometryMayChange();
    m_style = style;
    m_dirty = kDirtyAll;
}

void ScreenSizedText::SetPosition(const kmt::Vector3D &anchor) {
    Lock();
    LockerGuard guard(this);
    PositionsMayChange();
    m_style.anchor = anchor;
    // The bit keeps the text out of the batch until a Prepare has placed it at the new anchor.
    m_dirty |= kDirtyAnchor;
}

void ScreenSizedText::SetAnchorMode(int32_t mode) {
    Lock();
    LockerGuard guard(this);
    PositionsMayChange();
    // Stored unchecked; Placement treats values outside 0 to 3 as 0.
    m_style.anchorMode = mode;
    m_dirty |= kDirtyAnchorMode;
}

void ScreenSizedText::SetText(const std::wstring &text) {
    Lock();
    LockerGuard guard(this);
    GeometryMayChange();
    m_style.text = text;
    m_dirty |= kDirtyText;
}

uint32_t ScreenSizedText::GetDirtyBits() {
    Lock();
    LockerGuard guard(this);
    return m_dirty;
}

float ScreenSizedText::GetFade() {
    Lock();
    LockerGuard guard(this);
    return m_fade;
}

float ScreenSizedText::GetTextWidth() {
    Lock();
    LockerGuard guard(this);
    return m_glyphs.Width();
}

float ScreenSizedText::GetTextHeight() {
    Lock();
    LockerGuard guard(this);
    return m_glyphs.Height();
}

TextVertexArrays ScreenSizedText::GetGeometry() {
    Lock();
    LockerGuard guard(this);
    WriteStalePositions();
    return m_geometry;
}

std::wstring ScreenSizedText::GetLaidOutText() {
    Lock();
    LockerGuard guard(this);
    return m_glyphs.LaidOut();
}
