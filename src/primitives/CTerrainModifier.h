#pragma once

#include "core/Export.h"
#include <atomic>
#include <cstdint>
#include <vector>

#include "primitives/C2DPolygon.h"
#include "primitives/ElevationBehaviorMode.h"

class ISceneWindow;

// A ring that changes the terrain heights inside it: sets them to its
// altitude (the mean altitude of its vertices, which are absolute), only
// raises the lower ones to it or only lowers the higher ones. It has no
// surface of its own: in every tile it spans by at least 5 pixels it leaves
// a height item, which the tile's composition applies to the tile's heights
// (the cached elevation tiles stay as they are), and a fill at alpha 2 that
// the overlay pick finds. The ring never crosses itself. In the focus pass
// it shows its outline at its altitude in green and on the ground in red.
class ORBELUNE_API CTerrainModifier : public C2DPolygon {
public:
    static constexpr uint8_t kType = 30;
    // The fill that makes a modifier pickable.
    static constexpr uint32_t kPickFillColor = 0x02FFFFFFu;

    CTerrainModifier();
    // `window` is the window whose scene the modifier is made for; `flat`
    // non-zero draws the focus outline level at the altitude.
    CTerrainModifier(ISceneWindow *window, ElevationBehaviorMode mode, long flat, double feather,
                     const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    bool ModifiesTerrainHeights() const override { return true; }
    ISceneWindow *GetSceneWindow() const { return m_window; }

    // A new behaviour makes the tiles' heights load again.
    ElevationBehaviorMode GetElevationBehavior() const { return m_mode.load(); }
    void SetElevationBehavior(ElevationBehaviorMode mode);
    // Take effect at the next rebuild (the focus outline); the feather is
    // kept for the host and changes nothing.
    bool GetFlat() const { return m_flat.load(); }
    void SetFlat(bool flat) { m_flat = flat; }
    double GetFeather() const { return m_feather.load(); }
    void SetFeather(double feather) { m_feather = feather; }
    // Kept for the host; no other effect.
    bool GetUpdateTerrainNode() const { return m_updateTerrainNode.load(); }
    void SetUpdateTerrainNode(bool update) { m_updateTerrainNode = update; }

    // The heights change through the tiles' composition alone (the height
    // items), so walking the terrain's nodes has nothing to do: these leave
    // the modifier and the terrain as they are.
    void TraverseTerrain();
    void TraverseTerrainNode();
    void UpdateTerrainNode();

    // Metres above the sphere: the mean of the vertices' altitudes.
    double GetAltitude() const;
    // The circle round the ring (radians), as last computed.
    double GetMinLat() const;
    double GetMaxLat() const;
    double GetMinLon() const;
    double GetMaxLon() const;

    // Edits that would make the ring cross itself are refused (false)
    // unless kNoRebuild says more vertices follow; a ring keeps at least 3.
    bool AddVertex(double x, double y, double z, uint32_t flags) override;
    bool ModifyVertex(int index, double x, double y, double z, uint32_t flags) override;
    bool DeleteVertex(const int &index) override;
    using CPolyline::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;
    // Hidden (0): out of the overlays of every window at once, so the tiles'
    // heights load again without it; shown: the cull pass adds it back.
    void SetVisibleMask(uint8_t mask) override;
    // Kept, never drawn.
    long SetTextureFileName(const std::wstring &path) override;

    // Render thread: overlay copy, bounds and focus outline.
    void UpdateRenderData() override;
    void BakeupOverlayData() override;
    void TriPoly() override {}
    // Only the focus outline, in the focus pass.
    void Draw() override;

    // Terrain side: the circle against the tile, whatever the height style.
    bool Cull(GeoRect *rect) override;
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) override;

    // The focus outline of the last rebuild: 2n points (x, y, z in the local
    // frame; the ring at the altitude, then on the ground) and 2n index
    // pairs, the top ring's first (object locked).
    const std::vector<float> &GetFocusVertices() const { return m_focusVertices; }
    const std::vector<uint32_t> &GetFocusIndices() const { return m_focusIndices; }

protected:
    bool PublishesOverlayOutline() const override { return true; }

private:
    void SetModifierLook();
    void FillFocusOutline();

    ISceneWindow *m_window = nullptr;
    // Read by the terrain loader while the host may change them.
    std::atomic<ElevationBehaviorMode> m_mode{ElevationSet};
    std::atomic<bool> m_flat{false};
    std::atomic<double> m_feather{0.0};
    std::atomic<bool> m_updateTerrainNode{false};
    // The altitude the height items take, under the overlay copy's lock.
    double m_overlayAltitude = 0.0;
    std::vector<float> m_focusVertices;
    std::vector<uint32_t> m_focusIndices;
};
