#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One point of interest of a window's scene: its name and info texts, the GL
// texture of its drawn tag and its icon bitmap. The scene keeps the records
// under its POI lock; adding, drawing and picking them come with the
// points-of-interest work.
struct PoiRecord {
    std::wstring name;
    std::wstring info;
    uint32_t texture = 0; // GL name, 0 until the tag is first drawn
    std::vector<uint8_t> iconBitmap;

    // Frees the texts and the bitmap and hands back the texture name (0 when
    // there was none): the caller deletes it on a thread with a GL context.
    uint32_t Release() {
        name.clear();
        name.shrink_to_fit();
        info.clear();
        info.shrink_to_fit();
        iconBitmap.clear();
        iconBitmap.shrink_to_fit();
        const uint32_t released = texture;
        texture = 0;
        return released;
    }
};
