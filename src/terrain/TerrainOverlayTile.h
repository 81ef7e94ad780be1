#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/CriticalSection.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/TilePyramid.h"

class COverlayRender;
class IOverlayDrawable;
class TerrainOverlayManager;
struct OverlayDrawItem;

// A record of the overlay tile tree: the ground-clamped drawables that touch
// one tile of the pyramid, each with the items it left for that tile, linked
// to the records of the parent and child tiles. Records come from the
// manager's pool and are reused for other tiles (see TerrainOverlayManager).
//
// The record's lock guards every field; it is re-entrant, and a record is
// locked while its parent's lock is held (from the roots downward).
class TerrainOverlayTile {
public:
    using DrawableMap = std::map<IOverlayDrawable *, std::unique_ptr<COverlayBufferObject>>;

    TerrainOverlayTile() = default;
    TerrainOverlayTile(const TerrainOverlayTile &) = delete;
    TerrainOverlayTile &operator=(const TerrainOverlayTile &) = delete;

    // Child slot of tile (x, y) below its parent: 0 even x and y, 1 odd x,
    // 2 odd y, 3 both odd.
    static int32_t ChildSlot(int64_t tileId);

    // Offers the drawable to this record and, when it touches the tile, to
    // the linked children (which always ask for a reload). A drawable held
    // already changes nothing. `suppress` keeps this record from asking for
    // a reload (a record inheriting from its parent).
    void AddDrawable(IOverlayDrawable *drawable, bool suppress);
    // Takes the drawable out of this record and the linked children; a
    // record that does not hold it does not look further down.
    void RemoveDrawable(IOverlayDrawable *drawable);
    // Offers every drawable of the parent to this record without reloads.
    void InheritDrawables();
    // Counts the drawable in or out (modifiers apart from the others) and,
    // unless suppressed, asks for the tile's heights (2, modifiers) or
    // imagery (1) again.
    void UpdateCounts(IOverlayDrawable *drawable, bool added, bool suppress);
    // Frees the cached items and empties the map; the counts stay.
    void ClearDrawables();
    // Back to an unlinked record holding nothing, before reuse for another
    // tile: also clears the parent's pointer to it.
    void ResetForReuse();

    // Draws the record's drawables into the canvas of the tile being
    // composed: all holes first, then the items, then the height changes,
    // each pass in ascending draw order and, within one order, in the order
    // the drawables were made. A drawable's items are made on its
    // first draw here and kept. Called with the record locked (FindTile);
    // nothing is drawn while the tree is stopping.
    void DrawDrawables(COverlayRender &canvas);
    // Appends the owner ids of the items under the point (radians) and
    // tells whether any was found: the drawables from the topmost down (the
    // reverse of the paint order), the last item of a drawable first, the
    // first drawable with a hit ending the search.
    bool PickDrawables(double longitude, double latitude, COverlayRender &canvas,
                       std::vector<std::string> &ids);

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

    // -- Fields, read under the record's lock --
    TerrainOverlayManager *owner = nullptr;
    TerrainOverlayTile *parent = nullptr;
    TerrainOverlayTile *children[4] = {};
    int64_t tileId = 0;
    GeoRect rect;
    platform::CriticalSection lock;
    int32_t childSlot = -1;
    DrawableMap drawables;
    // Entries whose drawable modifies no heights, and entries whose does.
    int32_t drawableCount = 0;
    int32_t modifierCount = 0;

private:
    bool IsStopping() const;

    // The item lists of one composition with their drawables' creation
    // serials, kept to reuse their memory.
    struct WorkEntry {
        uint64_t serial;
        const COverlayBufferObject *items;
    };
    // Paint order: ascending draw order, and within one order the order the
    // drawables were made.
    static bool PaintsBefore(const WorkEntry &a, const WorkEntry &b);
    std::vector<WorkEntry> workList;
};
