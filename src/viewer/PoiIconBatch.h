#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/Vector3D.h"

class RenderView;

// The tag icons of one POI drawing as client arrays. Icons of one texture
// share a draw; an icon of another texture overlapping them on screen, or a
// screen piece the caller draws in between (a name tag), starts a new group
// of draws. The picture is the one of drawing every icon alone in the
// order given, farthest first, with blending and no depth writes: within a
// group no two icons of different textures share a pixel, so their order
// does not show. Icons wholly off the view are dropped.
class PoiIconBatch {
public:
    // A box in the view's pixel frame: x from its left edge, y down from its
    // top edge.
    struct PixelBox {
        float left, top, right, bottom;
    };

    // Starts a frame of the view: its model-view, projection and viewport
    // place the icons on the screen.
    void Begin(const RenderView &view);
    // A square of half size h whose bottom edge is centred on `anchor`
    // (relative to the render origin), spanned by the camera's right and up
    // axes, image upright. `secondPassOnly`: not drawn by the first pass
    // (its texture was made in this frame).
    void AddIcon(uint32_t texture, const kmt::Vector3D &anchor, const kmt::Vector3D &right,
                 const kmt::Vector3D &up, double h, bool secondPassOnly);
    // A piece the caller draws itself in the second pass, at this place in
    // the order, covering at most `box`; false (nothing kept) when the box
    // lies wholly off the view.
    bool AddScreenPiece(const PixelBox &box, size_t piece);
    void End();

    // Draws the icons of a pass with the bound client arrays' state set up
    // here; the second pass calls `drawPiece` for the screen pieces in
    // their places (it may change the texture binding).
    void Draw(bool firstPass, const std::function<void(size_t)> &drawPiece) const;
    // Icon draws of the second pass (each one bind and one draw call).
    size_t IconDrawCount() const;
    size_t IconCount() const { return m_positions.size() / 12; }

private:
    struct Step {
        uint32_t texture = 0;
        bool secondPassOnly = false;
        bool piece = false;
        size_t first = 0; // vertex, or the piece number
        size_t count = 0;
    };
    struct PendingIcon {
        uint32_t key; // texture and pass, see Key
        size_t at;    // in m_pendingPositions, floats
    };
    struct Cell {
        uint32_t group = 0;
        uint32_t key = 0;
    };
    static uint32_t Key(uint32_t texture, bool secondPassOnly) {
        return texture * 2u + (secondPassOnly ? 1u : 0u);
    }
    // Cell range of a box, false when it lies wholly off the view.
    bool CellRange(const PixelBox &box, int32_t range[4]) const;
    void Seal();

    double m_transform[16] = {}; // projection x model-view, GL column order
    float m_width = 0.0f, m_height = 0.0f;
    int32_t m_columns = 0, m_rows = 0;
    std::vector<Cell> m_cells;
    uint32_t m_group = 1;
    std::vector<PendingIcon> m_pending;
    std::vector<float> m_pendingPositions;
    std::vector<uint32_t> m_groupKeys;
    std::vector<float> m_positions;
    std::vector<float> m_texCoords;
    std::vector<Step> m_steps;
};
