#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Bitmap-font display lists built from FreeType glyphs, standing in for GDI
// fonts and wglUseFontBitmapsW. Windows face names are mapped onto the
// installed fonts: "Arial" onto Liberation Sans (or DejaVu Sans), SimSun and
// SimHei onto WenQuanYi Micro Hei.
class BitmapFont {
public:
    BitmapFont(const std::wstring &faceName, int pixelHeight);
    ~BitmapFont();
    BitmapFont(const BitmapFont &) = delete;
    BitmapFont &operator=(const BitmapFont &) = delete;

    bool IsValid() const;
    // Needs a current GL context. List listBase + i draws character first + i
    // with glBitmap and advances the raster position by the glyph's advance.
    bool UseFontBitmaps(uint32_t first, uint32_t count, uint32_t listBase);
    // Path of the font file a face name maps to; empty when none is installed.
    static std::string FontFileFor(const std::wstring &faceName);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
