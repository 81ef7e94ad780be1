/*
 * Keeps each 24-bit bitmap in a heap object whose address is the handle. CreateBitmap24 enters the
 * handle in a process-wide table, and GetObject and DeleteObject look it up there under the
 * table's lock before they touch the object. The pixel pointer GetObject hands out points into the
 * bitmap's own storage, so it is valid only until DeleteObject.
 */
#include "platform/gdi/GdiBitmap.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

struct HBITMAP__ {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

namespace platform {
namespace {

// Live handles: a handle deleted twice or never made is refused instead of
// freeing memory that is not a bitmap (GDI answers FALSE there).
struct BitmapTable {
    std::mutex lock;
    std::unordered_set<HBITMAP> live;
};
BitmapTable &Table() {
    static BitmapTable table;
    return table;
}

} // namespace

int32_t BitmapRowBytes(int32_t width) {
    // Three bytes a pixel, rounded up to a multiple of four: width 5 gives 15 bytes, (15 + 3) / 4
    // = 4, so 16.
    return static_cast<int32_t>((static_cast<int64_t>(width) * 3 + 3) / 4 * 4);
}

HBITMAP CreateBitmap24(int32_t width, int32_t height, const uint8_t *bottomUpRows) {
    if (width <= 0 || height <= 0)
        return nullptr;
    const int64_t rowBytes = (static_cast<int64_t>(width) * 3 + 3) / 4 * 4;
    const int64_t total = rowBytes * height;
    if (rowBytes > std::numeric_limits<int32_t>::max() ||
        total > std::numeric_limits<int32_t>::max())
        return nullptr;
    auto *bitmap = new (std::nothrow) HBITMAP__;
    if (!bitmap)
        return nullptr;
    bitmap->width = width;
    bitmap->height = height;
    try {
        // Zero-filled, so a bitmap made without rows is black.
        bitmap->pixels.assign(static_cast<size_t>(total), 0);
    } catch (const std::bad_alloc &) {
        delete bitmap;
        return nullptr;
    }
    if (bottomUpRows)
        std::memcpy(bitmap->pixels.data(), bottomUpRows, static_cast<size_t>(total));
    BitmapTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.live.insert(bitmap);
    return bitmap;
}

int32_t GetObject(HBITMAP bitmap, int32_t bufferSize, void *buffer) {
    if (!bitmap || !buffer || bufferSize < static_cast<int32_t>(sizeof(BITMAP)))
        return 0;
    BitmapTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    if (!table.live.count(bitmap))
        return 0;
    BITMAP description;
    description.bmWidth = bitmap->width;
    description.bmHeight = bitmap->height;
    description.bmWidthBytes = BitmapRowBytes(bitmap->width);
    description.bmBits = bitmap->pixels.data();
    std::memcpy(buffer, &description, sizeof(description));
    return static_cast<int32_t>(sizeof(BITMAP));
}

bool DeleteObject(HBITMAP bitmap) {
    if (!bitmap)
        return false;
    {
        BitmapTable &table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        // Erasing under the lock decides between two threads deleting the same handle: one finds
        // it and frees it, the other gets false.
        if (table.live.erase(bitmap) == 0)
            return false;
    }
    delete bitmap;
    return true;
}

} // namespace platform
