// Texts drawn by the pass on llvmpipe and read back.

#include <gtest/gtest.h>

#include <algorithm>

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

// The pass draws batches whose rims are all black without the rim shader;
// the pixels must be those the shader gives. The reference draws the pass's
// own batch through the shader, in the pass's state.
TEST_F(TextDrawingTest, BlackRimmedTextsDrawThePixelsOfTheRimShader) {
    std::vector<RefPtr<ScreenSizedText>> texts;
    std::vector<TextBase *> shown;
    const uint32_t colours[] = {0xFFFFFF, 0x3366CC, 0x00FF80, 0x102030};
    for (int i = 0; i < 4; ++i) {
        // Overlapping, so that glyphs blend over each other's rims.
        texts.push_back(MakeText(L"HAg", 16.0f + 4.0f * float(i), 0, 10.0 + 5.0 * i));
        SceneTextStyle style;
        style.text = L"HAg";
        style.fontId = fontId;
        style.colour = colours[i];
        style.size = 16.0f + 4.0f * float(i);
        style.anchor = {-2.0 + 0.7 * i, 1.0 - 0.6 * i, -10.0 - 5.0 * i};
        texts.back()->UpdateStyle(style);
        shown.push_back(texts.back().get());
    }
    ShowFully(shown);
    const std::vector<uint8_t> drawn = target.ReadRGBA();
    const TextVertexArrays &batch = pass.OnTopBatch();
    ASSERT_EQ(4u * 3 * 4, batch.VertexCount());

    GLSLProgram shader;
    shader.load(
        "void main(void)\n{\n\tgl_FrontColor = gl_Color;\n"
        "\tgl_FrontSecondaryColor = gl_SecondaryColor;\n"
        "\tgl_TexCoord[0] = gl_MultiTexCoord0;\n\tgl_Position = ftransform();\n}\n",
        "uniform sampler2D Tex;\nvoid main(void)\n{\n"
        "\tvec4 texColor = texture2D(Tex, gl_TexCoord[0].st);"
        "\tgl_FragColor.rgb = mix(gl_SecondaryColor.rgb, gl_Color.rgb, texColor.rgb);\n"
        "\tgl_FragColor.a = texColor.a * gl_Color.a;\n}\n",
        false);
    ASSERT_TRUE(shader.isLinked());
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    shader.begin();
    shader.setUniform("Tex", 0);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, CharTextureManager::instance().GetAtlasTexture());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, batch.colours.data());
    glSecondaryColorPointer(3, GL_UNSIGNED_BYTE, 0, batch.secondaryColours.data());
    glTexCoordPointer(2, GL_FLOAT, 0, batch.texCoords.data());
    glVertexPointer(3, GL_FLOAT, 0, batch.positions.data());
    glDrawArrays(GL_QUADS, 0, GLsizei(batch.VertexCount()));
    glPopClientAttrib();
    glPopAttrib();
    shader.end();
    const std::vector<uint8_t> shaded = target.ReadRGBA();

    ASSERT_EQ(drawn.size(), shaded.size());
    size_t differing = 0, coloured = 0;
    for (size_t p = 0; p + 3 < drawn.size(); p += 4) {
        differing += !std::equal(&drawn[p], &drawn[p + 4], &shaded[p]);
        coloured += drawn[p + 2] != 255 || drawn[p] != 0;
    }
    EXPECT_GT(coloured, 200u);
    EXPECT_EQ(0u, differing);
}

// Texturing state a pass before left behind (a scaled texture matrix, a
// second unit textured in red, texture coordinates generated) does not
// reach the glyphs: the text shader would ignore it too.
TEST_F(TextDrawingTest, TexturingStateLeftBehindDoesNotReachTheGlyphs) {
    RefPtr<ScreenSizedText> text = MakeText(L"HAg", 20.0f);
    ShowFully({text.get()});
    const std::vector<uint8_t> clean = target.ReadRGBA();
    ASSERT_GT(CountPixels(true), 20);

    GLuint red = 0;
    glGenTextures(1, &red);
    const uint8_t redTexel[4] = {255, 0, 0, 255};
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, red);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, redTexel);
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glScalef(0.5f, 2.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_GEN_S);
    Frame({text.get()});
    const std::vector<uint8_t> leftBehind = target.ReadRGBA();
    glDisable(GL_TEXTURE_GEN_S);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &red);
    EXPECT_EQ(clean, leftBehind);
}

// After a reset the pass draws none of the texts it held.
TEST_F(TextDrawingTest, ResetPassDrawsNothingOfItsFormerTexts) {
    RefPtr<ScreenSizedText> text = MakeText(L"HI", 20.0f);
    ShowFully({text.get()});
    ASSERT_GT(CountPixels(true), 20);
    pass.Reset();
    Frame({});
    EXPECT_EQ(0, CountPixels(true));
    EXPECT_EQ(0, CountPixels(false));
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
    const FontRequest dejaVu = DefaultTextFont(test::kDejaVuSans);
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
