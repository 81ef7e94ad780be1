#include "labels/TextBase.h"

#include "labels/TextRender.h"
#include "labels/TextRenderActive.h"

void TextBase::ResetFrameState() {
    Lock();
    LockerGuard guard(this);
    m_frameFlags &= ~uint32_t(kTextKept | kTextSubmitted | kTextDrawable);
}

void TextBase::SubmitOnce() {
    Lock();
    LockerGuard guard(this);
    if (m_frameFlags & kTextSubmitted)
        return;
    // A refused submission (no pass, or the pass's admissions of this frame
    // used up) leaves both bits clear: the next MarkVisible asks again.
    if (Submit())
        m_frameFlags |= kTextKept | kTextSubmitted;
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
    Lock();
    LockerGuard guard(this);
    TextRender *pass = TextRenderActive::instance().Get();
    return pass && pass->AddSceneText(this);
}

bool HUDText::Submit() {
    Lock();
    LockerGuard guard(this);
    TextRender *pass = TextRenderActive::instance().Get();
    return pass && pass->AddOverlayText(this);
}
