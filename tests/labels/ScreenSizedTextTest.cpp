#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "TextPassFixture.h"

namespace {

class ScreenSizedTextTest : public ::testing::Test, public test::TextPassFixture {
protected:
    // Frames until the text's glyphs are placed and its fade is full.
    void ShowFully(const std::vector<TextBase *> &texts) {
        for (int frame = 0; frame < 30; ++frame)
            Frame(texts);
    }
    // The quads of those texts the pass draws, farthest first: what its
    // batch must hold.
    static TextVertexArrays DrawnQuads(const std::vector<ScreenSizedText *> &texts) {
        std::vector<std::pair<double, ScreenSizedText *>> drawn;
        for (ScreenSizedText *text : texts)
            if (text->HasFrameFlag(kTextDrawable) && text->GetDirtyBits() == 0)
                drawn.push_back({text->GetSortDepth(), text});
        std::sort(drawn.begin(), drawn.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        TextVertexArrays quads;
        for (const auto &[depth, text] : drawn)
            quads.Append(text->GetGeometry());
        return quads;
    }
    void ExpectBatchHolds(const TextVertexArrays &expected, int frame) {
        const TextVertexArrays &batch = pass.OnTopBatch();
        ASSERT_EQ(expected.positions, batch.positions) << "frame " << frame;
        ASSERT_EQ(expected.texCoords, batch.texCoords) << "frame " << frame;
        ASSERT_EQ(expected.colours, batch.colours) << "frame " << frame;
        ASSERT_EQ(expected.secondaryColours, batch.secondaryColours) << "frame " << frame;
    }
};

TEST_F(ScreenSizedTextTest, FadesInOverTenPassesAndLeavesAboutTwentyAfter) {
    RefPtr<ScreenSizedText> text = MakeText(L"Fade");
    std::vector<float> fades;
    for (int frame = 0; frame < 10; ++frame) {
        Frame({text.get()});
        fades.push_back(text->GetFade());
    }
    EXPECT_LT(fades[8], 1.0f);
    EXPECT_EQ(1.0f, fades[9]);
    int framesToLeave = 0;
    while (pass.SceneTextCount() > 0 && framesToLeave < 40) {
        Frame({});
        ++framesToLeave;
    }
    EXPECT_GE(framesToLeave, 19);
    EXPECT_LE(framesToLeave, 22);
    EXPECT_FALSE(text->HasFrameFlag(kTextKept | kTextSubmitted | kTextDrawable));
}

TEST_F(ScreenSizedTextTest, AnchorModesShiftTheBlockByItsSize) {
    std::vector<RefPtr<ScreenSizedText>> texts;
    std::vector<TextBase *> shown;
    for (int32_t mode : {0, 1, 2, 3, 5}) {
        texts.push_back(MakeText(L"Ab\nc", 20.0f, mode));
        shown.push_back(texts.back().get());
    }
    ShowFully(shown);
    std::vector<std::vector<float>> positions;
    for (const auto &text : texts) {
        positions.push_back(text->GetGeometry().positions);
        ASSERT_FALSE(positions.back().empty());
    }
    const float width = texts[0]->GetTextWidth(), height = texts[0]->GetTextHeight();
    ASSERT_GT(width, 0.0f);
    ASSERT_GT(height, 1.0f); // two lines
    // World units per em, from mode 1's shift of the first vertex.
    const float perEm = (positions[1][0] - positions[0][0]) / width;
    ASSERT_GT(perEm, 0.0f);
    for (size_t v = 0; v < positions[0].size(); v += 3) {
        EXPECT_NEAR(positions[0][v] + width * perEm, positions[1][v], 1e-4);
        EXPECT_NEAR(positions[0][v + 1], positions[1][v + 1], 1e-4);
        EXPECT_NEAR(positions[0][v], positions[2][v], 1e-4);
        EXPECT_NEAR(positions[0][v + 1] - height * perEm, positions[2][v + 1], 1e-4);
        EXPECT_NEAR(positions[0][v] + width * perEm, positions[3][v], 1e-4);
        EXPECT_NEAR(positions[0][v + 1] - height * perEm, positions[3][v + 1], 1e-4);
    }
    EXPECT_EQ(positions[0], positions[4]);
}

TEST_F(ScreenSizedTextTest, TextKeepsItsPixelHeightAtAnyDistance) {
    RefPtr<ScreenSizedText> nearText = MakeText(L"H", 20.0f, 0, 10.0);
    RefPtr<ScreenSizedText> farText = MakeText(L"H", 20.0f, 0, 100.0);
    ShowFully({nearText.get(), farText.get()});
    auto pixelHeight = [&](ScreenSizedText &text, double depth) {
        const std::vector<float> p = text.GetGeometry().positions;
        // First glyph: top-left then bottom-left corner; projected height.
        const double worldHeight = p[1] - p[4];
        return worldHeight / depth / view.frustum[3] * (kSide / 2.0) * view.frustum[4];
    };
    const double em = pixelHeight(*nearText, 10.0);
    EXPECT_NEAR(20.0, em, 0.5);
    EXPECT_NEAR(em, pixelHeight(*farText, 100.0), 0.01);
}

TEST_F(ScreenSizedTextTest, NewColourThroughUpdateStyleRebuildsEverything) {
    RefPtr<ScreenSizedText> text = MakeText(L"Colour");
    ShowFully({text.get()});
    ASSERT_EQ(0u, text->GetDirtyBits());
    SceneTextStyle style;
    style.text = L"Colour";
    style.fontId = fontId;
    style.colour = 0x0000FF;
    style.size = 20.0f;
    style.anchor = {0, 0, -10};
    text->UpdateStyle(style);
    EXPECT_EQ(uint32_t(ScreenSizedText::kDirtyAll), text->GetDirtyBits());
    Frame({text.get()});
    EXPECT_EQ(0xFF0000FFu, text->GetGeometry().colours.at(0));
}

TEST_F(ScreenSizedTextTest, TextOfLineFeedsOnlyLaysOutToNothing) {
    RefPtr<ScreenSizedText> text = MakeText(L"\n\n\n");
    ShowFully({text.get()});
    EXPECT_EQ(0.0f, text->GetTextWidth());
    EXPECT_TRUE(text->GetLaidOutText().empty());
    EXPECT_TRUE(pass.OnTopBatch().Empty());
    EXPECT_TRUE(pass.DepthTestedBatch().Empty());
}

TEST_F(ScreenSizedTextTest, GlyphOutsideEveryFaceIsLeftOutOfTheLine) {
    RefPtr<ScreenSizedText> text = MakeText(std::wstring(L"a") + wchar_t(0xE000) + L"b");
    ShowFully({text.get()});
    EXPECT_EQ(L"ab", text->GetLaidOutText());
    EXPECT_EQ(2u * 4u, text->GetGeometry().colours.size());
}

// The pass draws again the batch it built while no text's quads changed:
// after each change below (with a still camera otherwise) every frame's
// batch must still be the shown texts' own quads, farthest first.
TEST_F(ScreenSizedTextTest, BatchFollowsEveryChangeOfItsTexts) {
    struct Case {
        const char *name;
        std::function<void(ScreenSizedText &near, TextViewRecord &view)> change;
        bool hideNear;
    };
    const Case cases[] = {
        {"nothing", [](ScreenSizedText &, TextViewRecord &) {}, false},
        {"moved behind the other",
         [](ScreenSizedText &near, TextViewRecord &) { near.SetPosition({1, 0, -40}); }, false},
        {"new text", [](ScreenSizedText &near, TextViewRecord &) { near.SetText(L"Qzj"); },
         false},
        {"new anchor mode",
         [](ScreenSizedText &near, TextViewRecord &) { near.SetAnchorMode(3); }, false},
        {"camera moved", [](ScreenSizedText &, TextViewRecord &view) { view.eye = {0.5, 0, 0}; },
         false},
        {"no longer shown", [](ScreenSizedText &, TextViewRecord &) {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.eye = {0, 0, 0};
        RefPtr<ScreenSizedText> far = MakeText(L"Far", 20.0f, 0, 20.0);
        RefPtr<ScreenSizedText> near = MakeText(L"Near", 20.0f, 0, 10.0);
        ShowFully({far.get(), near.get()});
        c.change(*near, view);
        for (int frame = 0; frame < 25; ++frame) {
            if (c.hideNear)
                Frame({far.get()});
            else
                Frame({far.get(), near.get()});
            ExpectBatchHolds(DrawnQuads({far.get(), near.get()}), frame);
            if (HasFatalFailure())
                return;
        }
        // Out of the pass before the next case's texts.
        for (int frame = 0; frame < 30; ++frame)
            Frame({});
    }
}

// While the camera moves, the pass writes only the texts' new positions into
// the batch it built. A text changing meanwhile (place, depth order, text,
// anchor mode) or leaving must still leave every frame's batch the drawn
// texts' own quads, and each frame's positions must be the new view's.
TEST_F(ScreenSizedTextTest, BatchFollowsItsTextsWhileTheCameraMoves) {
    RefPtr<ScreenSizedText> far = MakeText(L"Far", 20.0f, 0, 20.0);
    RefPtr<ScreenSizedText> near = MakeText(L"Near", 20.0f, 0, 10.0);
    ShowFully({far.get(), near.get()});
    const std::vector<std::pair<int, std::function<void()>>> changes = {
        {6, [&] { near->SetPosition({1, 0, -40}); }},
        {12, [&] { near->SetText(L"Qzj"); }},
        {18, [&] { near->SetAnchorMode(3); }},
        {24, [&] { far->SetPosition({-1, 0, -5}); }},
    };
    std::vector<float> previous = pass.OnTopBatch().positions;
    for (int frame = 0; frame < 70; ++frame) {
        view.eye = {0.05 * (frame + 1), 0.02 * frame, -0.05 * (frame + 1)};
        for (const auto &[at, change] : changes)
            if (at == frame)
                change();
        if (frame < 40)
            Frame({far.get(), near.get()});
        else
            Frame({far.get()}); // the near text fades out and leaves
        ExpectBatchHolds(DrawnQuads({far.get(), near.get()}), frame);
        if (HasFatalFailure())
            return;
        EXPECT_NE(previous, pass.OnTopBatch().positions) << "frame " << frame;
        previous = pass.OnTopBatch().positions;
    }
    EXPECT_EQ(1u, pass.SceneTextCount());
}

// The atlas coordinates of the characters' cells, as a text's quads hold
// them; empty when one is not placed.
std::vector<float> CellCoordinates(const std::wstring &characters, int32_t fontId) {
    std::vector<float> out;
    for (wchar_t c : characters) {
        GlyphTexCoords t;
        if (!CharTextureManager::instance().GetGlyphTexCoords(t, MakeGlyphKey(c, fontId)))
            return {};
        out.insert(out.end(), {t.u, t.v, t.u, t.v + t.height, t.u + t.width, t.v + t.height,
                               t.u + t.width, t.v});
    }
    return out;
}

// A text keeps the cells of its glyphs between passes. While it is out of
// every pass a full atlas hands both its cells to other glyphs; shown again,
// it must draw its own glyphs from their new cells, not the newcomers'.
TEST_F(ScreenSizedTextTest, TextShownAgainDrawsItsGlyphsFromTheCellsTheyMovedTo) {
    RefPtr<ScreenSizedText> text = MakeText(L"ab");
    ShowFully({text.get()});
    ASSERT_EQ(CellCoordinates(L"ab", fontId), text->GetGeometry().texCoords);
    const std::vector<uint8_t> before = target.ReadRGBA();
    ASSERT_GT(CountPixels(true), 0);
    for (int frame = 0; frame < 40 && pass.SceneTextCount() > 0; ++frame)
        Frame({});
    ASSERT_EQ(0u, pass.SceneTextCount());

    // Glyphs of another face fill every free cell, two per refresh; two more
    // then take the cells of the least recently wanted glyphs: the text's.
    CharTextureManager &atlas = CharTextureManager::instance();
    const int32_t other = atlas.GetFallbackFontId(1);
    ASSERT_NE(fontId, other);
    GlyphTexCoords a, b;
    ASSERT_TRUE(atlas.GetGlyphTexCoords(a, MakeGlyphKey(L'a', fontId)));
    ASSERT_TRUE(atlas.GetGlyphTexCoords(b, MakeGlyphKey(L'b', fontId)));
    const size_t wanted = size_t(atlas.CellCount()) - atlas.PlacedCount() + 2;
    std::vector<GlyphKey> newcomers;
    for (uint32_t c = 0x4E00; newcomers.size() < wanted; ++c) {
        int32_t advance = 0, height = 0;
        if (atlas.GetGlyphSize(advance, height, MakeGlyphKey(c, other), true))
            newcomers.push_back(MakeGlyphKey(c, other));
    }
    GlyphKeySet evicted;
    for (size_t i = 0; i < newcomers.size(); i += 2) {
        atlas.BeginFrame();
        atlas.RequestGlyph(newcomers[i], 1.0f);
        atlas.RequestGlyph(newcomers[i + 1], 1.0f);
        atlas.Refresh(evicted);
    }
    ASSERT_EQ((GlyphKeySet{MakeGlyphKey(L'a', fontId), MakeGlyphKey(L'b', fontId)}), evicted);
    GlyphEntry last;
    ASSERT_TRUE(atlas.GetEntry(newcomers.back(), last));
    ASSERT_TRUE(last.cell == a.cell || last.cell == b.cell);

    ShowFully({text.get()});
    const std::vector<float> moved = CellCoordinates(L"ab", fontId);
    ASSERT_FALSE(moved.empty());
    EXPECT_NE(std::vector<float>({a.u, a.v}), std::vector<float>(moved.begin(), moved.begin() + 2));
    EXPECT_EQ(moved, text->GetGeometry().texCoords);
    EXPECT_EQ(moved, pass.OnTopBatch().texCoords);
    EXPECT_TRUE(before == target.ReadRGBA()) << "the text draws other glyphs' pixels";
}

// A text whose quads the pass copies into every frame's batch, as a
// label's are.
class UntrackedText : public ScreenSizedText {
public:
    uint64_t GetGeometryRevision() override { return 0; }
};

TEST_F(ScreenSizedTextTest, QuadsOfAnUntrackedTextLeaveWithTheText) {
    RefPtr<ScreenSizedText> text(new UntrackedText);
    SceneTextStyle style;
    style.text = L"Gone";
    style.fontId = fontId;
    style.colour = 0xFFFFFF;
    style.size = 20.0f;
    style.anchor = {0, 0, -10.0};
    text->SetStyle(style);
    ShowFully({text.get()});
    ASSERT_GT(pass.BatchVertexCount(), 0u);
    ASSERT_GT(CountPixels(true), 0);
    for (int frame = 0; frame < 40 && pass.SceneTextCount() > 0; ++frame)
        Frame({});
    ASSERT_EQ(0u, pass.SceneTextCount());
    Frame({});
    EXPECT_EQ(0u, pass.BatchVertexCount());
    EXPECT_EQ(0, CountPixels(true));
}

} // namespace
