#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3D.h"
#include "labels/CharTextureManager.h"
#include "labels/GlyphKey.h"

// What the atlas-drawn texts share to turn their characters into glyph
// quads: the font a text's face name comes to, the lines of its characters
// in em units, and the atlas cells of the laid-out characters.

// The atlas font id of the face named `fontName`, or of the first default
// face found when no file has that name, with one reference taken for the
// caller; 0 (nothing taken) when no face file is found at all.
int32_t AcquireTextFontId(const std::wstring &fontName);

// Lays `text` out in lines (a line feed starts one) of the font `fontId`:
// four corners per character that has a glyph (characters without one are
// skipped and left out of `laidOut`), the first line's top at y = 0, one em
// per line plus the font's line gap between lines, x from 0 rightwards.
// Width is the widest line; height from the first line's top to the last
// line's bottom. False, everything emptied, when the font has no metrics.
bool LayoutGlyphLines(const std::wstring &text, int32_t fontId, std::wstring &laidOut,
                      std::vector<kmt::Vector3D> &corners, float &width, float &height);

// The atlas coordinates of the laid-out characters' cells, four corners per
// character in the order of LayoutGlyphLines' corners. `held` receives the
// cells they were read from. False as soon as one character is not placed in
// the atlas yet.
bool BuildGlyphTexCoords(const std::wstring &laidOut, int32_t fontId, std::vector<float> &texCoords,
                         HeldGlyphCells &held);

// Asks the atlas for the glyphs of `characters` in the font `fontId`, with
// the text's priority (smaller is more wanted).
void RequestGlyphsOf(const std::wstring &characters, int32_t fontId, float priority);

// Whether any of the evicted keys is a glyph of `fontId` for a character of
// `text`: its cell now holds another glyph.
bool NamesEvictedGlyph(const GlyphKeySet &evicted, int32_t fontId, const std::wstring &text);

// One text's characters laid out in one font, as the atlas-drawn scene texts
// hold them: the laid-out characters and their corners, the size in em, and
// the atlas cells their texture coordinates were read from.
class GlyphRun {
public:
    // A laid-out character's quad in em: its corners are (left, top),
    // (left, bottom), (right, bottom), (right, top), in that order, at z 0.
    struct Box {
        float left, top, right, bottom;
    };
    // LayoutGlyphLines of `text`; false, emptied, when the font has no
    // metrics.
    bool Layout(const std::wstring &text, int32_t fontId);
    void Clear();
    const std::wstring &LaidOut() const { return m_laidOut; }
    // One per laid-out character, em, the first line's top at y = 0: a
    // sixth of the bytes of its four corners, for texts that place every
    // corner again whenever the camera moves.
    const std::vector<Box> &Boxes() const { return m_boxes; }
    float Width() const { return m_width; }
    float Height() const { return m_height; }
    // Whether every laid-out character's glyph is placed in the atlas.
    bool ArePlaced(int32_t fontId);
    // Asks the atlas for the laid-out glyphs with a priority.
    void Request(int32_t fontId, float priority);
    // Brings the atlas entries a request reads into the cache ahead of it.
    void PrefetchPlacedEntries() const;
    // BuildGlyphTexCoords of the laid-out characters into `texCoords`.
    bool BuildTexCoords(int32_t fontId, std::vector<float> &texCoords);
    // Whether coordinates built by BuildTexCoords may name foreign pixels:
    // the atlas handed one of their cells to another glyph since (in this
    // pass, another view's, or while the text was out of every pass). Cells
    // of other texts changing hands leave them standing.
    bool CellsMovedSince(const std::vector<float> &texCoords);

private:
    std::wstring m_laidOut;
    std::vector<Box> m_boxes;
    float m_width = 0.0f;
    float m_height = 0.0f;
    HeldGlyphCells m_texCoordCells;
    PlacedGlyphEntries m_placed;
};
