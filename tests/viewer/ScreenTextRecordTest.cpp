#include <gtest/gtest.h>

#include <string>

#include "PoiViewFixture.h"
#include "labels/TextRender.h"
#include "labels/TextRenderActive.h"
#include "../labels/FontFixture.h"

namespace {

using test::kEarthRadius;

// Screen texts of a scene looking down from 1000 m, drawn into a text pass
// of the test's own.
class ScreenTextRecordTest : public test::PoiViewFixture {
protected:
    // One frame of the screen texts in a view's pass; the number of texts
    // the pass got.
    size_t Frame(TextRender &pass) {
        pass.Reset();
        ActiveTextPassScope active(&pass);
        m_scene.DrawTexts(m_view);
        return pass.SceneTextCount();
    }
    size_t Frame() { return Frame(m_pass); }
    // The text object of a record for the test's pass, or null.
    ScreenSizedText *TextOf(size_t index, const TextRender &pass) {
        const std::vector<ScreenTextRecord> texts = m_scene.ScreenTexts();
        for (const ScreenTextRecord::PassText &entry : texts[index].textObjects)
            if (entry.pass == &pass)
                return entry.text.get();
        return nullptr;
    }
    bool Submitted(size_t index) {
        ScreenSizedText *text = TextOf(index, m_pass);
        return text && text->HasFrameFlag(kTextSubmitted);
    }

    TextRender m_pass;
};

TEST_F(ScreenTextRecordTest, TextsUpTo62CodeUnitsAreAdded) {
    m_scene.AddText({}, std::wstring(62, L'a').c_str(), 10.0f);
    m_scene.AddText({}, std::wstring(63, L'a').c_str(), 10.0f);
    // A character beyond the 16-bit plane counts as two units.
    m_scene.AddText({}, (std::wstring(61, L'a') + L"\U0001F600").c_str(), 10.0f);
    m_scene.AddText({}, nullptr, 10.0f);
    const std::vector<ScreenTextRecord> texts = m_scene.ScreenTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text.size(), 62u);
    EXPECT_TRUE(texts[0].textObjects.empty());
}

TEST_F(ScreenTextRecordTest, TheFirstFrameInRangeMakesTheTextAndTheNextShowsIt) {
    const kmt::Vector3D p = Ground(0, 0);
    m_scene.AddText(p, L"Gate", 2000.0f);
    EXPECT_EQ(Frame(), 0u);
    ASSERT_TRUE(TextOf(0, m_pass));
    EXPECT_FALSE(Submitted(0));
    EXPECT_EQ(Frame(), 1u);
}

TEST_F(ScreenTextRecordTest, ShownOnlyNearerThanTheMaximumAndInFront) {
    struct Case {
        const char *name;
        kmt::Vector3D position;
        float maxDistance;
        bool shown;
    } cases[] = {
        {"in range", Ground(0, 0), 1000.5f, true},
        {"exactly at the maximum", Ground(0, 0), 1000.0f, false},
        {"behind the eye", {kEarthRadius + 2000.0, 10.0, 10.0}, 1.0e6f, false},
        {"off the window", Ground(100000.0, 0), 1.0e7f, false},
    };
    for (const Case &c : cases) {
        m_scene.RemoveAllText();
        m_scene.AddText(c.position, L"T", c.maxDistance);
        Frame();
        EXPECT_EQ(Frame(), c.shown ? 1u : 0u) << c.name;
    }
}

TEST_F(ScreenTextRecordTest, TheSameTextTwiceMakesTwoTexts) {
    m_scene.AddText(Ground(0, 0), L"Gate", 5000.0f);
    m_scene.AddText(Ground(0, 0), L"Gate", 5000.0f);
    Frame();
    ASSERT_EQ(m_scene.ScreenTexts().size(), 2u);
    EXPECT_TRUE(TextOf(0, m_pass) && TextOf(1, m_pass));
    EXPECT_NE(TextOf(0, m_pass), TextOf(1, m_pass));
    EXPECT_EQ(Frame(), 2u);
}

// Each view lays the texts out in its own pass: a text shown in two views
// has a text object in each, and without a pass none is made.
TEST_F(ScreenTextRecordTest, EachViewPassGetsATextOfItsOwn) {
    m_scene.AddText(Ground(0, 0), L"Gate", 5000.0f);
    m_scene.DrawTexts(m_view);
    EXPECT_TRUE(m_scene.ScreenTexts()[0].textObjects.empty()) << "no pass, no text";
    TextRender other;
    Frame();
    Frame(other);
    EXPECT_EQ(Frame(), 1u);
    EXPECT_EQ(Frame(other), 1u);
    ASSERT_TRUE(TextOf(0, m_pass) && TextOf(0, other));
    EXPECT_NE(TextOf(0, m_pass), TextOf(0, other));
}

TEST_F(ScreenTextRecordTest, InsideTheSphereNoTextIsShown) {
    LookFrom({kEarthRadius - 50.0, 0, 0});
    m_scene.AddText({kEarthRadius - 500.0, 0, 0}, L"T", 1.0e6f);
    Frame();
    EXPECT_EQ(Frame(), 0u);
}

// The texts drawn by a text pass of their own on llvmpipe: white, fading
// in, and at 20 pixels.
TEST_F(ScreenTextRecordTest, DrawnTextsFadeInWhiteAtTwentyPixels) {
    test::ScopedFontsFolder fonts;
    CharTextureManager::instance().Initialize(2);
    const kmt::Vector3D p = Ground(0, 0);
    m_scene.AddText(p, L"H", 5000.0f);
    TextRender pass;
    std::vector<int> lit;
    int height = 0;
    for (int frame = 0; frame < 14; ++frame) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_view.Apply();
        pass.BeginFrame(CScene::MakeTextViewRecord(m_view, m_view.pose.eye));
        {
            ActiveTextPassScope active(&pass);
            m_scene.DrawTexts(m_view);
        }
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(m_view.projection);
        m_view.LoadModelview();
        pass.Render(0.0);
        pass.EndFrame();
        glFinish();
        const std::vector<uint8_t> rgba = m_target.ReadRGBA();
        int white = 0, top = kHeight, bottom = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t *px = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
                if (px[0] > 0 || px[1] > 0 || px[2] > 0) {
                    EXPECT_TRUE(px[0] == px[1] && px[1] == px[2]) << "grey to white only";
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    white += px[0] == 255;
                }
            }
        lit.push_back(white);
        height = bottom - top + 1;
    }
    EXPECT_EQ(lit[0], 0); // made in the first frame, shown from the next
    EXPECT_LT(lit[2], lit.back());
    EXPECT_NEAR(height, 14, 2); // a capital H of a 20 pixel em
    CharTextureManager::instance().Release();
}

// Scene texts are placed relative to the text origin of the view's pass: it
// stays while the eye keeps within sqrt(100000) m (about 316 m) of it and
// jumps to the eye beyond.
TEST_F(ScreenTextRecordTest, TheTextOriginMovesToTheEyeOnlyBeyondAbout316Metres) {
    struct OriginCase {
        const char *name;
        kmt::Vector3D step;
        bool moves;
    };
    const OriginCase cases[] = {
        {"300 m along the ground", {0.0, 300.0, 0.0}, false},
        {"320 m along the ground", {0.0, 0.0, 320.0}, true},
        {"300 m up", {300.0, 0.0, 0.0}, false},
        {"320 m down", {-320.0, 0.0, 0.0}, true},
        {"316 m, squared 99856", {0.0, 316.0, 0.0}, false},
        {"317 m, squared 100489", {0.0, 317.0, 0.0}, true},
    };
    for (const OriginCase &c : cases) {
        SCOPED_TRACE(c.name);
        const kmt::Vector3D start = Ground(0, 0, 1000.0);
        LookFrom(start);
        m_scene.BeginTextPass(m_view);
        const kmt::Vector3D first = m_view.textPass.GetViewOrigin();
        EXPECT_EQ(0.0, (first - start).Length()) << "a new pass starts at the eye";
        LookFrom(start + c.step);
        m_scene.BeginTextPass(m_view);
        const kmt::Vector3D expected = c.moves ? start + c.step : start;
        EXPECT_EQ(0.0, (m_view.textPass.GetViewOrigin() - expected).Length());
    }
}

} // namespace
