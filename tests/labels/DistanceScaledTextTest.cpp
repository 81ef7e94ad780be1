/*
 * Tests text labels that stand in the world, from the pure box layout up to the pixels drawn. The
 * fixture holds a camera and an offscreen target; tests build a label from a description, run it
 * through several frames and then look at its counters, geometry or image. The counters tell the
 * kinds of rebuilding apart: layout follows the description, glyph cells follow the atlas, and
 * positions follow the camera. Several frames are run first because a fresh label has to wait for
 * its glyphs to be placed.
 */
#include <gtest/gtest.h>

#include "LabelViewFixture.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include "TextPassFixture.h"
#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "labels/DistanceScaledText.h"
#include "labels/FreeTypeGlyphInfo.h"

using kmt::Vector3D;
using kmt::math::kDegToRad;

namespace {

// Each case lays out a 32 x 32 icon with a 100 x 20 text. Expected values are width, height, icon
// x and y, text x and y, anchor x and y. Overlaid, the box is the larger of both: 100 x 32, with
// the icon at (100 - 32) / 2 = 34 and the text at -(32 - 20) = -12. Stacked, the heights add up to
// 52; side by side, the widths add up to 132. The anchor is at minus half the width and at the
// full height.
TEST(LabelBoxLayout, TextAndIconCases) {
    struct Case {
        uint8_t over;
        int32_t horizontal, vertical;
        DistanceScaledText::Box expected;
    } cases[] = {
        // Text over a centred icon, both at the bottom of the box.
        {1, 2, 1, {100, 32, 34, 0, 0, -12, -50, 32}},
        // Icon centred under the text.
        {0, 2, 0, {100, 52, 34, -20, 0, 0, -50, 52}},
        // Icon at the text's right, centred beside it.
        {0, 0, 2, {132, 32, 100, 0, 0, -6, -66, 32}},
        // Text over the icon, top-left aligned.
        {1, 0, 0, {100, 32, 0, 0, 0, 0, -50, 32}},
    };
    for (const Case &c : cases) {
        DistanceScaledTextInfo info;
        info.textOverIcon = c.over;
        info.horizontalAlign = c.horizontal;
        info.verticalAlign = c.vertical;
        const DistanceScaledText::Box b = DistanceScaledText::LayoutBox(info, 32, 32, 100, 20);
        const DistanceScaledText::Box &e = c.expected;
        // Comparing the boxes as vectors prints all eight values when one is off.
        EXPECT_EQ((std::vector<float>{e.width, e.height, e.iconX, e.iconY, e.textX, e.textY,
                                      e.anchorX, e.anchorY}),
                  (std::vector<float>{b.width, b.height, b.iconX, b.iconY, b.textX, b.textY,
                                      b.anchorX, b.anchorY}))
            << int(c.over) << c.horizontal << c.vertical;
    }
}

using test::WorldAt;

// A camera 100 m above (0, 0) looking north, level; labels 500 m ahead.
class DistanceScaledTextTest : public ::testing::Test, public test::TextPassFixture {
protected:
    DistanceScaledTextTest() { test::LookNorthFrom100m(view); }

    // The description the tests start from; each changes only what it is about.
    DistanceScaledTextInfo Info(const std::wstring &text) {
        DistanceScaledTextInfo info;
        info.text = text;
        info.fontName = L"Arial";
        info.fontSize = 18;
        info.textColor = 0x0000FF; // red
        info.outlineColor = 0;
        info.scaleFactor = 5.0; // natural size beyond 500 m
        info.fadePixelHeight = 0;
        info.leaderMode = 2;
        info.leaderLength = 100.0;
        info.placementPosition = test::NorthAhead(500.0);
        return info;
    }

    // The label is reference counted, so it goes into a RefPtr at once and needs no delete.
    RefPtr<DistanceScaledText> MakeLabel(const DistanceScaledTextInfo &info) {
        RefPtr<DistanceScaledText> label(new DistanceScaledText);
        label->InitLabel(info, false, true);
        return label;
    }

    void Frames(DistanceScaledText *label, int count) {
        for (int i = 0; i < count; ++i)
            Frame({label}, [this] {
                // The eye is put at the origin, so the matrix only turns the view. The camera's
                // place must therefore already be taken out of the label's positions, which is why
                // moving the camera rebuilds them.
                glMatrixMode(GL_MODELVIEW);
                glLoadIdentity();
                gluLookAt(0, 0, 0, view.forward.x, view.forward.y, view.forward.z, view.up.x,
                          view.up.y, view.up.z);
            });
    }

    // Moves along the line of sight without turning.
    void MoveCamera(double metres) {
        view.eye = view.eye + view.forward * metres;
    }
};

TEST_F(DistanceScaledTextTest, TwoLinesMeasureTheWiderAdvance) {
    RefPtr<DistanceScaledText> a = MakeLabel(Info(L"A"));
    RefPtr<DistanceScaledText> w = MakeLabel(Info(L"W"));
    RefPtr<DistanceScaledText> both = MakeLabel(Info(L"A\nW"));
    FontMetrics m;
    ASSERT_TRUE(FreeTypeGlyphInfo::instance().GetFontMetrics(m, both->GetFontId()));
    // Heights are measured in units of one line cell, and the descender is negative. With an
    // ascender of 15, a descender of -4 and a gap of 1, the cell is 19 and a line step 20/19.
    const float cell = float(m.ascender - m.descender);
    const float step = float(m.ascender - m.descender + m.lineGap) / cell;
    // Two steps less the gap after the last line; in the same example 40/19 - 1/19 = 39/19.
    EXPECT_FLOAT_EQ(2.0f * step - float(m.lineGap) / cell, both->GetTextHeight());
    EXPECT_FLOAT_EQ(std::max(a->GetTextWidth(), w->GetTextWidth()), both->GetTextWidth());
    // The line break parts the lines but is not itself laid out.
    EXPECT_EQ(L"AW", both->GetLaidOutText());
}

TEST_F(DistanceScaledTextTest, MissingFamilyTakesTheFirstDefaultFaceAndMissingCharactersNoRoom) {
    DistanceScaledTextInfo info = Info(L"AB");
    RefPtr<DistanceScaledText> arial = MakeLabel(info);
    info.fontName = L"No Such Family";
    // The middle character is from Unicode's private use area, for which the fonts here have no
    // glyph. It must be dropped without leaving a gap, so the width equals that of plain AB.
    info.text = L"A\uE000B";
    RefPtr<DistanceScaledText> missing = MakeLabel(info);
    ASSERT_NE(0, arial->GetFontId());
    EXPECT_EQ(arial->GetFontId(), missing->GetFontId());
    EXPECT_EQ(L"AB", missing->GetLaidOutText());
    EXPECT_FLOAT_EQ(arial->GetTextWidth(), missing->GetTextWidth());
}

TEST_F(DistanceScaledTextTest, CameraMovesRebuildPositionsButNotLayoutOrGlyphCells) {
    RefPtr<DistanceScaledText> label = MakeLabel(Info(L"AB"));
    Frames(label.get(), 4);
    // No flags left means the label is fully built; counting from an unfinished state would mix
    // late building with what the camera move causes.
    ASSERT_EQ(0u, label->GetBuildFlags());
    const uint32_t layouts = label->GetLayoutCount();
    const uint32_t cells = label->GetTexCoordBuildCount();
    // A copy, since the label's own geometry is rebuilt by the next frames.
    const std::vector<float> before = label->GetGeometry().positions;
    MoveCamera(50.0);
    Frames(label.get(), 1);
    EXPECT_EQ(0u, label->GetBuildFlags());
    EXPECT_NE(before, label->GetGeometry().positions);
    EXPECT_EQ(layouts, label->GetLayoutCount());
    EXPECT_EQ(cells, label->GetTexCoordBuildCount());

    // Any change of the description, even a colour, reruns the refresh.
    label->EditInfo([](DistanceScaledTextInfo &info) { info.textColor = 0x00FF00; });
    Frames(label.get(), 1);
    EXPECT_EQ(layouts + 1, label->GetLayoutCount());
    // The description gives green as 0x00FF00; the vertex colour has full alpha added in the top
    // byte.
    EXPECT_EQ(0xFF00FF00u, label->GetGeometry().colours.front());
}

TEST_F(DistanceScaledTextTest, LabelMatrixWaitsForThePreparedFrame) {
    RefPtr<DistanceScaledText> label = MakeLabel(Info(L"AB"));
    Frames(label.get(), 4);
    kmt::Matrix4D m;
    ASSERT_TRUE(label->GetLabelMatrix(m));
    label->SetLabelInfo(Info(L"ABC"));
    // The matrices belong to the old text as soon as the description is replaced, so both are
    // withheld until frames have prepared the new one.
    EXPECT_FALSE(label->GetLabelMatrix(m));
    EXPECT_FALSE(label->GetNoScaleLabelMatrix(m));
    Frames(label.get(), 3);
    EXPECT_TRUE(label->GetLabelMatrix(m));
}

// Glyph cells read before a hand-over of one of them are read again when the
// label is told (in the pass); a cell of another glyph changing hands out of
// the pass leaves them standing.
TEST_F(DistanceScaledTextTest, EvictedGlyphCellsAreReadAgain) {
    RefPtr<DistanceScaledText> label = MakeLabel(Info(L"AB"));
    Frames(label.get(), 4);
    const uint32_t cells = label->GetTexCoordBuildCount();

    // Only the label is told; the atlas still holds the letter. The counter must therefore rise by
    // exactly one for the notice alone.
    label->OnGlyphsEvicted({MakeGlyphKey(L'B', label->GetFontId())});
    Frames(label.get(), 1);
    EXPECT_EQ(cells + 1, label->GetTexCoordBuildCount());

    // Out of the pass: another font's glyphs leave the atlas.
    CharTextureManager &atlas = CharTextureManager::instance();
    const int32_t other = atlas.GetFontId(DefaultTextFont(test::kDejaVuSans));
    GlyphKeySet evicted;
    atlas.BeginFrame();
    atlas.RequestGlyph(MakeGlyphKey(L'Q', other), 1.0f);
    // This refresh runs outside the label's pass, so nobody tells the label about it.
    atlas.Refresh(evicted);
    const uint64_t handOvers = atlas.GetHandOverCount();
    atlas.ReleaseFontId(other);
    // Confirms that a cell really changed hands; otherwise the unchanged counter below would prove
    // nothing.
    ASSERT_GT(atlas.GetHandOverCount(), handOvers);
    Frames(label.get(), 1);
    EXPECT_EQ(cells + 1, label->GetTexCoordBuildCount());
    GlyphTexCoords b;
    ASSERT_TRUE(atlas.GetGlyphTexCoords(b, MakeGlyphKey(L'B', label->GetFontId())));
    const std::vector<float> uv = label->GetGeometry().texCoords;
    // Two glyphs with four corners of two coordinates each make 16 values, so B's first corner is
    // at 8 and 9.
    ASSERT_EQ(16u, uv.size());
    EXPECT_FLOAT_EQ(b.u, uv[8]);
    EXPECT_FLOAT_EQ(b.v, uv[9]);
}

// Red text with a black rim above the anchor, and the yellow leader line
// from the anchor down to its foot 100 m below.
TEST_F(DistanceScaledTextTest, DrawsRimmedTextAndLeaderLine) {
    RefPtr<DistanceScaledText> label = MakeLabel(Info(L"AB"));
    Frames(label.get(), 6);
    ASSERT_EQ(0u, label->GetBuildFlags());
    const std::vector<uint8_t> rgba = target.ReadRGBA();
    // Rows count upwards from the bottom: the text is looked for above the middle row and the
    // leader below it.
    auto at = [&](int x, int y) { return &rgba[(size_t(y) * kSide + x) * 4]; };
    int red = 0, dark = 0, yellow = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint8_t *p = at(x, y);
            // The limits leave room for blended edge pixels, which are neither clearly red nor
            // clearly dark and are not counted.
            if (y > kSide / 2 && p[0] > 200 && p[1] < 60 && p[2] < 60)
                ++red;
            if (y > kSide / 2 && p[0] < 50 && p[1] < 50 && p[2] < 50)
                ++dark;
        }
    // The leader runs down the middle column from the anchor.
    for (int y = kSide / 2 - 18; y < kSide / 2 - 4; ++y)
        for (int x = kSide / 2 - 1; x <= kSide / 2 + 1; ++x) {
            // The band is 14 rows by 3 columns and ends a few rows short of the anchor. Three
            // columns are searched because the line may fall on either side of the exact middle.
            const uint8_t *p = at(x, y);
            yellow += p[0] > 200 && p[1] > 200 && p[2] < 60;
        }
    // Lower bounds only, so that small differences in how glyphs and lines are rasterized do not
    // fail the test.
    EXPECT_GT(red, 30);
    EXPECT_GT(dark, 20);
    EXPECT_GE(yellow, 10);
}

} // namespace
