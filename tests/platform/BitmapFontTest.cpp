/*
 * Checks that face names resolve to font files and that glyphs turned into OpenGL display lists
 * put pixels on the screen. Each list is drawn into a small offscreen target, read back and judged
 * by its number of bright pixels. The target must exist before any list is made, since it supplies
 * the context.
 */
#include "platform/font/BitmapFont.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "support/OffscreenTarget.h"

namespace {

using platform::BitmapFont;

TEST(BitmapFontTest, FaceNamesMapToInstalledFonts) {
    EXPECT_NE(std::string::npos, BitmapFont::FontFileFor(L"Arial").find(".ttf"));
    EXPECT_NE(std::string::npos, BitmapFont::FontFileFor(L"\u5B8B\u4F53").find("wqy"));
    EXPECT_NE(std::string::npos, BitmapFont::FontFileFor(L"SimHei").find("wqy"));
}

// Counts lit pixels after drawing a list at the lower left of the target.
int LitPixelsAfterDrawing(test::OffscreenTarget &target, GLuint list) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, target.Width(), 0, target.Height(), -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    // The colour must be set before this call, because OpenGL fixes the bitmap colour when the
    // raster position is set.
    glRasterPos2i(4, 8);
    glCallList(list);
    glFinish();
    int lit = 0;
    const std::vector<uint8_t> pixels = target.ReadRGBA();
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit += pixels[i] > 128;
    return lit;
}

TEST(BitmapFontTest, DisplayListsDrawTheGlyphs) {
    test::OffscreenTarget target(32, 32);
    ASSERT_TRUE(target.IsValid());
    BitmapFont latin(L"Arial", 12);
    ASSERT_TRUE(latin.IsValid());
    const GLuint base = glGenLists(256);
    ASSERT_TRUE(latin.UseFontBitmaps(0, 256, base));
    // Lists are numbered from base by character code, so adding a character selects its glyph.
    EXPECT_GT(LitPixelsAfterDrawing(target, base + 'W'), 10);
    EXPECT_EQ(0, LitPixelsAfterDrawing(target, base + ' '));

    BitmapFont chinese(L"\u5B8B\u4F53", 12);
    // The first list number equals the character code here, so the code itself can be called as a
    // list.
    ASSERT_TRUE(chinese.UseFontBitmaps(0x4E2D, 1, 0x4E2D));
    EXPECT_GT(LitPixelsAfterDrawing(target, 0x4E2D), 10);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
    glDeleteLists(base, 256);
    glDeleteLists(0x4E2D, 1);
}

} // namespace
