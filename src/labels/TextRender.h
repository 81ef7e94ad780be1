#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/Locker.h"
#include "core/RefPtr.h"
#include "labels/OverlayGlyphBatch.h"
#include "labels/TextBase.h"
#include "labels/TextVertexArrays.h"
#include "labels/TextViewRecord.h"

class GLSLProgram;

// One text pass: a view's (its scene texts) or a window's (its overlay
// texts). Texts join it while their owners draw them, at most two new ones
// per frame; it keeps them from frame to frame, fades and sorts them, lets
// the atlas place a few of their glyphs, and draws every scene text's quads
// in two batches (depth-tested, then on top) with one shader.
//
// Render thread only, except Reset and Clear, which the host thread calls
// while no render thread runs for the window. Lock order: this pass, then a
// text, then the glyph atlas.
class TextRender : public Locker {
public:
    static constexpr int32_t kAdmissionCap = 2;

    TextRender();
    ~TextRender() override;
    TextRender(const TextRender &) = delete;
    TextRender &operator=(const TextRender &) = delete;

    bool BeginFrame(const TextViewRecord &view);
    bool AddSceneText(TextBase *text);
    bool AddOverlayText(TextBase *text);
    void Render(double frameTimeMs);
    bool EndFrame() { return true; }
    kmt::Vector3D GetViewOrigin() const { return m_view.textOrigin; }

    void Reset();
    void Clear();
    // Deletes the shader program; needs the context it was made in (or one
    // sharing with it) current. Render thread, before its context goes.
    void ReleaseGL();

    // For tests and diagnostics.
    size_t SceneTextCount();
    size_t OverlayTextCount();
    // Vertices of both batches of the last Render.
    size_t BatchVertexCount();
    // How many frames the pass has begun; read from any thread.
    uint64_t GetFrameCount() const { return m_frames.load(std::memory_order_relaxed); }
    const TextVertexArrays &DepthTestedBatch() const { return m_depthTested; }
    const TextVertexArrays &OnTopBatch() const { return m_onTop; }
    // Draw calls of overlay glyphs since the pass was made.
    size_t OverlayGlyphDrawCalls() const { return m_overlayBatch.DrawCalls(); }

private:
    // Texts ordered by address; found by plain pointer.
    struct ByAddress {
        using is_transparent = void;
        static const TextBase *Of(const RefPtr<TextBase> &text) { return text.get(); }
        static const TextBase *Of(const TextBase *text) { return text; }
        template <class A, class B> bool operator()(const A &a, const B &b) const {
            return Of(a) < Of(b);
        }
    };
    using TextSet = std::set<RefPtr<TextBase>, ByAddress>;
    // A set and a list of its texts in its order: walking a list is faster,
    // and the list is made again only when the set changes.
    struct TextList {
        TextSet set;
        std::vector<TextBase *> order;
        bool stale = false;
        void Clear();
        void DropUnkept();
    };
    bool Admit(TextList &texts, TextBase *text);
    void BuildBatches();
    void DrawOverlayTexts(double frameTimeMs);
    void DrawBatches(const kmt::Vector3D &translation);
    void DrawBatch(const TextVertexArrays &batch, uint32_t atlas, bool shaded);
    void ReleaseAll();
    void ForgetTexts();

    // A text to draw with its depth, read once per frame: sorting by a
    // depth read in each comparison would take the text's lock every time.
    struct DrawEntry {
        double depth;
        TextBase *text;
    };

    // A text's part of the batches as last built: which text, its quads'
    // revisions, and the batch they went to.
    struct BatchSource {
        TextBase *text;
        uint64_t appearance;
        uint64_t revision;
        bool onTop;
        bool operator==(const BatchSource &) const = default;
    };
    // Where a source's quads lie in its batch.
    struct BatchSpan {
        size_t firstVertex;
        size_t vertexCount;
    };
    bool CopyMovedPositions();

    TextList m_overlayTexts;
    TextList m_sceneTexts;
    std::vector<DrawEntry> m_overlayDrawList;
    std::vector<DrawEntry> m_sceneDrawList;
    std::vector<BatchSource> m_batchSources;
    std::vector<BatchSource> m_builtSources;
    std::vector<BatchSpan> m_builtSpans; // one per built source
    // Whether m_builtSources says what the batches hold; false while they
    // hold the quads of a text that keeps no revision.
    bool m_builtSourcesKnown = true;
    TextVertexArrays m_depthTested;
    TextVertexArrays m_onTop;
    // Whether every rim of the batch is black, as last built.
    bool m_depthTestedRimsBlack = true;
    bool m_onTopRimsBlack = true;
    OverlayGlyphBatch m_overlayBatch{0};
    TextViewRecord m_view;
    int32_t m_admitted = 0;
    std::atomic<uint64_t> m_frames{0};
    std::unique_ptr<GLSLProgram> m_program;
};

// Frustum of a perspective projection (GL column order); false, outputs
// untouched, for any other projection.
bool GetPerspectiveFrustum(const double m[16], double &left, double &right, double &bottom,
                           double &top, double &zNear, double &zFar);
