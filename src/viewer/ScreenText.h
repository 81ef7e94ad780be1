#pragma once

#include <cstdint>
#include <string>

// Screen-space drawing of the HUD and overlays with the window's bitmap-font
// display lists (list n draws character n; 0 to 255 are the font's own).

// Saves every attribute and both matrices until the guard ends.
class OverlayStateGuard {
public:
    OverlayStateGuard();
    ~OverlayStateGuard();
    OverlayStateGuard(const OverlayStateGuard &) = delete;
    OverlayStateGuard &operator=(const OverlayStateGuard &) = delete;
};

// A top-down pixel frame over width x height (y from the top) for bitmap
// texts: unpack alignment 1, no skips, texturing, depth test and lighting
// off; restored when the scope ends.
class ScreenTextScope {
public:
    ScreenTextScope(int32_t width, int32_t height);
    ~ScreenTextScope();
    ScreenTextScope(const ScreenTextScope &) = delete;
    ScreenTextScope &operator=(const ScreenTextScope &) = delete;
};

// Text at a raster position: wide characters as 16-bit list names.
void DrawWideText(int32_t x, int32_t y, const std::wstring &text);
// The first `count` characters of a narrow text (all by default).
void DrawNarrowText(int32_t x, int32_t y, const std::string &text,
                    size_t count = std::string::npos);
