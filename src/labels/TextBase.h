#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Locker.h"
#include "labels/GlyphKey.h"
#include "labels/TextViewRecord.h"
#include "labels/TextVertexArrays.h"

class OverlayGlyphBatch;
class TextRender;

// Frame-state bits of a text.
enum TextFrameFlags : uint32_t {
    kTextKept = 0x02,      // in the active pass's set, kept at the next pass
    kTextSubmitted = 0x04, // handed to the pass; not handed again
    kTextDrawable = 0x08,  // prepared, given glyphs and drawn in this pass
    kTextOnTop = 0x10,     // drawn after depth-tested texts, depth test off
};

// A text drawn from the glyph atlas: reference counted, with its own lock
// (taken by every operation; re-entrant), and taking part in the per-view
// text pass. Its owner calls MarkVisible in every frame it should show; the
// pass that is active then keeps it, fades it, lets it build its glyph quads
// and draws them.
class TextBase : public ReferenceCounter {
public:
    TextBase() = default;
    ~TextBase() override = default;

    virtual void Update(const TextViewRecord &view) = 0;
    virtual void Prepare(const TextViewRecord &view) = 0;
    virtual void AppendGeometry(TextVertexArrays &batch) = 0;
    // Never called; kept so that the operations keep their places.
    virtual void Reserved6(void *) {}
    virtual double GetSortDepth() = 0;
    // Hands the text to the active pass.
    virtual bool Submit() = 0;
    virtual void RequestGlyphs() = 0;
    virtual void OnGlyphsEvicted(const GlyphKeySet &keys) = 0;
    // What the text draws itself, outside the pass's batches.
    virtual void Draw(double frameTimeMs) = 0;
    virtual void MarkVisible() = 0;
    virtual void ResetFrameState();
    virtual void Reserved14(void *) {}
    // Never called; every text answers 0.
    virtual double Reserved15() { return 0.0; }
    // Draws the text in a window's overlay pass, whose glyphs may share one
    // draw with other texts' (see OverlayGlyphBatch). By default the text
    // draws itself after what the batch holds.
    virtual void DrawInOverlay(OverlayGlyphBatch &batch, double frameTimeMs);
    // Changes (to a value no other text had) whenever what AppendGeometry
    // adds may change: a pass whose texts all kept theirs since it last
    // built its batches draws those again as they are. 0 for a text that
    // does not keep one, whose quads are copied into every frame's batch.
    virtual uint64_t GetGeometryRevision() { return 0; }
    // Changes whenever what AppendGeometry adds may change in anything but
    // its positions (how many quads, their atlas coordinates, colours): a
    // text whose geometry revision changed while this one held, as when the
    // camera moves, has only its positions copied into its place in the
    // pass's batch (CopyPositions). 0 for a text that does not keep one.
    virtual uint64_t GetAppearanceRevision() { return 0; }
    // Writes the positions AppendGeometry would add over `vertexCount`
    // vertices of `positions` from `firstVertex`; false, writing nothing,
    // where the text would add another number of vertices.
    virtual bool CopyPositions(std::vector<float> & /*positions*/, size_t /*firstVertex*/,
                               size_t /*vertexCount*/) {
        return false;
    }

    // Enters the active pass unless already submitted to it (kTextSubmitted).
    void SubmitOnce();
    uint32_t GetFrameFlags();
    bool HasFrameFlag(uint32_t flag);

protected:
    static uint64_t NewGeometryRevision();
    void SetFrameFlag(uint32_t flag);
    void ClearFrameFlags(uint32_t flags);

private:
    uint32_t m_frameFlags = 0;
    // The pass the text was last handed to; compared only, never followed.
    const TextRender *m_submittedTo = nullptr;
};

// Texts anchored in the scene: they join the pass's scene set.
class SceneText : public TextBase {
public:
    bool Submit() override;
};

// Screen-space texts: they join the pass's overlay set.
class HUDText : public TextBase {
public:
    bool Submit() override;
};
