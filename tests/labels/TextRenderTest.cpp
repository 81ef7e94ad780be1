/*
 * Checks which texts a render pass takes in and how long it holds them, then a frustum reader and
 * small text helpers. A text's MarkVisible reaches a pass only through the calling thread's active
 * one, so the tests install an ActiveTextPassScope and call BeginFrame before showing anything.
 * Two new texts may join per frame, counted over the scene and overlay sets together, and the
 * expected counts follow from that cap.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <thread>
#include <vector>

#include "core/RefPtr.h"
#include "labels/ScreenSizedText.h"
#include "labels/TextHelpers.h"
#include "labels/TextRender.h"
#include "labels/TextRenderActive.h"

namespace {

std::vector<RefPtr<ScreenSizedText>> MakeTexts(int n) {
    std::vector<RefPtr<ScreenSizedText>> texts;
    for (int i = 0; i < n; ++i)
        texts.emplace_back(new ScreenSizedText);
    return texts;
}

// One frame of a pass in which every text is shown (without fonts the texts
// draw nothing, which the admission does not care about).
void Frame(TextRender &pass, const std::vector<RefPtr<ScreenSizedText>> &texts) {
    // The pass is active only until this function returns, so a text marked between two calls
    // would not enter it.
    ActiveTextPassScope active(&pass);
    pass.BeginFrame(TextViewRecord());
    for (const RefPtr<ScreenSizedText> &text : texts)
        text->MarkVisible();
    pass.Render(0.0);
}

TEST(TextRenderTest, TextsComingIntoViewJoinTwoPerFrame) {
    TextRender pass;
    const auto texts = MakeTexts(10);
    std::vector<size_t> joined;
    // Ten texts at two a frame fill the set in the fifth frame. The sixth shows that texts already
    // kept neither join again nor drop out.
    for (int frame = 0; frame < 6; ++frame) {
        Frame(pass, texts);
        joined.push_back(pass.SceneTextCount());
    }
    EXPECT_EQ((std::vector<size_t>{2, 4, 6, 8, 10, 10}), joined);
}

TEST(TextRenderTest, TextAlreadyInTheSetIsAcceptedWithoutCounting) {
    TextRender pass;
    const auto texts = MakeTexts(3);
    ActiveTextPassScope active(&pass);
    pass.BeginFrame(TextViewRecord());
    EXPECT_TRUE(pass.AddSceneText(texts[0].get()));
    // The repeat returns true but uses no place: texts[1] still fits as the second of the two.
    EXPECT_TRUE(pass.AddSceneText(texts[0].get()));
    EXPECT_TRUE(pass.AddSceneText(texts[1].get()));
    EXPECT_FALSE(pass.AddSceneText(texts[2].get())); // the cap is reached
    EXPECT_FALSE(pass.AddOverlayText(texts[2].get())); // shared by both sets
    EXPECT_EQ(2u, pass.SceneTextCount());
}

TEST(TextRenderTest, TextShownOutsideAPassEntersAtItsNextShowingInOne) {
    RefPtr<ScreenSizedText> text(new ScreenSizedText);
    // Holds only if no scope is left open on this thread, as the first showing has to happen
    // without a pass.
    ASSERT_EQ(nullptr, TextRenderActive::instance().Get());
    text->MarkVisible();
    EXPECT_EQ(0u, text->GetFrameFlags() & (kTextKept | kTextSubmitted));
    TextRender pass;
    ActiveTextPassScope active(&pass);
    pass.BeginFrame(TextViewRecord());
    text->MarkVisible();
    EXPECT_EQ(kTextKept | kTextSubmitted, text->GetFrameFlags() & (kTextKept | kTextSubmitted));
    EXPECT_EQ(1u, pass.SceneTextCount());
}

TEST(TextRenderTest, TextShownTwiceInAFrameIsHandedOnce) {
    TextRender pass;
    const auto texts = MakeTexts(3);
    ActiveTextPassScope active(&pass);
    pass.BeginFrame(TextViewRecord());
    texts[0]->MarkVisible();
    texts[0]->MarkVisible();
    texts[1]->MarkVisible();
    // Had the first text been handed twice, the cap would refuse this one.
    EXPECT_EQ(2u, pass.SceneTextCount());
    EXPECT_TRUE(texts[1]->HasFrameFlag(kTextSubmitted));
}

TEST(TextRenderTest, PassHoldsTheOnlyReferenceOfATextItKeeps) {
    TextRender pass;
    ScreenSizedText *raw = new ScreenSizedText;
    {
        RefPtr<ScreenSizedText> owner(raw);
        Frame(pass, {owner});
        // One reference is the owner's and one the pass's. The vector built for the call held
        // another, which ended with the statement.
        EXPECT_EQ(2, raw->GetReferenceCount());
    }
    EXPECT_EQ(1, raw->GetReferenceCount());
    // The pass holds the last reference here, so raw must not be used after this.
    pass.Reset();
    EXPECT_EQ(0u, pass.SceneTextCount());
}

TEST(TextRenderTest, PassesOfTwoWindowsStayApartOnTheirThreads) {
    // The active pass is the calling thread's frame's: another thread's
    // frame sees none.
    TextRender pass;
    ActiveTextPassScope active(&pass);
    // Starts as a non-null pointer, so that the null expected below can only come from the other
    // thread.
    TextRender *seen = &pass;
    std::thread other([&] { seen = TextRenderActive::instance().Get(); });
    other.join();
    EXPECT_EQ(nullptr, seen);
    EXPECT_EQ(&pass, TextRenderActive::instance().Get());
}

TEST(GetPerspectiveFrustumTest, ReadsPerspectiveAndRefusesOrthographic) {
    double m[16];
    // gluPerspective(90, 1, 1, 1000) without a context: its matrix by hand.
    const double f = 1.0, n = 1.0, fa = 1000.0;
    // Column by column, as OpenGL stores it. Half of 90 degrees has tangent 1, so at near distance
    // 1 the four sides lie at -1 and 1.
    const double perspective[16] = {f, 0, 0, 0, 0, f, 0, 0, 0, 0, (fa + n) / (n - fa), -1,
                                    0, 0, 2 * fa * n / (n - fa), 0};
    double l, r, b, t, zn, zf;
    ASSERT_TRUE(GetPerspectiveFrustum(perspective, l, r, b, t, zn, zf));
    EXPECT_NEAR(1.0, zn, 1e-9);
    // The far distance rests on the small difference between 1001/999 and 1, which magnifies
    // rounding, hence the wider tolerance.
    EXPECT_NEAR(1000.0, zf, 1e-6);
    EXPECT_NEAR(1.0, t, 1e-9);
    EXPECT_NEAR(-1.0, b, 1e-9);
    EXPECT_NEAR(-1.0, l, 1e-9);
    EXPECT_NEAR(1.0, r, 1e-9);

    const double ortho[16] = {0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, -0.002, 0, 0, 0, -1, 1};
    // The sevens are markers: a refused matrix must leave all six outputs as they were.
    double out[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(GetPerspectiveFrustum(ortho, out[0], out[1], out[2], out[3], out[4], out[5]));
    for (double v : out)
        EXPECT_EQ(7.0, v);
    std::copy(perspective, perspective + 16, m);
    // Only this element differs from the accepted matrix, so the refusal rests on it not being -1.
    m[11] = -0.5;
    EXPECT_FALSE(GetPerspectiveFrustum(m, out[0], out[1], out[2], out[3], out[4], out[5]));
}

TEST(TextHelpersTest, FileExtensionLower) {
    // The extension is what follows the last dot of the whole string, even across a backslash:
    // dir.x\file gives x\file.
    const struct {
        const wchar_t *name, *extension;
    } cases[] = {{L"a.b.PNG", L"png"}, {L"noextension", L""}, {L"dir.x\\file", L"x\\file"},
                 {L"photo.JpEg", L"jpeg"}, {L"trailing.", L""}};
    for (const auto &c : cases)
        EXPECT_EQ(c.extension, GetFileExtensionLower(c.name)) << c.name;
}

TEST(TextHelpersTest, PerfTimeMovesForward) {
    const double first = GetPerfTimeMs();
    const double second = GetPerfTimeMs();
    // Equality is allowed, since both calls may fall on the same timer tick.
    EXPECT_GE(second, first);
    EXPECT_GT(first, 0.0);
}

} // namespace
