#pragma once

#include <cstdint>
#include <set>

// A glyph of a font id: the character (a UTF-16 code unit) in the high 16
// bits, the font id in the low 16 bits.
using GlyphKey = uint32_t;

inline GlyphKey MakeGlyphKey(uint32_t character, int32_t fontId) {
    return (character << 16) | (uint32_t(fontId) & 0xFFFFu);
}
inline uint32_t GlyphCharacter(GlyphKey key) { return key >> 16; }
inline int32_t GlyphFontId(GlyphKey key) { return int32_t(key & 0xFFFFu); }
inline GlyphKey WithFontId(GlyphKey key, int32_t fontId) {
    return MakeGlyphKey(GlyphCharacter(key), fontId);
}

// Tables of glyphs are ordered by font id, then character, so the glyphs of
// one font form one range.
struct GlyphKeyOrder {
    static int32_t Rank(GlyphKey key) { return int32_t((key & 0xFFFFu) << 16 | (key >> 16)); }
    bool operator()(GlyphKey a, GlyphKey b) const { return Rank(a) < Rank(b); }
};

// Keys whose cells a refresh gave to other glyphs.
using GlyphKeySet = std::set<GlyphKey, GlyphKeyOrder>;
