/*
 * Draws text into RGBA pixel buffers with FreeType and keeps the fonts for it in a process-wide
 * table indexed by slot. LoadFreetypeFont opens a face, wraps it in a FreetypeFont owned by the
 * table and sizes it; ReleaseFreetypeFonts closes the fonts and then the library. DrawText
 * measures the text if its placement needs that, finds the first baseline, then has DrawGlyph
 * blend each character's outline and fill. Measuring and drawing share the face, its transform,
 * its single glyph slot and m_lastVertAdvance, so the order of glyph loads decides the line steps.
 */
#include "labels/FreetypeFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/font/WindowFontPath.h"

namespace {

// The table is loaded by a window's font set-up and released by a window's
// destroy; several windows may do either at once.
struct FontTable {
    // Guards `library` and `fonts`. The mutex is not recursive, and LoadFreetypeFont holds it
    // while SetSize runs, so ApplySize must not take it.
    std::mutex lock;
    FT_Library library = nullptr;
    std::vector<std::unique_ptr<FreetypeFont>> fonts;
    // Atomic because ApplySize reads both resolutions without taking the lock itself.
    std::atomic<int32_t> dpiX{96};
    std::atomic<int32_t> dpiY{96};
};
FontTable &Table() {
    static FontTable table;
    return table;
}

// Texts of 2^30 characters or more are refused like empty ones: their
// pixel sums would overflow.
constexpr size_t kLongestText = (size_t{1} << 30) - 1;

// Blends one colour into RGBA rows, reading the bitmap as one coverage byte per pixel and cutting
// off what falls outside the buffer. `left` and `top` may be negative.
void BlendCoverage(uint8_t *buffer, int32_t width, int32_t height, const FT_Bitmap &bitmap,
                   int32_t left, int32_t top, int32_t red, int32_t green, int32_t blue) {
    // The columns inside the buffer, the same for every row.
    const int64_t first = std::max<int64_t>(0, -int64_t(left));
    // With a 100 pixel wide buffer, a 10 pixel wide bitmap at left 95 keeps columns 0 to 4; at
    // left -3 it keeps 3 to 9. The 64-bit type keeps the subtraction from overflowing.
    const int64_t last = std::min<int64_t>(bitmap.width, int64_t(width) - left);
    if (first >= last)
        return;
    for (uint32_t row = 0; row < bitmap.rows; ++row) {
        const int32_t y = top + static_cast<int32_t>(row);
        if (y < 0 || y >= height)
            continue;
        // `pitch` is signed, so the row is made signed too before multiplying; an unsigned product
        // would go wrong for a negative pitch.
        const uint8_t *source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        uint8_t *line = buffer + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int64_t column = first; column < last; ++column) {
            const int32_t c = source[column];
            if (c == 0)
                continue;
            uint8_t *pixel = line + (left + column) * 4;
            // The difference may be negative: red 100 over 200 at coverage 51 gives 200 + (-100 *
            // 51 / 255) = 180. Coverage 255 gives exactly the new colour.
            pixel[0] = static_cast<uint8_t>(pixel[0] + (red - pixel[0]) * c / 255);
            pixel[1] = static_cast<uint8_t>(pixel[1] + (green - pixel[1]) * c / 255);
            pixel[2] = static_cast<uint8_t>(pixel[2] + (blue - pixel[2]) * c / 255);
            // Alpha adds up instead of blending, capped at 255: 200 under coverage 100 becomes
            // 255, not 300.
            pixel[3] = static_cast<uint8_t>(std::min(255, pixel[3] + c));
        }
    }
}

} // namespace

// Takes over the face: the destructor closes it, so the caller must not.
FreetypeFont::FreetypeFont(FT_Face face) : m_face(face) {}

FreetypeFont::~FreetypeFont() {
    if (m_face)
        FT_Done_Face(m_face);
}

// Hands m_size and the current resolution to FreeType, which takes sizes in 1/64 point: 12 becomes
// 768, or 16 pixels per em at 96 dpi.
void FreetypeFont::ApplySize() const {
    FontTable &table = Table();
    // Cached advances and boxes belong to the old size or resolution and would misplace text if
    // kept.
    m_measured.clear();
    FT_Set_Char_Size(m_face, static_cast<FT_F26Dot6>(m_size) * 64,
                     static_cast<FT_F26Dot6>(m_size) * 64, static_cast<FT_UInt>(table.dpiX.load()),
                     static_cast<FT_UInt>(table.dpiY.load()));
}

void FreetypeFont::SetSize(int32_t size) {
    m_size = size;
    ApplySize();
}

void FreetypeFont::SetTextColor(int32_t red, int32_t green, int32_t blue) {
    m_textColour = {red, green, blue};
}

void FreetypeFont::SetOutlineColor(int32_t red, int32_t green, int32_t blue) {
    m_outlineColour = {red, green, blue};
}

// `width` is in whole pixels. It does not enter the measured text size, so the cache stays valid.
void FreetypeFont::SetOutline(bool on, int32_t width) {
    m_outline = on;
    m_outlineWidth = width;
}

int32_t FreetypeFont::GetAscender() const {
    return static_cast<int32_t>(m_face->size->metrics.ascender >> 6);
}

// The shift rounds down, so -200 (in 1/64 pixel) gives -4 rather than -3.
int32_t FreetypeFont::GetDescender() const {
    return static_cast<int32_t>(m_face->size->metrics.descender >> 6);
}

// What the line height leaves beyond ascender and descender: height 20, ascender 15 and descender
// -4 give 20 - 4 - 15 = 1.
int32_t FreetypeFont::GetLineGap() const {
    const FT_Size_Metrics &m = m_face->size->metrics;
    return static_cast<int32_t>((m.height >> 6) + (m.descender >> 6) - (m.ascender >> 6));
}

int32_t FreetypeFont::GetKerning(wchar_t left, wchar_t right) const {
    // Most faces carry no kerning table: no pair lookups for them.
    if (!FT_HAS_KERNING(m_face))
        return 0;
    FT_Vector kerning{};
    if (FT_Get_Kerning(m_face, FT_Get_Char_Index(m_face, static_cast<FT_ULong>(left)),
                       FT_Get_Char_Index(m_face, static_cast<FT_ULong>(right)), FT_KERNING_DEFAULT,
                       &kerning) != 0)
        return 0;
    return static_cast<int32_t>(kerning.x >> 6);
}

// Holds a single level: a second push overwrites the first. Outline width and colours other than
// the text's are not saved.
void FreetypeFont::PushState() {
    m_saved = {m_textColour, m_outline, m_size};
}

void FreetypeFont::PopState() {
    m_textColour = m_saved.textColour;
    m_outline = m_saved.outline;
    m_size = m_saved.size;
    // Restoring m_size alone would leave the face at the size set since the push.
    ApplySize();
}

// Returns the character's metrics at pen zero, from the cache or by loading the glyph. Null means
// a failed load or a glyph without an outline; that result is not cached, and MeasureText then
// measures at the real pen. ApplySize clears the cache, so the pointer must not be kept across it.
const FreetypeFont::GlyphMeasure *FreetypeFont::Measure(wchar_t c) const {
    if (const auto found = m_measured.find(c); found != m_measured.end()) {
        // A cache hit must leave the same value behind as a real load, since LineStep reads it
        // next.
        m_lastVertAdvance = found->second.vertAdvance;
        return &found->second;
    }
    // The face keeps its transform between loads, and MeasureText's fallback sets a pen offset
    // that would shift this box.
    FT_Set_Transform(m_face, nullptr, nullptr);
    const bool loaded = FT_Load_Char(m_face, static_cast<FT_ULong>(c), FT_LOAD_NO_BITMAP) == 0;
    const FT_GlyphSlot slot = m_face->glyph;
    m_lastVertAdvance = slot->metrics.vertAdvance;
    if (!loaded || slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    // The hinted outline does not depend on the pen: FreeType moves it by
    // the transform's delta after hinting, so its box at any pen is this
    // box shifted.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    GlyphMeasure measure;
    measure.advance = slot->advance.x;
    measure.vertAdvance = slot->metrics.vertAdvance;
    measure.boxLeft = box.xMin;
    measure.boxRight = box.xMax;
    // Rounded here because the pen only moves sideways: yMin -130 and yMax 700 become -192 and
    // 704, so 14 pixels. Left and right stay unrounded, as their rounding depends on the pen.
    measure.boxHeight = static_cast<int32_t>(((box.yMax + 63) & ~63L) - (box.yMin & ~63L)) / 64;
    // Keeps a space at zero width: at pen.x 32 its empty box would otherwise round to 0..64, one
    // pixel.
    measure.empty = slot->outline.n_points == 0;
    return &m_measured.emplace(c, measure).first->second;
}

// Measuring and the flowing drawing both step a line by the vertical
// advance of the glyph last loaded, so a centred or bottom-aligned text
// lands where its measure says.
int32_t FreetypeFont::LineStep() const {
    const FT_Pos vertical = m_lastVertAdvance != 0 ? m_lastVertAdvance : m_face->size->metrics.height;
    return static_cast<int32_t>(vertical / 64);
}

// Width is the largest sum of a glyph's box width and the line's advances up to and including it:
// two glyphs of advance 10 and box 8 measure 28. A negative `wrapWidth` turns wrapping off.
void FreetypeFont::MeasureText(const std::wstring &text, int32_t wrapWidth, int32_t &width,
                               int32_t &height) const {
    width = 0;
    height = 0;
    // With descender -4 this starts at 8, so a 14 pixel high box on the first line gives height
    // 22.
    int32_t lineOffset = -2 * GetDescender();
    int32_t running = 0;
    FT_Matrix identity{0x10000, 0, 0, 0x10000};
    FT_Vector pen{0, 0};
    auto newLine = [&] {
        running = 0;
        lineOffset += LineStep();
    };
    for (const wchar_t c : text) {
        if (c == L'\n') {
            newLine();
            continue;
        }
        int32_t advance = 0, boxWidth = 0, boxHeight = 0;
        if (const GlyphMeasure *measure = Measure(c)) {
            advance = static_cast<int32_t>(measure->advance / 64);
            // Reaching the limit already wraps: running 90 plus advance 10 at width 100 starts a
            // new line. The step uses this glyph's own vertical advance, since Measure has just
            // recorded it.
            if (wrapWidth >= 0 && advance + running >= wrapWidth)
                newLine();
            if (!measure->empty) {
                // FreeType's pixel box: floor of the left, ceiling of the right.
                const FT_Pos left = (measure->boxLeft + pen.x) & ~63L;
                const FT_Pos right = (measure->boxRight + pen.x + 63) & ~63L;
                boxWidth = static_cast<int32_t>((right - left) / 64);
                boxHeight = measure->boxHeight;
            }
            pen.x += measure->advance;
        } else {
            FT_Set_Transform(m_face, &identity, &pen);
            const bool loaded =
                FT_Load_Char(m_face, static_cast<FT_ULong>(c), FT_LOAD_NO_BITMAP) == 0;
            m_lastVertAdvance = m_face->glyph->metrics.vertAdvance;
            if (!loaded)
                continue;
            advance = static_cast<int32_t>(m_face->glyph->advance.x / 64);
            if (wrapWidth >= 0 && advance + running >= wrapWidth)
                newLine();
            pen.x += m_face->glyph->advance.x;
            FT_Glyph glyph = nullptr;
            if (FT_Get_Glyph(m_face->glyph, &glyph) != 0)
                continue;
            FT_BBox box;
            FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
            FT_Done_Glyph(glyph);
            boxWidth = static_cast<int32_t>(box.xMax - box.xMin);
            boxHeight = static_cast<int32_t>(box.yMax - box.yMin);
        }
        running += advance;
        width = std::max(width, boxWidth + running);
        height = std::max(height, boxHeight + lineOffset);
    }
    // Drops the pen offset; the glyphs DrawText loads next would otherwise be shifted by it.
    FT_Set_Transform(m_face, &identity, nullptr);
}

// Draws one glyph with its outline; reports its advance and the line
// advance of the slot in pixels. With `loaded` the slot already holds the
// character, loaded by the caller as FT_LOAD_DEFAULT.
void FreetypeFont::DrawGlyph(uint8_t *buffer, int32_t width, int32_t height, wchar_t c,
                             int32_t x, int32_t y, int32_t outlineRise, bool loaded,
                             int32_t &advance, int32_t &lineAdvance) {
    advance = 0;
    lineAdvance = static_cast<int32_t>(m_face->size->metrics.height / 64);
    if (!loaded) {
        const bool failed = FT_Load_Char(m_face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) != 0;
        m_lastVertAdvance = m_face->glyph->metrics.vertAdvance;
        if (failed)
            return;
    }
    FT_GlyphSlot slot = m_face->glyph;
    advance = static_cast<int32_t>(slot->advance.x / 64);
    if (slot->metrics.vertAdvance != 0)
        lineAdvance = static_cast<int32_t>(slot->metrics.vertAdvance / 64);
    // Has to come before FT_Render_Glyph, which turns the slot's outline into a bitmap.
    // FT_Get_Glyph makes a copy, so stroking leaves the slot's own outline for the fill.
    if (m_outline && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Glyph glyph = nullptr;
        FT_Stroker stroker = nullptr;
        if (FT_Get_Glyph(slot, &glyph) == 0 &&
            FT_Stroker_New(slot->library, &stroker) == 0) {
            FT_Stroker_Set(stroker, static_cast<FT_Fixed>(m_outlineWidth) * 64,
                           FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
            // Both calls replace `glyph` and free the old one only on success, so whichever it
            // then holds is freed once below.
            if (FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1) == 0 &&
                FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
                const auto *border = reinterpret_cast<FT_BitmapGlyph>(glyph);
                BlendCoverage(buffer, width, height, border->bitmap, x - m_outlineWidth,
                              y - outlineRise - border->top, m_outlineColour.red,
                              m_outlineColour.green, m_outlineColour.blue);
            }
        }
        if (stroker)
            FT_Stroker_Done(stroker);
        if (glyph)
            FT_Done_Glyph(glyph);
    }
    // The fill goes on after the outline, covering its inner part.
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return;
    BlendCoverage(buffer, width, height, slot->bitmap, x, y - slot->bitmap_top, m_textColour.red,
                  m_textColour.green, m_textColour.blue);
}

// Returns -1 for refused input, otherwise 0, even if some characters could not be loaded. kLeft
// wins over kCentre and that over kRight; kTop, kMiddle and kBottom rank likewise.
int32_t FreetypeFont::DrawText(uint8_t *buffer, int32_t width, int32_t height,
                               const std::wstring &text, int32_t flags) {
    if (text.empty() || text.size() > kLongestText || !buffer || width <= 0 || height <= 0)
        return -1;
    int32_t textWidth = 0, textHeight = 0;
    // Only centred, right, middle and bottom placements need the measure
    // (a pass over every glyph outline).
    const bool measureX = !(flags & kLeft) && (flags & (kCentre | kRight));
    const bool measureY = !(flags & kTop) && (flags & (kMiddle | kBottom));
    if (measureX || measureY)
        MeasureText(text, width, textWidth, textHeight);
    // Text larger than the buffer gives a negative start, which BlendCoverage clips. This x holds
    // for the first line only; later lines start at 0.
    int32_t x = 0, y = 0;
    if (flags & kLeft)
        x = 0;
    else if (flags & kCentre)
        x = (width - textWidth) / 2;
    else if (flags & kRight)
        x = width - textWidth;
    if (flags & kTop)
        y = 0;
    else if (flags & kMiddle)
        y = (height - textHeight) / 2;
    else if (flags & kBottom)
        y = height - textHeight;
    // Moves y from the text's top to the baseline DrawGlyph expects: ascender 15 and descender -4
    // add 17.
    y += static_cast<int32_t>(GetAscender() - 0.5 * GetDescender());

    const bool oneLine = (flags & kOneLine) != 0;
    // The one-line drawing lifts its outline by a second width.
    const int32_t outlineRise = oneLine ? 2 * m_outlineWidth : m_outlineWidth;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        int32_t advance = 0, lineAdvance = 0;
        if (oneLine) {
            if (c == L'\n')
                continue;
            DrawGlyph(buffer, width, height, c, x, y, outlineRise, false, advance, lineAdvance);
            x += advance;
            continue;
        }
        if (c == L'\n') {
            x = 0;
            y += LineStep();
            continue;
        }
        // Loaded before the wrap test, which needs the advance, and LineStep the vertical advance;
        // DrawGlyph then reuses the slot.
        const bool loaded = FT_Load_Char(m_face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) == 0;
        m_lastVertAdvance = m_face->glyph->metrics.vertAdvance;
        // Without `x > 0` a glyph wider than the buffer would leave an empty line before it.
        if (loaded && x > 0 && x + m_face->glyph->advance.x / 64 >= width) {
            x = 0;
            y += LineStep();
        }
        // A character that did not load is skipped as DrawGlyph would.
        if (loaded)
            DrawGlyph(buffer, width, height, c, x, y, outlineRise, true, advance, lineAdvance);
        x += advance;
        if (i + 1 < text.size())
            x += GetKerning(c, text[i + 1]);
    }
    return 0;
}

// Fonts already loaded keep their scale until their next SetSize or PopState.
void SetFontDPI(int32_t horizontal, int32_t vertical) {
    FontTable &table = Table();
    table.dpiX = horizontal;
    table.dpiY = vertical;
}

// The slot is changed only once the face is open, so a failed load leaves its old font in place.
// Success destroys that font, and pointers to it become invalid.
FreetypeFont *LoadFreetypeFont(int32_t slot, int32_t size, const char *path) {
    if (!path || slot < 0)
        return nullptr;
    const std::string file = platform::ResolveWindowFontPath(path);
    if (file.empty())
        return nullptr;
    FontTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    if (!table.library && FT_Init_FreeType(&table.library) != 0) {
        table.library = nullptr;
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(table.library, file.c_str(), 0, &face) != 0)
        return nullptr;
    auto font = std::make_unique<FreetypeFont>(face);
    font->SetSize(size);
    // Slots skipped over hold null: loading slot 3 into an empty table leaves 0 to 2 empty.
    if (table.fonts.size() <= static_cast<size_t>(slot))
        table.fonts.resize(static_cast<size_t>(slot) + 1);
    table.fonts[static_cast<size_t>(slot)] = std::move(font);
    return table.fonts[static_cast<size_t>(slot)].get();
}

// The table keeps ownership, and the lock covers only the lookup: the pointer is valid until the
// slot is reloaded or the fonts are released.
FreetypeFont *GetFreetypeFont(int32_t slot) {
    FontTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    if (slot < 0 || static_cast<size_t>(slot) >= table.fonts.size())
        return nullptr;
    return table.fonts[static_cast<size_t>(slot)].get();
}

// Counts empty slots too: one past the highest slot loaded since the last release.
size_t FreetypeFontSlotCount() {
    FontTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.fonts.size();
}

void ReleaseFreetypeFonts() {
    FontTable &table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    // Fonts go first: FT_Done_FreeType closes faces still open, and their destructors would then
    // close them again.
    table.fonts.clear();
    if (table.library) {
        FT_Done_FreeType(table.library);
        // Null lets the next LoadFreetypeFont start the library afresh.
        table.library = nullptr;
    }
}
