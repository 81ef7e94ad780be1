#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Locker.h"
#include "labels/BitSpaceManager.h"
#include "labels/FontRequest.h"
#include "labels/GlyphKey.h"

// Where a glyph lies in the atlas, as fractions of the atlas size.
struct GlyphTexCoords {
    float u = 0.0f, v = 0.0f; // the cell's top-left corner
    float layer = 0.0f;
    float width = 0.0f, height = 0.0f; // advance and line height
    int32_t cell = -1;
    uint32_t cellOwner = 0; // the cell's owner stamp when read
};

struct GlyphEntry {
    GlyphKey key = 0;
    uint32_t stamp = 0;    // the pass that last requested it
    float priority = 0.0f; // smallest of that pass; smaller is more wanted
    int32_t cell = 0;
    int32_t advance = 0;    // pixels
    int32_t lineHeight = 0; // pixels
};

// A placed or waiting glyph as a full atlas ranks it.
struct RankedGlyph {
    GlyphKey key = 0;
    uint32_t stamp = 0;
    float priority = 0.0f;
    bool pending = false;
};

// The more wanted glyph first: wanted in a later pass, or in the same pass
// with a smaller priority. Sorted stably, so ties keep table keys before
// waiting ones, each in key order.
bool GlyphRankOrder(const RankedGlyph &a, const RankedGlyph &b);

// The cells some glyphs were found in, each with its owner stamp then: a
// cell's stamp grows whenever its glyph leaves it (handed to another glyph,
// its font released, the table emptied), so while every stamp holds, every
// glyph is still in its cell, whatever other cells changed hands.
struct HeldGlyphCells {
    uint64_t handOvers = 0; // the atlas's hand-over count they were last checked under
    std::vector<int32_t> cells;
    std::vector<uint32_t> owners;
    void Clear() {
        cells.clear();
        owners.clear();
    }
};

// The atlas entries of one text's glyphs, found at one of its requests and
// kept by the text so that its next requests and placement tests skip the
// table lookups (a thousand texts ask for all their glyphs in every pass).
// Valid only in the font they were found in and while each of their cells
// keeps its owner stamp. Only the atlas reads or writes them; the text
// forgets them when its characters change.
struct PlacedGlyphEntries {
    int32_t fontId = 0;
    std::vector<GlyphEntry *> entries; // one per character; empty: none kept
    HeldGlyphCells held;
    void Forget() {
        entries.clear();
        held.Clear();
    }
};

// The glyph atlas every window's texts draw from: one 2048 x 2048 RGBA
// texture of 32 x 32 cells, shared by all windows (their contexts share
// objects). Texts request the characters they show in each pass; each
// refresh rasterises at most two waiting glyphs, and when the atlas is full
// gives the cells of the least wanted glyphs to the most wanted new ones.
//
// Lock order: a text pass, a text, then this manager, then the font service,
// then the cell allocator. GL calls are made on the calling thread, which
// has a context of the share group current. A pass's BeginFrame, its texts'
// requests and its Refresh all run under the GL driver lock, so the passes of
// two windows never interleave their requests.
class CharTextureManager : public Locker {
public:
    static constexpr int32_t kFirstFontId = 5;
    static constexpr int32_t kFontIdLimit = 500;
    static constexpr int32_t kAtlasSide = 2048;
    static constexpr int32_t kCellSide = 32;
    static constexpr int32_t kBatchLimit = 2;

    static CharTextureManager &instance();
    ~CharTextureManager() override;

    // language: 0 simplified Chinese, 1 traditional Chinese, 2 English.
    void Initialize(int32_t languageMode);
    void Release();
    bool IsInitialised();

    // Windows using the atlas: the first sets it up, the last releases it
    // (on its render thread, with its context current).
    void AddWindowUser();
    // True when the caller was the last user.
    bool RemoveWindowUser();

    std::string GetDefaultFaceName(int32_t flag);
    void LoadDefaultFonts();
    int32_t GetFontId(const FontRequest &request);
    int32_t FirstFreeFontId();
    void ReleaseFontId(int32_t fontId);
    int32_t GetFallbackFontId(size_t index);
    uint32_t GetAtlasTexture();

    void BeginFrame();
    void RequestGlyph(GlyphKey key, float priority);
    // RequestGlyph of every character of `characters` in the font `fontId`,
    // under one lock: every text asks for all its glyphs in every pass.
    void RequestGlyphs(const std::wstring &characters, int32_t fontId, float priority);
    // The same, through the entries the text kept from an earlier request
    // when they are still valid; keeps them when every glyph is placed.
    void RequestGlyphs(const std::wstring &characters, int32_t fontId, float priority,
                       PlacedGlyphEntries &placed);
    void Refresh(GlyphKeySet &evicted);
    // Whether the kept entries still serve `count` characters of `fontId`.
    bool KeepsEntries(PlacedGlyphEntries &placed, int32_t fontId, size_t count);
    // Whether every held cell still holds the glyph it held when read;
    // renews the hand-over count of `held` when so.
    bool StillHeld(HeldGlyphCells &held);

    bool GetGlyphTexCoords(GlyphTexCoords &coords, GlyphKey key);
    bool GetGlyphSize(int32_t &advance, int32_t &lineHeight, GlyphKey key, bool measure);
    bool GetGlyphSizeWithFallback(int32_t &advance, int32_t &lineHeight, GlyphKey key,
                                  bool measure);
    bool IsPlaced(GlyphKey key);

    // Grows whenever a cell passes from one key to another (an eviction, a
    // purged font, an emptied table): texture coordinates built under an
    // older count may name another glyph's pixels.
    uint64_t GetHandOverCount();

    // For tests and diagnostics.
    size_t PlacedCount();
    size_t PendingCount();
    bool GetEntry(GlyphKey key, GlyphEntry &entry);
    int32_t CellCount() const { return m_cellCount; }

private:
    CharTextureManager();
    bool CreateAtlasTexture();
    bool RasteriseIntoCell(GlyphKey source, int32_t cell, int32_t &advance, int32_t &lineHeight);
    bool RasteriseWithFallback(GlyphKey key, int32_t cell, int32_t &advance, int32_t &lineHeight);
    void UploadCell(int32_t cell, const uint8_t *image, int32_t left, int32_t top, int32_t width,
                    int32_t height, int32_t lineHeight);
    void RequestLocked(GlyphKey key, float priority);
    bool StillHeldLocked(HeldGlyphCells &held);
    bool KeepsEntriesLocked(PlacedGlyphEntries &placed, int32_t fontId, size_t count);
    // The glyph of `cell` left it; texts holding the cell read theirs again.
    void CellLeft(int32_t cell);
    void AllCellsLeft();
    void MarkRequested(GlyphEntry &entry, float priority);
    void EnterGlyph(GlyphKey key, float priority, int32_t cell, int32_t advance,
                    int32_t lineHeight);
    bool PlaceInFreeCells(size_t limit, bool removePending, size_t &placed);
    void ReplaceLeastWanted(size_t placed, size_t batch, GlyphKeySet &evicted);

    std::multiset<int32_t> m_fontReferences;
    std::vector<int32_t> m_fallbackFontIds;
    std::map<GlyphKey, GlyphEntry, GlyphKeyOrder> m_glyphs;
    BitSpaceManager m_cells;
    std::map<GlyphKey, float, GlyphKeyOrder> m_pending;
    int32_t m_cellCount;
    uint32_t m_stamp = 0;
    uint32_t m_texture = 0;
    bool m_initialised = false;
    int32_t m_languageMode = 0;
    int32_t m_windowUsers = 0;
    uint64_t m_handOvers = 0;
    // Per cell: grows each time its glyph leaves it.
    std::vector<uint32_t> m_cellOwners;
    // Reused between glyphs; the rasterisation buffer only grows.
    std::vector<uint8_t> m_rasterBuffer;
    std::vector<uint8_t> m_cellStaging;
};
