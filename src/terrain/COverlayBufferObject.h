#pragma once

#include <cstdint>
#include <vector>

#include "terrain/OverlayDrawItem.h"

// The items one drawable leaves on one tile record, with the drawable's draw
// order among the drawables of the tile (0 until the drawable sets it).
class COverlayBufferObject {
public:
    // Appends a copy.
    void AddItem(const OverlayDrawItem &item) { m_items.push_back(item); }
    void AddItem(OverlayDrawItem &&item) { m_items.push_back(std::move(item)); }
    const std::vector<OverlayDrawItem> &GetItems() const { return m_items; }
    void Clear() { m_items.clear(); }

    int32_t GetDrawOrder() const { return m_drawOrder; }
    void SetDrawOrder(int32_t order) { m_drawOrder = order; }

private:
    std::vector<OverlayDrawItem> m_items;
    int32_t m_drawOrder = 0;
};
