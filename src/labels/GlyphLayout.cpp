/*
 * Turns a text into quads measured in em, then into texture coordinates read from the shared glyph
 * atlas. Layout depends only on the font's metrics and glyph sizes, while coordinates can be built
 * only once the atlas has placed the glyphs. A GlyphRun therefore goes through Layout, Request,
 * ArePlaced and BuildTexCoords, and CellsMovedSince tells when the last step has to be repeated.
 * The laid-out string links the stages: its characters match the quads one to one.
 */
#include "labels/GlyphLayout.h"

#include <algorithm>

#include "core/Prefetch.h"
#include "labels/CharTextureManager.h"
#include "labels/FontRequest.h"
#include "labels/FreeTypeGlyphInfo.h"
#include "platform/text/CodePage.h"

int32_t AcquireTextFontId(const std::wstring &fontName) {
    FreeTypeGlyphInfo &fonts = FreeTypeGlyphInfo::instance();
    CharTextureManager &atlas = CharTextureManager::instance();
    std::string path;
    bool found = fonts.GetFontFile(path, platform::WideToAnsiString(fontName));
    // Default faces 0 and 1 are tried in that order, and only while no file has been found.
    for (int32_t flag = 0; !found && flag < 2; ++flag)
        found = fonts.GetFontFile(path, atlas.GetDefaultFaceName(flag));
    return found ? atlas.GetFontId(DefaultTextFont(path)) : 0;
}

bool LayoutGlyphLines(const std::wstring &text, int32_t fontId, std::wstring &laidOut,
                      std::vector<kmt::Vector3D> &corners, float &width, float &height) {
    laidOut.clear();
    corners.clear();
    width = height = 0.0f;
    FontMetrics metrics;
    if (!FreeTypeGlyphInfo::instance().GetFontMetrics(metrics, fontId))
        return false;
    // Pixel metrics are divided by this height, so the results are in em. Ascender 12, descender
    // -4 and line gap 2 give em 16 and a line step of 18 / 16 = 1.125.
    const int32_t em = metrics.ascender - metrics.descender;
    if (em <= 0)
        return false;
    const float inverse = 1.0f / float(em);
    const float lineStep = float(em + metrics.lineGap) * inverse;
    // Taken once for the whole string: every character asks the atlas.
    CharTextureManager &atlas = CharTextureManager::instance();
    atlas.Lock();
    LockerGuard atlasGuard(&atlas);
    corners.reserve(text.size() * 4);
    float penX = 0.0f, widest = 0.0f;
    int32_t line = 0;
    for (wchar_t c : text) {
        if (c == L'\n') {
            // A line feed adds no quad but still counts as a line, so a trailing one makes the
            // text taller.
            ++line;
            penX = 0.0f;
            continue;
        }
        int32_t advancePixels = 0, lineHeight = 0;
        // A skipped character leaves the pen in place and adds to neither output, which keeps four
        // corners for every character of laidOut.
        if (!atlas.GetGlyphSizeWithFallback(advancePixels, lineHeight,
                                            MakeGlyphKey(uint32_t(c) & 0xFFFFu, fontId), true))
            continue;
        laidOut.push_back(c);
        const float advance = float(advancePixels) * inverse;
        const float top = -float(line) * lineStep;
        const float bottom = -1.0f - float(line) * lineStep;
        corners.push_back({penX, top, 0});
        corners.push_back({penX, bottom, 0});
        corners.push_back({penX + advance, bottom, 0});
        corners.push_back({penX + advance, top, 0});
        penX += advance;
        widest = std::max(widest, penX);
    }
    width = widest;
    // The gap after the last line is taken off again: with a step of 1.125 and a gap of 0.125, two
    // lines are 2.125 high and an empty text is 1.
    height = float(line + 1) * lineStep - float(metrics.lineGap) * inverse;
    return true;
}

bool BuildGlyphTexCoords(const std::wstring &laidOut, int32_t fontId, std::vector<float> &texCoords,
                         HeldGlyphCells &held) {
    texCoords.clear();
    held.Clear();
    CharTextureManager &atlas = CharTextureManager::instance();
    atlas.Lock();
    LockerGuard atlasGuard(&atlas);
    // Read under the same lock as the cells below, so that count and cells describe one state of
    // the atlas.
    held.handOvers = atlas.GetHandOverCount();
    texCoords.reserve(laidOut.size() * 8);
    for (wchar_t c : laidOut) {
        GlyphTexCoords t;
        // On failure the coordinates and cells of the earlier characters stay in the outputs; only
        // a true result means a complete set.
        if (!atlas.GetGlyphTexCoords(t, MakeGlyphKey(uint32_t(c) & 0xFFFFu, fontId)))
            return false;
        held.cells.push_back(t.cell);
        held.owners.push_back(t.cellOwner);
        texCoords.insert(texCoords.end(), {t.u, t.v, t.u, t.v + t.height, t.u + t.width,
                                           t.v + t.height, t.u + t.width, t.v});
    }
    return true;
}

void RequestGlyphsOf(const std::wstring &characters, int32_t fontId, float priority) {
    CharTextureManager::instance().RequestGlyphs(characters, fontId, priority);
}

bool NamesEvictedGlyph(const GlyphKeySet &evicted, int32_t fontId, const std::wstring &text) {
    // Keys carry just the low 16 bits of a font id, hence the mask on fontId: 0x10002 compares as
    // 2.
    for (GlyphKey key : evicted)
        if (GlyphFontId(key) == (fontId & 0xFFFF) &&
            text.find(wchar_t(GlyphCharacter(key))) != std::wstring::npos)
            return true;
    return false;
}

bool GlyphRun::Layout(const std::wstring &text, int32_t fontId) {
    // The remembered entries belong to the previous characters, so they are dropped before
    // m_laidOut changes.
    m_placed.Forget();
    std::vector<kmt::Vector3D> corners;
    const bool laidOut = LayoutGlyphLines(text, fontId, m_laidOut, corners, m_width, m_height);
    // The corners are floats held as doubles: the boxes keep them exactly.
    m_boxes.clear();
    m_boxes.reserve(corners.size() / 4);
    // Corners i and i + 2 are left-top and right-bottom, enough to describe the quad. Eight
    // corners give two boxes, from i = 0 and i = 4; a failed layout has none.
    for (size_t i = 0; i + 3 < corners.size(); i += 4)
        m_boxes.push_back({float(corners[i].x), float(corners[i].y), float(corners[i + 2].x),
                           float(corners[i + 2].y)});
    return laidOut;
}

void GlyphRun::Clear() {
    m_placed.Forget();
    m_laidOut.clear();
    m_boxes.clear();
    m_width = m_height = 0.0f;
}

bool GlyphRun::ArePlaced(int32_t fontId) {
    CharTextureManager &atlas = CharTextureManager::instance();
    atlas.Lock();
    LockerGuard atlasGuard(&atlas);
    // Entries kept from this pass's request (or an earlier one whose cells
    // all still hold their glyphs) answer without a lookup per character.
    if (atlas.KeepsEntries(m_placed, fontId, m_laidOut.size()))
        return true;
    // An empty run passes this loop and counts as placed.
    for (wchar_t c : m_laidOut)
        if (!atlas.IsPlaced(MakeGlyphKey(uint32_t(c) & 0xFFFFu, fontId)))
            return false;
    return true;
}

void GlyphRun::PrefetchPlacedEntries() const {
    PrefetchForReading(m_placed.entries.data(), m_placed.entries.size() * sizeof(GlyphEntry *));
}

void GlyphRun::Request(int32_t fontId, float priority) {
    // Handing over m_placed lets the request leave its entries there for ArePlaced and
    // PrefetchPlacedEntries.
    CharTextureManager::instance().RequestGlyphs(m_laidOut, fontId, priority, m_placed);
}

bool GlyphRun::BuildTexCoords(int32_t fontId, std::vector<float> &texCoords) {
    return BuildGlyphTexCoords(m_laidOut, fontId, texCoords, m_texCoordCells);
}

bool GlyphRun::CellsMovedSince(const std::vector<float> &texCoords) {
    // Empty coordinates name no cells, so they never count as moved and the atlas isn't asked.
    return !texCoords.empty() && !CharTextureManager::instance().StillHeld(m_texCoordCells);
}
