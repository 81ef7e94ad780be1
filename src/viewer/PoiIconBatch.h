#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/Vector3D.h"

class RenderView;

// The tag icons and screen pieces (name tags) of one POI drawing as client
// arrays. Icons of one texture share a draw, and so do the quads of the
// pieces of one texture; an item overlapping one of the group's items that
// is not drawn in the same draw starts a new group of draws. A group draws
// its icons, then its pieces' quads in the view's pixel frame, then the
// caller's drawing of each piece (its text) over them. The picture is the
// one of drawing every item alone in the order given, farthest first, with
// blending and no depth writes: within a group no two items of different
// draws share a pixel, so their order does not show (the quads of one piece
// only meet along their shared edges). Items wholly off the view are
// dropped.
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
    // A textured quad of a screen piece in the view's pixel frame, its
    // texture coordinates given at the corners (x0, y0) and (x1, y1).
    struct ScreenQuad {
        uint32_t texture;
        float x0, y0, x1, y1;
        float s0, t0, s1, t1;
    };
    // A piece of the second pass at this place in the order, covering at
    // most `box`: its quads, then the caller's drawing of `piece` over
    // them. False (nothing kept) when the box lies wholly off the view.
    bool AddScreenPiece(const PixelBox &box, size_t piece, const ScreenQuad *quads = nullptr,
                        size_t quadCount = 0);
    void End();

    // Draws the items of a pass with the bound client arrays' state set up
    // here, icons in the current colour. The second pass draws the pieces'
    // quads in `quadColor` and calls `drawPiece` for each piece in its place,
    // in the pixel frame with texturing off (it sets its own colour).
    void Draw(bool firstPass, const float quadColor[4],
              const std::function<void(size_t)> &drawPiece) const;
    // Icon draws of the second pass (each one bind and one draw call).
    size_t IconDrawCount() const;
    // Draws of the pieces' quads (each one bind and one draw call).
    size_t ScreenQuadDrawCount() const;
    size_t IconCount() const { return m_positions.size() / 12; }
    size_t ScreenQuadCount() const { return m_screenPositions.size() / 8; }

private:
    enum class StepKind : uint8_t { Icons, ScreenQuads, Piece };
    struct Step {
        StepKind kind = StepKind::Icons;
        uint32_t texture = 0;
        bool secondPassOnly = false;
        size_t first = 0; // vertex, or the piece number
        size_t count = 0;
    };
    struct PendingQuad {
        uint32_t texture;
        size_t at; // in m_pendingScreen, floats: 8 positions, 8 texture coordinates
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
    // The cell mark of a screen piece: no icon shares its draws.
    static constexpr uint32_t kPieceKey = 0xFFFFFFFFu;
    // Cell range of a box, false when it lies wholly off the view.
    bool CellRange(const PixelBox &box, int32_t range[4]) const;
    void Seal();

    double m_transform[16] = {}; // projection x model-view, GL column order
    // Clip x, y and w of the last right and up axes given (without the
    // translation).
    kmt::Vector3D m_clipAxesOf[2];
    double m_clipAxes[2][3] = {};
    float m_width = 0.0f, m_height = 0.0f;
    int32_t m_columns = 0, m_rows = 0;
    std::vector<Cell> m_cells;
    uint32_t m_group = 1;
    std::vector<PendingIcon> m_pending;
    std::vector<float> m_pendingPositions;
    std::vector<PendingQuad> m_pendingQuads;
    std::vector<float> m_pendingScreen;
    std::vector<size_t> m_pendingPieces;
    std::vector<uint32_t> m_groupKeys;
    std::vector<float> m_screenPositions;
    std::vector<float> m_screenTexCoords;
    std::vector<float> m_positions;
    std::vector<float> m_texCoords;
    std::vector<Step> m_steps;
};
