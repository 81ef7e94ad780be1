// Texts drawn by the pass on llvmpipe and read back.

#include <gtest/gtest.h>

#include "TextPassFixture.h"
#include "render/GLSLProgram.h"

namespace {

class TextDrawingTest : public ::testing::Test, public test::TextPassFixture {
protected:
    void ShowFully(const std::vector<TextBase *> &texts, void (*scene)() = [] {}) {
        for (int frame = 0; frame < 20; ++frame)
            Frame(texts, scene);
    }
};

TEST_F(TextDrawingTest, WhiteTextShowsWhiteFillInsideABlackRim) {
    Frame({});
    ASSERT_EQ(0, CountPixels(false));
    RefPtr<ScreenSizedText> text = MakeText(L"HI", 20.0f);
    ShowFully({text.get()});
    EXPECT_GT(CountPixels(true), 20);
    EXPECT_GT(CountPixels(false), 20);
}

TEST_F(TextDrawingTest, OnTopTextStaysInFrontOfANearerOpaqueQuad) {
    RefPtr<ScreenSizedText> text = MakeText(L"HI", 20.0f, 0, 50.0);
    ShowFully({text.get()}, [] {
        // A red wall 5 units in front of the eye, between it and the text.
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        glColor3f(1, 0, 0);
        glBegin(GL_QUADS);
        glVertex3f(-10, -10, -5);
        glVertex3f(10, -10, -5);
        glVertex3f(10, 10, -5);
        glVertex3f(-10, 10, -5);
        glEnd();
    });
    EXPECT_GT(CountPixels(true), 20);
}

TEST(TextDrawingWithoutGlslTest, GlyphsDrawWithFixedFunctionTexturing) {
    GLSLProgram::disableSupport();
    {
        test::TextPassFixture fixture;
        RefPtr<ScreenSizedText> text = fixture.MakeText(L"HI", 20.0f);
        for (int frame = 0; frame < 20; ++frame)
            fixture.Frame({text.get()});
        EXPECT_GT(fixture.CountPixels(true), 20);
    }
    GLSLProgram::resetSupport();
}

TEST_F(TextDrawingTest, HiddenTextWhoseGlyphMovedDrawsItsOwnGlyphAgain) {
    CharTextureManager &atlas = CharTextureManager::instance();
    const FontDescriptor dejaVu = DefaultTextFont(test::kDejaVuSans);
    fontId = atlas.GetFontId(dejaVu);
    RefPtr<ScreenSizedText> text = MakeText(L"A", 20.0f);
    ShowFully({text.get()});
    const std::vector<uint8_t> first = target.ReadRGBA();
    ASSERT_GT(CountPixels(true), 10);

    // Hidden until it leaves the pass.
    for (int frame = 0; frame < 25; ++frame)
        Frame({});
    ASSERT_EQ(0u, pass.SceneTextCount());

    // Its font goes and comes back under the same id; another glyph now
    // holds the cell "A" had, and "A" is placed elsewhere.
    ASSERT_TRUE(test::MoveGlyphToAnotherCell(fontId, dejaVu, L'A'));

    ShowFully({text.get()});
    const std::vector<uint8_t> again = target.ReadRGBA();
    ASSERT_EQ(first.size(), again.size());
    size_t differing = 0;
    for (size_t i = 0; i < first.size(); ++i)
        differing += std::abs(int(first[i]) - int(again[i])) > 5;
    EXPECT_EQ(0u, differing);
}

} // namespace

namespace {

// The on-top batch holds the texts farthest first, so that nearer texts
// blend over farther ones; a text's quads are told apart by their depth.
TEST(TextDrawOrderTest, OnTopBatchHoldsFartherTextsFirst) {
    test::TextPassFixture fixture;
    const std::vector<double> depths = {20.0, 60.0, 10.0, 40.0};
    std::vector<RefPtr<ScreenSizedText>> texts;
    std::vector<TextBase *> shown;
    for (double depth : depths) {
        texts.push_back(fixture.MakeText(L"A", 20.0f, 0, depth));
        shown.push_back(texts.back().get());
    }
    for (int frame = 0; frame < 20; ++frame)
        fixture.Frame(shown);
    const TextVertexArrays &batch = fixture.pass.OnTopBatch();
    ASSERT_EQ(depths.size() * 4, batch.VertexCount());
    std::vector<double> drawn;
    for (size_t quad = 0; quad < depths.size(); ++quad)
        drawn.push_back(-double(batch.positions[quad * 4 * 3 + 2]));
    EXPECT_EQ((std::vector<double>{60.0, 40.0, 20.0, 10.0}), drawn);
}

} // namespace
