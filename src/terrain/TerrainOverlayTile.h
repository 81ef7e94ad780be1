#pragma once

class COverlayRender;
class COverlayBufferObject;
struct OverlayDrawItem;

// A record of the overlay tile tree: the ground-clamped drawables that touch
// one tile and the items each left for it. Declared: the record's tree
// fields, lock and drawable map come with the overlay tree; what is here are
// the passes that rasterise a drawable's items into a tile's canvas.
class TerrainOverlayTile {
public:
    // Holes pass: erases the alpha inside the rings of every item with the
    // hole bit and a visible second colour, in list order.
    static void CutHoles(COverlayRender &canvas, const COverlayBufferObject &items);
    // Paint pass: per item in list order its fill, stroke, tint and image.
    static void DrawItems(COverlayRender &canvas, const COverlayBufferObject &items);
    static void FillItem(COverlayRender &canvas, const OverlayDrawItem &item);
    static void StrokeItem(COverlayRender &canvas, const OverlayDrawItem &item);
    static void DrawImageItem(COverlayRender &canvas, const OverlayDrawItem &item);
    // Heights pass: applies every height item to the canvas's height grid.
    static void ModifyHeights(COverlayRender &canvas, const COverlayBufferObject &items);
};
