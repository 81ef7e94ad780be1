#include "labels/TextBase.h"

#include <atomic>

#include "labels/OverlayGlyphBatch.h"
#include "labels/TextRender.h"
#include "labels/TextRenderActive.h"

uint64_t TextBase::NewGeometryRevision() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void TextBase::ResetFrameState() {
    Lock();
    LockerGuard guard(this);
    m_frameFlags &= ~uint32_t(kTextKept | kTextSubmitted | kTextDrawable);
}

void TextBase::SubmitOnce() {
    // The pass's lock comes before a text's (it takes texts' locks while it
    // draws), so the text is not locked while it enters the pass. Two
    // threads submitting at once are harmless: the pass admits a text once.
    // Each view of a window has a pass of its own: a text shown in two
    // views enters both.
    const TextRender *active = TextRenderActive::instance().Get();
    {
        Lock();
        LockerGuard guard(this);
        if ((m_frameFlags & kTextSubmitted) != 0 && m_submittedTo == active)
            return;
    }
    // A refused submission (no pass, or the pass's admissions of this frame
    // used up) leaves both bits clear: the next MarkVisible asks again.
    if (Submit()) {
        Lock();
        LockerGuard guard(this);
        m_frameFlags |= kTextKept | kTextSubmitted;
        m_submittedTo = active;
    }
}

uint32_t TextBase::GetFrameFlags() {
    Lock();
    LockerGuard guard(this);
    return m_frameFlags;
}

bool TextBase::HasFrameFlag(uint32_t flag) {
    return (GetFrameFlags() & flag) != 0;
}

void TextBase::SetFrameFlag(uint32_t flag) {
    Lock();
    LockerGuard guard(this);
    m_frameFlags |= flag;
}

void TextBase::ClearFrameFlags(uint32_t flags) {
    Lock();
    LockerGuard guard(this);
    m_frameFlags &= ~flags;
}

bool SceneText::Submit() {
    TextRender *pass = TextRenderActive::instance().Get();
    return pass && pass->AddSceneText(this);
}

bool HUDText::Submit() {
    TextRender *pass = TextRenderActive::instance().Get();
    return pass && pass->AddOverlayText(this);
}

void TextBase::DrawInOverlay(OverlayGlyphBatch &batch, double frameTimeMs) {
    batch.Flush();
    Draw(frameTimeMs);
}
