#include "terrain/TerrainOverlayTile.h"

#include <algorithm>

#include "core/CLockable.h"
#include "scene/IOverlayDrawable.h"
#include "terrain/COverlayRender.h"
#include "terrain/TerrainOverlayManager.h"

namespace {

constexpr int32_t kReloadImagery = 1;
constexpr int32_t kReloadHeights = 2;
// A pick marks what an item covers in blue, so a black or transparent-looking
// item is still seen.
constexpr uint32_t kPickBlue = 0x00FF0000u;

bool IsMarked(const uint8_t *pixel) {
    return (pixel[0] > 0 || pixel[1] > 0 || pixel[2] > 0) && pixel[3] > 0;
}

} // namespace

int32_t TerrainOverlayTile::ChildSlot(int64_t tileId) {
    const int32_t x = tile_pyramid::TileIdX(tileId);
    const int32_t y = tile_pyramid::TileIdY(tileId);
    return 2 * (y & 1) + (x & 1);
}

void TerrainOverlayTile::AddDrawable(IOverlayDrawable *drawable, bool suppress) {
    ScopedLock guard(&lock);
    if (!drawable->Cull(&rect) || drawables.count(drawable) != 0)
        return;
    drawables.emplace(drawable, nullptr);
    for (TerrainOverlayTile *child : children) {
        if (child)
            child->AddDrawable(drawable, false);
    }
    UpdateCounts(drawable, true, suppress);
}

void TerrainOverlayTile::RemoveDrawable(IOverlayDrawable *drawable) {
    ScopedLock guard(&lock);
    const auto found = drawables.find(drawable);
    if (found == drawables.end())
        return;
    drawables.erase(found);
    UpdateCounts(drawable, false, false);
    for (TerrainOverlayTile *child : children) {
        if (child)
            child->RemoveDrawable(drawable);
    }
}

void TerrainOverlayTile::InheritDrawables() {
    ScopedLock guard(&lock);
    if (!parent)
        return;
    ScopedLock parentGuard(&parent->lock);
    for (const auto &entry : parent->drawables)
        AddDrawable(entry.first, true);
}

void TerrainOverlayTile::UpdateCounts(IOverlayDrawable *drawable, bool added, bool suppress) {
    const bool modifier = drawable->ModifiesTerrainHeights();
    int32_t &count = modifier ? modifierCount : drawableCount;
    count += added ? 1 : -1;
    if (!suppress && owner)
        owner->RequestReload(tileId, modifier ? kReloadHeights : kReloadImagery);
}

void TerrainOverlayTile::ClearDrawables() {
    ScopedLock guard(&lock);
    drawables.clear();
}

void TerrainOverlayTile::ResetForReuse() {
    ScopedLock guard(&lock);
    ClearDrawables();
    if (parent && childSlot >= 0 && parent->children[childSlot] == this)
        parent->children[childSlot] = nullptr;
    parent = nullptr;
    for (TerrainOverlayTile *&child : children)
        child = nullptr;
    childSlot = -1;
    drawableCount = 0;
    modifierCount = 0;
}

bool TerrainOverlayTile::IsStopping() const {
    return owner && !owner->IsRunning();
}

bool TerrainOverlayTile::PaintsBefore(const WorkEntry &a, const WorkEntry &b) {
    const int32_t orderA = a.items->GetDrawOrder(), orderB = b.items->GetDrawOrder();
    return orderA != orderB ? orderA < orderB : a.serial < b.serial;
}

void TerrainOverlayTile::DrawDrawables(COverlayRender &canvas) {
    if (IsStopping())
        return;
    ScopedLock guard(&lock);
    if (drawables.empty())
        return;
    canvas.SetTile(rect, tile_pyramid::TileIdLevel(tileId));
    workList.clear();
    for (auto &[drawable, items] : drawables) {
        if (!items) {
            items = std::make_unique<COverlayBufferObject>();
            drawable->OnDrawOverlay(canvas, *items);
        }
        if (!items->GetItems().empty())
            workList.push_back({drawable->CreationSerial(), items.get()});
    }
    // The map runs in address order, which differs from run to run: ties of
    // draw order go to the order the drawables were made, so that the tile
    // looks the same in every run.
    std::sort(workList.begin(), workList.end(), PaintsBefore);
    for (const WorkEntry &entry : workList)
        CutHoles(canvas, *entry.items);
    for (const WorkEntry &entry : workList)
        DrawItems(canvas, *entry.items);
    for (const WorkEntry &entry : workList)
        ModifyHeights(canvas, *entry.items);
}

bool TerrainOverlayTile::PickDrawables(double longitude, double latitude, COverlayRender &canvas,
                                       std::vector<std::string> &ids) {
    if (IsStopping())
        return false;
    ScopedLock guard(&lock);
    if (drawables.empty())
        return false;
    canvas.SetTile(rect, tile_pyramid::TileIdLevel(tileId));
    canvas.Clear();
    float x = 0.0f, y = 0.0f;
    canvas.WorldToPixel(longitude, latitude, x, y);
    const int side = canvas.GetSide();
    // The terrain's ray hit named this tile, but a point on its east or
    // north edge (a tile corner is the centre of its grandparent) lands on
    // pixel 256 in single precision: a point within a pixel of the raster
    // is picked in the edge pixel, so edges and corners are not blind.
    if (!(x > -1.0f && x < side + 1.0f && y > -1.0f && y < side + 1.0f))
        return false;
    const int px = std::clamp(static_cast<int>(x), 0, side - 1);
    const int py = std::clamp(static_cast<int>(y), 0, side - 1);
    // Topmost first, in the reverse of the order the tile paints them: the
    // map's address order differs from run to run. Drawables not yet drawn
    // here get their items made for this pick only.
    std::vector<WorkEntry> order;
    std::vector<std::unique_ptr<COverlayBufferObject>> temporaries;
    for (auto &[drawable, cached] : drawables) {
        const COverlayBufferObject *items = cached.get();
        if (!items) {
            temporaries.push_back(std::make_unique<COverlayBufferObject>());
            drawable->OnDrawOverlay(canvas, *temporaries.back());
            items = temporaries.back().get();
        }
        order.push_back({drawable->CreationSerial(), items});
    }
    std::sort(order.begin(), order.end(),
              [](const WorkEntry &a, const WorkEntry &b) { return PaintsBefore(b, a); });
    bool hit = false;
    for (const WorkEntry &entry : order) {
        const std::vector<OverlayDrawItem> &list = entry.items->GetItems();
        for (auto item = list.rbegin(); item != list.rend(); ++item) {
            canvas.Clear();
            OverlayDrawItem marked = *item;
            marked.firstColor |= kPickBlue;
            marked.secondColor |= kPickBlue;
            if (marked.kind & (OverlayDrawItem::kFill | OverlayDrawItem::kImage))
                FillItem(canvas, marked);
            if (marked.kind & OverlayDrawItem::kStroke)
                StrokeItem(canvas, marked);
            if (marked.kind & OverlayDrawItem::kTint)
                canvas.BlendFill(marked.secondColor & 0xFF, (marked.secondColor >> 8) & 0xFF,
                                 (marked.secondColor >> 16) & 0xFF, marked.SecondAlpha());
            for (int j = py - 1; j <= py + 1; ++j) {
                for (int i = px - 1; i <= px + 1; ++i) {
                    if (i < 0 || j < 0 || i >= side || j >= side || !IsMarked(canvas.PixelAt(i, j)))
                        continue;
                    ids.push_back(item->ownerId);
                    hit = true;
                }
            }
        }
        if (hit)
            break;
    }
    return hit;
}
