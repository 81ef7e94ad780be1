#pragma once

#include <cstdint>

#include "labels/TextVertexArrays.h"

// Glyph quads of overlay texts gathered across texts and drawn in one call.
// Texts draw their own backgrounds and frames between glyphs: they flush the
// batch first, so that what a nearer text draws still covers what a farther
// one drew (the painter's order of the sorted overlay list).
//
// Render thread, with the client vertex arrays free to set (the caller
// brackets the pass's client state) and array buffer 0 bound.
class OverlayGlyphBatch {
public:
    explicit OverlayGlyphBatch(uint32_t atlasTexture) : m_atlas(atlasTexture) {}
    OverlayGlyphBatch(const OverlayGlyphBatch &) = delete;
    OverlayGlyphBatch &operator=(const OverlayGlyphBatch &) = delete;

    void Append(const TextVertexArrays &quads) {
        m_quads.positions.insert(m_quads.positions.end(), quads.positions.begin(),
                                 quads.positions.end());
        m_quads.texCoords.insert(m_quads.texCoords.end(), quads.texCoords.begin(),
                                 quads.texCoords.end());
        m_quads.colours.insert(m_quads.colours.end(), quads.colours.begin(), quads.colours.end());
    }
    // Draws what was appended (modulated by the vertex colours) and empties
    // the batch; leaves 2D texturing on with the atlas bound.
    void Flush();
    size_t VertexCount() const { return m_quads.VertexCount(); }
    // Empties the batch and keeps its storage, for the next frame.
    void Clear() { m_quads.Clear(); }
    void SetAtlas(uint32_t atlasTexture) { m_atlas = atlasTexture; }
    // Draw calls made so far, for tests and diagnostics.
    size_t DrawCalls() const { return m_drawCalls; }

private:
    TextVertexArrays m_quads;
    uint32_t m_atlas;
    size_t m_drawCalls = 0;
};
