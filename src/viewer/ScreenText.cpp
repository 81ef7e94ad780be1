/*
 * Draws bitmap-font text in window pixels and puts saved GL state back afterwards. A caller
 * installs its font's list base for the thread, opens a pixel frame and then draws strings, which
 * read that base. The scopes must end in reverse order on the same thread, since the base and the
 * GL stacks nest.
 */
#include "viewer/ScreenText.h"

#include <GL/glew.h>

#include <algorithm>
#include <vector>


namespace {

thread_local uint32_t t_fontListBase = 0;

} // namespace

uint32_t CurrentFontListBase() {
    return t_fontListBase;
}

FontListScope::FontListScope(uint32_t base) : m_previous(t_fontListBase) {
    t_fontListBase = base;
}

FontListScope::~FontListScope() {
    t_fontListBase = m_previous;
}

OverlayStateGuard::OverlayStateGuard() {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

OverlayStateGuard::~OverlayStateGuard() {
    // Matrices are popped before the attributes, because glPopAttrib also restores the matrix mode
    // that the constructor saved first.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

ScreenTextScope::ScreenTextScope(int32_t width, int32_t height) {
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

ScreenTextScope::~ScreenTextScope() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glPopClientAttrib();
}

void DrawWideText(int32_t x, int32_t y, const std::wstring &text) {
    std::vector<uint16_t> names;
    names.reserve(text.size());
    for (wchar_t c : text)
        names.push_back(static_cast<uint16_t>(c));
    // A position outside the clip volume is invalid in GL, and the string is then not drawn.
    glRasterPos2i(x, y);
    glListBase(CurrentFontListBase());
    glCallLists(static_cast<GLsizei>(names.size()), GL_UNSIGNED_SHORT, names.data());
}

void DrawNarrowText(int32_t x, int32_t y, const std::string &text, size_t count) {
    glRasterPos2i(x, y);
    glListBase(CurrentFontListBase());
    // A count of 10 on a 4-character text draws 4. With a list base of 1000, 'A' (65) calls list
    // 1065.
    glCallLists(static_cast<GLsizei>(std::min(count, text.size())), GL_UNSIGNED_BYTE, text.c_str());
}
