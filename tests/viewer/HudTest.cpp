/*
 * Checks the HUD's geometry and texts without opening a window. Pixel positions go through the hit
 * tests for the compass and its surrounding controls, and plain numbers go through the functions
 * that format lengths, angles, altitudes and tips. Most cases sit on a limit, where one pixel, one
 * millisecond or one rounding step changes the answer.
 */
#include "viewer/Hud.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

constexpr int32_t kWidth = 800;

// A point at a distance straight left of the compass centre.
int32_t LeftOfCentre(int32_t distance) {
    // The compass hangs off the right edge, so its centre is measured back from the width and a
    // larger distance gives a smaller x.
    return kWidth - hud::kCompassCentre - distance;
}

TEST(HudTest, RingLiesStrictlyBetweenThirtyAndFortyPixels) {
    const struct {
        int32_t distance;
        bool onRing;
    } cases[] = {{30, false}, {31, true}, {35, true}, {39, true}, {40, false}, {10, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_EQ(c.onRing, hud::HitCompassRing(kWidth, LeftOfCentre(c.distance), 64));
    }
    // The knob's limit is inclusive, unlike the ring's: 10 pixels still hit, 11 do not.
    EXPECT_TRUE(hud::HitPanKnob(kWidth, LeftOfCentre(10), 64));
    EXPECT_FALSE(hud::HitPanKnob(kWidth, LeftOfCentre(11), 64));
}

TEST(HudTest, ElementsAroundTheRingInTooltipOrder) {
    const struct {
        // dx counts leftwards from the window's right edge, y down from the top: dx 100 in the 800
        // pixel window is x = 700.
        int32_t dx, y;
        hud::Element element;
    } cases[] = {
        {100, 30, hud::Element::Altitude}, {60, 10, hud::Element::Down},
        {110, 65, hud::Element::Up},       {30, 100, hud::Element::Tilt},
        {10, 60, hud::Element::TiltUp},    {64, 110, hud::Element::TiltDown},
        {64, 64, hud::Element::PanKnob},   {64 + 35, 64, hud::Element::Ring},
        {300, 300, hud::Element::None},
    };
    for (const auto &c : cases) {
        // Packs both coordinates into one number for the failure message: dx 100, y 30 shows as
        // 100030.
        SCOPED_TRACE(c.dx * 1000 + c.y);
        EXPECT_EQ(c.element, hud::ElementAt(kWidth, kWidth - c.dx, c.y));
    }
    int32_t width = 0;
    EXPECT_STREQ(L"Tilt Down", hud::TooltipText(hud::Element::TiltDown, 2, width));
    EXPECT_EQ(52, width);
    EXPECT_STREQ(L"擡頭", hud::TooltipText(hud::Element::TiltUp, 1, width));
}

TEST(HudTest, MessageIsCutAfterSixtyFourCharacters) {
    HudMessage message;
    message.Set(std::wstring(64, L'a').c_str());
    EXPECT_EQ(std::wstring(64, L'a'), message.Text());
    EXPECT_EQ(64 * 6, message.Width());

    message.Set(std::wstring(65, L'b').c_str());
    EXPECT_EQ(std::wstring(64, L'b') + L"\u2026\u2026", message.Text());
    // The two ellipsis characters count 12 pixels each and the letters 6, so the width is 384 + 24
    // = 408.
    EXPECT_EQ(64 * 6 + 2 * 12, message.Width());

    message.Set(nullptr); // ignored
    EXPECT_EQ(66u, message.Text().size());
    message.Set(L"方向a");
    EXPECT_EQ(12 + 12 + 6, message.Width());
}

TEST(HudTest, ScaleBarLabel) {
    const double length = hud::ScaleBarLength(45.0, 500.0, 1.5, 1200);
    // tan(22.5°) = 0.41421, times 500 x 256 x 1.5 / 1200 = 160, gives about 66.27.
    EXPECT_NEAR(std::tan(22.5 * M_PI / 180.0) * 500.0 * 256.0 * 1.5 / 1200.0, length, 1e-9);
    EXPECT_EQ("66.27m", hud::ScaleBarLabel(length));
    EXPECT_EQ("999.99m", hud::ScaleBarLabel(999.99));
    EXPECT_EQ("1.00km", hud::ScaleBarLabel(1000.0));
}

TEST(HudTest, CompassFadesThenShrinks) {
    const struct {
        bool active;
        uint32_t elapsed;
        // Alpha falls linearly from 1 to 0.3 over 3000 ms: at 1500 it is 1 - 0.35 = 0.65. It then
        // holds up to and including 30000, after which -1 is returned in place of an alpha.
        float alpha;
    } cases[] = {
        {true, 100000, 1.0f},  {false, 0, 1.0f},
        {false, 1500, 0.65f},  {false, 2999, 1.0f - 2999 * 0.7f / 3000},
        {false, 3000, 0.3f},   {false, 30000, 0.3f},
        {false, 30001, -1.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_FLOAT_EQ(c.alpha, hud::CompassAlpha(c.active, c.elapsed));
    }
}

TEST(HudTest, EnglishHasNoTipForCodesEighteenAndTwentyOne) {
    // A missing tip is a null pointer, not an empty string, so a caller has to test for it.
    EXPECT_EQ(nullptr, hud::HelpTipNarrow(18));
    EXPECT_EQ(nullptr, hud::HelpTipNarrow(21));
    EXPECT_EQ(nullptr, hud::HelpTipWide(3, 2));
    EXPECT_STREQ("Tip: Up.", hud::HelpTipNarrow(8));
    EXPECT_STREQ(L"提示: 单击鼠标左键拾取", hud::HelpTipWide(21, 0));
}

TEST(HudTest, CameraInformationTexts) {
    EXPECT_EQ("Lon:116 23'29.76\"E", hud::LongitudeText(116.3916));
    EXPECT_EQ("Lat:05 30'00.00\"S", hud::LatitudeText(-5.5));
    EXPECT_EQ("Alt:1.50km", hud::AltitudeText(1500.0));
    // Exactly 1000 m stays in metres here, whereas the scale bar label already switches to km at
    // 1000.
    EXPECT_EQ("Alt:1000.00m", hud::AltitudeText(1000.0));
}

// Seconds are rounded to the hundredth shown and carried into the minutes
// and degrees: never 60.00 seconds or 60 minutes.
TEST(HudTest, AnglesRoundToTheHundredthOfASecondBeforeSplitting) {
    // 9.999999 degrees lies 0.0036 seconds short of 10, so it rounds to 60.00 seconds and carries
    // through the minutes into the degrees. A tiny negative angle that rounds to zero reads E, not
    // W.
    const struct {
        double degrees;
        const char *longitude;
    } cases[] = {
        {9.999999, "Lon:10 00'00.00\"E"},
        {10.0, "Lon:10 00'00.00\"E"},
        {-0.0000001, "Lon:00 00'00.00\"E"},
        {59.9999999 / 60.0, "Lon:01 00'00.00\"E"},
        {-(12.0 + 59.0 / 60.0 + 59.996 / 3600.0), "Lon:13 00'00.00\"W"},
        {-(12.0 + 59.0 / 60.0 + 59.994 / 3600.0), "Lon:12 59'59.99\"W"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.longitude, hud::LongitudeText(c.degrees)) << c.degrees;
    EXPECT_EQ("Lat:45 00'00.00\"N", hud::LatitudeText(44.9999999));
}

// The degree sign follows the degree digits the text shows: three of them
// once the rounded whole degrees reach 100.
TEST(HudTest, TheDegreeSignFollowsTheRoundedDegrees) {
    // Each degree digit takes 6 pixels: from x0 = 15 the sign is at 54 after two digits and at 60
    // after three. 99.99 is 99 degrees 59'24", so it keeps two.
    const struct {
        double degrees;
        double x0;
        int32_t x;
    } cases[] = {
        {99.99, 15.0, 54},        {99.9999999, 15.0, 60}, {-99.9999999, 135.0, 180},
        {100.0, 15.0, 60},        {-45.0, 135.0, 174},    {179.5, 15.0, 60},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hud::DegreeSignX(c.degrees, c.x0), c.x) << c.degrees;
    EXPECT_EQ("Lon:100 00'00.00\"E", hud::LongitudeText(99.9999999));
}

} // namespace
