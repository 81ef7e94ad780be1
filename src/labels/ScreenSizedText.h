#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "labels/GlyphLayout.h"
#include "labels/SceneTextStyle.h"
#include "labels/TextBase.h"

// A text anchored at a world point that faces the camera and keeps its
// height in pixels at any distance. It fades in over 10 passes while shown
// and out over 20 once no longer shown, growing with its fade, and draws in
// the pass's on-top batch (never hidden by terrain or buildings).
class ScreenSizedText : public SceneText {
public:
    enum DirtyBits : uint32_t {
        kDirtyText = 0x01,
        kDirtyAnchor = 0x02,
        kDirtyAnchorMode = 0x04,
        kDirtyFade = 0x08,
        kDirtyGlyphCells = 0x10,
        kDirtyView = 0x20,
        kDirtyAll = 0x3F,
    };

    ScreenSizedText();
    ~ScreenSizedText() override = default;

    void Update(const TextViewRecord &view) override;
    void Prepare(const TextViewRecord &view) override;
    void AppendGeometry(TextVertexArrays &batch) override;
    double GetSortDepth() override;
    void RequestGlyphs() override;
    void OnGlyphsEvicted(const GlyphKeySet &keys) override;
    void Draw(double) override {}
    void MarkVisible() override;
    uint64_t GetGeometryRevision() override;
    uint64_t GetAppearanceRevision() override;
    bool CopyPositions(std::vector<float> &positions, size_t firstVertex,
                       size_t vertexCount) override;

    virtual void SetStyle(const SceneTextStyle &style);
    virtual void UpdateStyle(const SceneTextStyle &style);
    virtual void SetPosition(const kmt::Vector3D &anchor);
    virtual void SetAnchorMode(int32_t mode);
    virtual void SetText(const std::wstring &text);
    virtual bool BuildVertices(uint32_t mask);
    virtual void UpdateFromView(const TextViewRecord &view);
    virtual bool AreGlyphsReady();

    // For tests and diagnostics.
    uint32_t GetDirtyBits();
    float GetFade();
    float GetTextWidth();
    float GetTextHeight();
    TextVertexArrays GetGeometry();
    std::wstring GetLaidOutText();

private:
    bool LayoutText();
    void CacheView(const TextViewRecord &view);
    // Called with the text locked wherever its quads or dirty bits change;
    // PositionsMayChange where only their positions may.
    void GeometryMayChange() { m_appearanceRevision = m_geometryRevision = NewGeometryRevision(); }
    void PositionsMayChange() { m_geometryRevision = NewGeometryRevision(); }
    // How many vertices AppendGeometry adds now.
    size_t AppendedVertexCount() const;
    // Where a corner at em (x, y) of the laid-out text lies, relative to
    // the view's text origin: origin + right x + up y.
    struct EmPlacement {
        kmt::Vector3D origin, right, up;
    };
    EmPlacement Placement() const;
    // Three floats per corner, in Corners' order.
    void WritePositions(const EmPlacement &placement, float *out) const;
    void WriteStalePositions();
    // The positions array holds a corner for every glyph box laid out.
    bool PositionsMatchLayout() const;
    // The quads and whether their positions are written go together.
    void ClearGeometry();

    TextVertexArrays m_geometry;
    GlyphRun m_glyphs;
    SceneTextStyle m_style;
    float m_scale = 0.0f; // world height of `size` pixels at the anchor
    float m_alphaChecked = 0.0f;
    float m_alphaUsed = 0.0f;
    kmt::Vector3D m_cachedUp, m_cachedForward, m_cachedEye;
    kmt::Vector3D m_right, m_origin; // of the view the positions were built for
    int32_t m_cachedViewportHeight = 0;
    bool m_viewCached = false;
    uint32_t m_dirty = kDirtyAll;
    bool m_visibleThisFrame = false;
    float m_fade = 0.0f;
    float m_sortDepth = 0.0f;
    uint64_t m_geometryRevision = NewGeometryRevision();
    uint64_t m_appearanceRevision = m_geometryRevision;
    EmPlacement m_placement; // of the positions, written or not
    // m_geometry.positions are not yet written for m_placement.
    bool m_positionsStale = false;
};

// World size of `pixels` at the depth of `point` in the view; false when the
// viewport height or near distance is not positive.
bool WorldSizeOfPixels(double pixels, const TextViewRecord &view, const kmt::Vector3D &point,
                       double &size);
