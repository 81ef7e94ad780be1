// Overlay labels: their settings, box, hit test and ray pick, and what the
// window's overlay pass draws of them on llvmpipe (read back).

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "FontFixture.h"
#include "LabelImageFixture.h"
#include "core/RefPtr.h"
#include "labels/CharTextureManager.h"
#include "labels/OverlayLabel.h"
#include "labels/TextRender.h"
#include "labels/TextRenderActive.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectToolTipHoverVisitor.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "scene/SceneTestWindow.h"
#include "support/OffscreenTarget.h"
#include "support/TempFolder.h"

namespace {

TEST(OverlayLabelSettingsTest, RefusedValuesChangeNothing) {
    OverlayLabel label;
    ASSERT_TRUE(label.setTextLayout(2));
    ASSERT_TRUE(label.setFontSize(30));
    ASSERT_TRUE(label.setAlpha(0.5f));
    ASSERT_TRUE(label.setRotation(45.0f));
    struct Case {
        const char *what;
        bool accepted;
        std::function<bool(OverlayLabel &)> set;
    } cases[] = {
        {"layout 9", false, [](OverlayLabel &l) { return l.setTextLayout(9); }},
        {"font size 0", false, [](OverlayLabel &l) { return l.setFontSize(0); }},
        {"alpha below 0", false, [](OverlayLabel &l) { return l.setAlpha(-0.01f); }},
        {"alpha above 1", false, [](OverlayLabel &l) { return l.setAlpha(1.01f); }},
        {"rotation below 0", false, [](OverlayLabel &l) { return l.setRotation(-1.0f); }},
        {"rotation above 360", false, [](OverlayLabel &l) { return l.setRotation(360.5f); }},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.accepted, c.set(label)) << c.what;
    EXPECT_EQ(2u, label.getTextLayout());
    EXPECT_EQ(30, label.getFontSize());
    EXPECT_FLOAT_EQ(0.5f, label.getAlpha());
    EXPECT_FLOAT_EQ(45.0f, label.getRotation());
    // The ends of the ranges are accepted.
    EXPECT_TRUE(label.setAlpha(1.0f));
    EXPECT_TRUE(label.setRotation(360.0f));
    EXPECT_TRUE(label.setTextLayout(8));
    EXPECT_TRUE(label.setFontSize(1));
}

TEST(OverlayLabelSettingsTest, CopiesShareOneTextThatOutlivesTheOriginal) {
    auto *original = new OverlayLabel;
    original->setText(L"one");
    OverlayLabel copy(*original);
    OverlayLabel assigned;
    assigned = *original;
    original->setText(L"two");
    EXPECT_EQ(L"two", copy.getText());
    EXPECT_EQ(L"two", assigned.getText());
    EXPECT_EQ(&original->GetOverlayText(), &copy.GetOverlayText());
    delete original;
    copy.setFontSize(33);
    EXPECT_EQ(33, assigned.getFontSize());
}

// Before any frame the box stands at the pivot (x, y) (no viewport yet).
TEST(OverlayLabelSettingsTest, HitTestFollowsTheRotatedBox) {
    OverlayLabel label;
    label.setScreenOrgPtX(0.0f);
    label.setScreenOrgPtY(0.0f);
    label.setX(300.0f);
    label.setY(200.0f);
    label.setWidth(200.0f);
    label.setHeight(40.0f);
    struct Case {
        int dx, dy;
        bool flat, turned;
    } cases[] = {{0, 0, true, true},     {80, 0, true, false},   {0, 80, false, true},
                 {100, 20, true, false}, {20, 100, false, true}, {101, 0, false, false},
                 {-80, 0, true, false},  {0, -90, false, true}};
    for (const Case &c : cases)
        EXPECT_EQ(c.flat, label.intersectScreePt(300 + c.dx, 200 + c.dy)) << c.dx << "," << c.dy;
    ASSERT_TRUE(label.setRotation(90.0f));
    for (const Case &c : cases)
        EXPECT_EQ(c.turned, label.intersectScreePt(300 + c.dx, 200 + c.dy)) << c.dx << "," << c.dy;
}

TEST(OverlayLabelSettingsTest, SameImageNameKeepsTheImageAnotherRetiresIt) {
    test::TempFolder folder;
    const std::wstring a = (folder / "a.png").wstring(), b = (folder / "b.png").wstring();
    OverlayLabel label;
    OverlayText &text = label.GetOverlayText();
    label.setImageFileName(a);
    TextImage *first = text.GetBackgroundImage();
    ASSERT_NE(nullptr, first);
    label.setImageFileName(a);
    EXPECT_EQ(first, text.GetBackgroundImage());
    EXPECT_EQ(0u, text.RetiredImageCount());
    label.setImageFileName(b);
    ASSERT_NE(nullptr, text.GetBackgroundImage());
    EXPECT_EQ(b, text.GetBackgroundImage()->GetFileName());
    EXPECT_EQ(1u, text.RetiredImageCount());
    label.setImageFileName(L"");
    EXPECT_EQ(nullptr, text.GetBackgroundImage());
    EXPECT_EQ(2u, text.RetiredImageCount());
    label.releaseGLData();
    EXPECT_EQ(0u, text.RetiredImageCount());
}

// The window's overlay pass over an 800 x 600 target: labels drawn into the
// active pass, the pass rendered, pixels read back (y from the bottom).
class OverlayPassTest : public SceneTest {
protected:
    static constexpr int kWidth = 800, kHeight = 600;
    static constexpr uint32_t kBackground = 0x000000FFu; // opaque black (RGBA)

    void SetUp() override {
        SceneTest::SetUp();
        CharTextureManager::instance().Initialize(2);
        window.clientHeight = kHeight;
        view.viewport[2] = kWidth;
        view.viewport[3] = kHeight;
    }
    void TearDown() override {
        pass.Clear();
        SceneTest::TearDown();
    }

    OverlayLabel *MakeLabel(int x, int y, const std::wstring &text) {
        OverlayLabel *label = ObjectManager::CreateOverlayLabel(Window(), x, y, "__ROOT__", L"");
        EXPECT_NE(nullptr, label);
        label->setFontName(L"DejaVu Sans");
        label->setText(text);
        return label;
    }

    // Enough frames for the atlas to place a few glyphs (two per frame).
    void Frames(const std::vector<OverlayLabel *> &labels, int count = 8) {
        for (int frame = 0; frame < count; ++frame) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            ActiveTextPassScope active(&pass);
            pass.BeginFrame(view);
            for (OverlayLabel *label : labels)
                label->Draw();
            pass.Render(0.0);
            pass.EndFrame();
        }
    }

    // The pixels that are not background, as a box (inclusive).
    struct Extent {
        int count = 0, minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    };
    template <class Keep> Extent PixelsWhere(Keep keep) const {
        const std::vector<uint8_t> rgba = target.ReadRGBA();
        Extent e;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t *p = &rgba[(size_t(y) * kWidth + x) * 4];
                if (!keep(p[0], p[1], p[2]))
                    continue;
                ++e.count;
                e.minX = std::min(e.minX, x), e.maxX = std::max(e.maxX, x);
                e.minY = std::min(e.minY, y), e.maxY = std::max(e.maxY, y);
            }
        return e;
    }
    Extent Drawn() const {
        return PixelsWhere([](int r, int g, int b) { return r + g + b > 0; });
    }

    test::OffscreenTarget target{kWidth, kHeight};
    test::ScopedFontsFolder fonts;
    TextViewRecord view;
    TextRender pass;
};

TEST_F(OverlayPassTest, FactoryLabelCentresItsBoxAtTheHostPointAndStandsTheTextOnItsBottom) {
    OverlayLabel *label = MakeLabel(200, 100, L"Hg");
    Frames({label});
    // The text: centred on x = 200, standing on the box's bottom edge (y 450);
    // "g" reaches down to the bottom of the text block.
    const Extent text = Drawn();
    ASSERT_GT(text.count, 30);
    EXPECT_NEAR(200.0, (text.minX + text.maxX) / 2.0, 2.0);
    EXPECT_GE(text.minY, 449);
    EXPECT_LE(text.minY, 454);
    EXPECT_LE(text.maxY, 450 + label->getFontSize() + 2);

    // The focus frame: a yellow outline of the 100 x 100 box round (200, 500).
    label->setFocused(true);
    Frames({label}, 1);
    const Extent frame =
        PixelsWhere([](int r, int g, int b) { return r > 200 && g > 200 && b < 60; });
    ASSERT_GT(frame.count, 300);
    EXPECT_NEAR(150, frame.minX, 1);
    EXPECT_NEAR(250, frame.maxX, 1);
    EXPECT_NEAR(450, frame.minY, 1);
    EXPECT_NEAR(550, frame.maxY, 1);
}

TEST_F(OverlayPassTest, BackgroundImageFillsTheBoxTintedByTheColourTopSideUp) {
    test::TempFolder folder;
    const std::filesystem::path icon = folder / "icon.png";
    test::WriteFileBytes(icon, test::RedOverBluePNG(16, 16));
    OverlayLabel *label = MakeLabel(200, 100, L"");
    label->setImageFileName(icon.wstring());
    Frames({label}, 2);
    const Extent all = Drawn();
    EXPECT_NEAR(150, all.minX, 1);
    EXPECT_NEAR(249, all.maxX, 1);
    EXPECT_NEAR(450, all.minY, 1);
    EXPECT_NEAR(549, all.maxY, 1);
    // Red on top, blue below, in white.
    EXPECT_EQ(0xFF0000FFu, target.PixelRGBA(200, 530));
    EXPECT_EQ(0x0000FFFFu, target.PixelRGBA(200, 470));

    // Cyan passes blue and loses red: the top half goes black.
    label->setColor(0x00FFFF00u);
    Frames({label}, 1);
    EXPECT_EQ(kBackground, target.PixelRGBA(200, 530));
    EXPECT_EQ(0x0000FFFFu, target.PixelRGBA(200, 470));
}

// Plain texts share one glyph draw per frame; a nearer label's panel drawn
// after them still covers a farther label's glyphs (the batch is flushed
// before the panel, in the farthest-first order).
TEST_F(OverlayPassTest, GlyphsShareADrawAndANearerPanelStillCoversThem) {
    test::TempFolder folder;
    const std::filesystem::path icon = folder / "icon.png";
    test::WriteFileBytes(icon, test::RedOverBluePNG(16, 16));
    OverlayLabel *under = MakeLabel(400, 300, L"HHHH");
    under->setRealDepth(10.0f);
    OverlayLabel *left = MakeLabel(150, 100, L"Hg");
    OverlayLabel *right = MakeLabel(650, 500, L"Hg");
    left->setRealDepth(5.0f);
    right->setRealDepth(5.0f);
    Frames({under, left, right}, 12);
    ASSERT_GT(PixelsWhere([](int r, int g, int b) { return r > 128 && r == g && g == b; })
                  .count,
              60);
    const size_t before = pass.OverlayGlyphDrawCalls();
    Frames({under, left, right}, 1);
    EXPECT_EQ(1u, pass.OverlayGlyphDrawCalls() - before);

    // The panel over the farther text: its whole box shows only the panel.
    OverlayLabel *panel = MakeLabel(400, 300, L"");
    panel->setImageFileName(icon.wstring());
    panel->setRealDepth(0.0f);
    Frames({under, left, right, panel}, 3);
    // Red, blue and their blend have no green; a glyph's grey or white has.
    int glyphPixels = 0;
    for (int y = 252; y <= 347; ++y)
        for (int x = 352; x <= 447; ++x)
            glyphPixels += (target.PixelRGBA(x, y) >> 16 & 0xFF) > 8;
    EXPECT_EQ(0, glyphPixels);
    // The texts outside the panel still show.
    EXPECT_GT(PixelsWhere([](int r, int g, int b) { return r > 128 && r == g && g == b; })
                  .count,
              30);
}

TEST_F(OverlayPassTest, RelativeSizeFollowsTheViewport) {
    OverlayLabel *label = MakeLabel(100, 100, L"");
    label->setSizeMode(OverlayText::kViewportRelativeSize);
    label->setWidth(0.5f);
    label->setHeight(0.25f);
    Frames({label}, 1);
    EXPECT_FLOAT_EQ(400.0f, label->GetOverlayText().GetEffectiveWidth());
    EXPECT_FLOAT_EQ(150.0f, label->GetOverlayText().GetEffectiveHeight());
    view.viewport[2] = 400;
    view.viewport[3] = 300;
    Frames({label}, 1);
    EXPECT_FLOAT_EQ(200.0f, label->GetOverlayText().GetEffectiveWidth());
    EXPECT_FLOAT_EQ(75.0f, label->GetOverlayText().GetEffectiveHeight());
}

TEST_F(OverlayPassTest, EmptyTextAfterAShownOneDrawsNoGlyphs) {
    OverlayLabel *label = MakeLabel(400, 300, L"Hi");
    Frames({label});
    ASSERT_GT(Drawn().count, 30);
    label->setText(L"");
    Frames({label}, 1);
    EXPECT_EQ(0, Drawn().count);
    EXPECT_TRUE(label->GetOverlayText().GetGeometry().positions.empty());
}

TEST_F(OverlayPassTest, FocusPassDrawsOnlyTheFrame) {
    OverlayLabel *label = MakeLabel(400, 300, L"Hi");
    Frames({label});
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, 0, kHeight, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    label->SetPass(5);
    label->Draw();
    const Extent all = Drawn();
    const Extent yellow =
        PixelsWhere([](int r, int g, int b) { return r > 200 && g > 200 && b < 60; });
    EXPECT_GT(yellow.count, 300);
    EXPECT_EQ(all.count, yellow.count);
    EXPECT_NEAR(350, yellow.minX, 1);
    EXPECT_NEAR(450, yellow.maxX, 1);
}

// Glyph cells handed to other glyphs while the label was out of the pass:
// shown again, it reads its glyphs' new cells.
TEST_F(OverlayPassTest, LabelBackInThePassReadsItsGlyphsNewCells) {
    OverlayLabel *label = MakeLabel(400, 300, L"A");
    Frames({label});
    const std::vector<uint8_t> first = target.ReadRGBA();
    ASSERT_GT(Drawn().count, 10);
    Frames({}, 2);
    ASSERT_EQ(0u, pass.OverlayTextCount());

    CharTextureManager &atlas = CharTextureManager::instance();
    const int32_t fontId = label->GetOverlayText().GetFontId();
    const FontRequest dejaVu = DefaultTextFont(fonts.PathOf("DejaVuSans.ttf"));
    // The font goes and comes back under the same id; another glyph takes
    // the cell "A" had and "A" is placed elsewhere.
    ASSERT_TRUE(test::MoveGlyphToAnotherCell(fontId, dejaVu, L'A'));

    Frames({label});
    // Colours only: the alpha blended into the target may differ at an edge
    // pixel with the neighbouring cells.
    const std::vector<uint8_t> again = target.ReadRGBA();
    size_t differing = 0;
    for (size_t i = 0; i < first.size(); ++i)
        differing += i % 4 != 3 && std::abs(int(first[i]) - int(again[i])) > 5;
    EXPECT_EQ(0u, differing);
    atlas.ReleaseFontId(fontId);
}

// The mouse's ray meets an overlay label under the cursor first (distance
// 0); a ray between two points, without a cursor, meets none; the tooltip
// pick passes labels over.
TEST_F(OverlayPassTest, RayPickFindsTheLabelUnderTheCursorAtDistanceZero) {
    OverlayLabel *label = MakeLabel(200, 100, L"");
    Frames({label}, 1);
    struct Case {
        bool cursor;
        int x, y;
        bool hit;
    } cases[] = {{true, 200, 100, true},
                 {true, 245, 55, true},
                 {true, 200, 160, false},
                 {true, 200, 500, false},
                 {false, 200, 100, false}};
    for (const Case &c : cases) {
        IntersectRayVisitor visitor({0, 0, 0}, {0, 0, -1}, 0);
        visitor.pickFlags = 0;
        if (c.cursor) {
            visitor.screenX = c.x;
            visitor.screenY = c.y;
        }
        CInformationTree::AcceptVisitor(visitor, CInformationTree::GetRootID());
        ASSERT_EQ(c.hit ? 1u : 0u, visitor.hits.size()) << c.x << "," << c.y;
        if (c.hit) {
            EXPECT_EQ(static_cast<Object *>(label), visitor.hits[0].object);
            EXPECT_EQ(0.0f, visitor.hits[0].distance);
        }
    }
    IntersectToolTipHoverVisitor tooltip;
    tooltip.screenX = 200;
    tooltip.screenY = 100;
    EXPECT_EQ(1, tooltip.apply(*label));
    EXPECT_TRUE(tooltip.hits.empty());
}

} // namespace
