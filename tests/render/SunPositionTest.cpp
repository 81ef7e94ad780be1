/*
 * Checks where the sun stands over the earth at a UTC time in seconds. The declination comes from
 * the date and the longitude from the time of day, and GetSunPosition() joins the two into a point
 * on a sphere of radius 6378137. A time too early raises SunTimeError.
 */
#include "render/SunPosition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

// struct tm counts years from 1900 and months from 0. timegm() reads the fields as UTC, so the
// machine's time zone has no effect.
int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(timegm(&t));
}

// The declination is a triangle wave in time between the solstices.
TEST(SunPosition, DeclinationMovesLinearlyBetweenTheSolstices) {
    const int64_t december2025 = Utc(2025, 12, 22), june2026 = Utc(2026, 6, 22),
                  december2026 = Utc(2026, 12, 22), june2027 = Utc(2027, 6, 22);
    struct Case {
        int64_t time;
        double expected;
    } cases[] = {
        {june2026, 23.4333},
        {december2026, -23.4333},
        {december2025 + (june2026 - december2025) / 2, 0.0},
        {june2026 + (december2026 - june2026) / 2, 0.0},
        {december2026 + (june2027 - december2026) / 2, 0.0},
        // A quarter of the way is half the solstice value, not sin(45 deg) of it.
        {december2025 + (june2026 - december2025) / 4, -23.433332 / 2},
        // One second after 22 December it rises again.
        {december2026 + 1, -23.433332 + 2 * 23.433332 / double(june2027 - december2026)},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(SolarDeclination(c.time), c.expected, 1e-4) << c.time;
}

TEST(SunPosition, LongitudeIsZeroAtNoonUtcAndMovesFifteenDegreesAnHour) {
    struct Case {
        int hour, minute;
        // The longitude is 15 * (12 - hour): 18:00 gives -90 and midnight gives 180, the sun
        // moving west.
        double expected;
    } cases[] = {{12, 0, 0.0}, {13, 0, -15.0}, {11, 0, 15.0}, {18, 0, -90.0}, {0, 0, 180.0}};
    for (const Case &c : cases)
        EXPECT_NEAR(SolarLongitude(Utc(2026, 3, 1, c.hour, c.minute)), c.expected, 1e-3) << c.hour;
}

TEST(SunPosition, SunLiesOnTheEarthSphere) {
    // A step of a week plus 3607 seconds shifts the time of day along with the date, so both
    // angles vary over the year.
    for (int64_t t = Utc(2026, 1, 1); t < Utc(2027, 1, 1); t += 86400 * 7 + 3607) {
        const kmt::Vector3D p = GetSunPosition(t);
        EXPECT_NEAR(p.Length(), 6378137.0, 1e-3);
    }
    // At noon UTC the sun stands over longitude 0 at the day's declination.
    const int64_t noon = Utc(2026, 6, 22, 12);
    const kmt::Vector3D p = GetSunPosition(noon);
    EXPECT_NEAR(p.y, 0.0, 1.0);
    EXPECT_GT(p.x, 0.0);
    // On a sphere z is the radius times the sine of the declination, so the arcsine gives the
    // angle back.
    EXPECT_NEAR(std::asin(p.z / 6378137.0) * 180.0 / 3.14159265358979, SolarDeclination(noon),
                1e-5);
}

TEST(SunPosition, TimeBefore1901IsRefused) {
    try {
        SolarDeclination(Utc(1850, 1, 1));
        // Reached only when the call returns normally; an exception jumps straight to the handler.
        FAIL() << "no error raised";
    } catch (const SunTimeError &error) {
        EXPECT_EQ(error.code, 0x80004005L);
    }
}

} // namespace
