/*
 * The singleton holds no pass itself: reads and writes go to the current frame's values, and
 * nested scopes unwind in reverse, each restoring the pointer it saved when built.
 */
#include "labels/TextRenderActive.h"

#include "core/FrameValues.h"

TextRenderActive &TextRenderActive::instance() {
    static TextRenderActive active;
    return active;
}

TextRender *TextRenderActive::Get() const {
    return CurrentFrame().activeTextPass;
}

void TextRenderActive::Set(TextRender *pass) {
    CurrentFrame().activeTextPass = pass;
}

ActiveTextPassScope::ActiveTextPassScope(TextRender *pass)
    : m_previous(TextRenderActive::instance().Get()) {
    TextRenderActive::instance().Set(pass);
}

ActiveTextPassScope::~ActiveTextPassScope() {
    TextRenderActive::instance().Set(m_previous);
}
