#pragma once

#include <cstdint>
#include <string>

// Screen-space drawing of the HUD and overlays with the window's bitmap-font
// display lists (list base + n draws character n; 0 to 255 are the font's
// own).

// Saves every attribute and both matrices until the guard ends.
class OverlayStateGuard {
public:
    OverlayStateGuard();
    ~OverlayStateGuard();
    OverlayStateGuard(const OverlayStateGuard &) = delete;
    OverlayStateGuard &operator=(const OverlayStateGuard &) = delete;
};

// The display list of character 0 of the font of the window whose context is
// current on the calling thread. The windows of a display share their
// display lists, so each window's font has a block of names of its own; a
// window's render thread and its captures install it for their drawing.
uint32_t CurrentFontListBase();
class FontListScope {
public:
    explicit FontListScope(uint32_t base);
    ~FontListScope();
    FontListScope(const FontListScope &) = delete;
    FontListScope &operator=(const FontListScope &) = delete;

private:
    uint32_t m_previous;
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
