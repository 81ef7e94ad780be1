/*
 * Turns a UTC time into the point under the sun. The declination is interpolated between the two
 * solstices around the time, the longitude follows from the distance to that day's noon, and
 * GetSunPosition joins both angles into a vector. A time that the calendar helpers refuse ends the
 * calculation with a SunTimeError.
 */
#include "render/SunPosition.h"

#include <cmath>
#include <ctime>

#include "core/MathConstants.h"

namespace {

constexpr long kFail = 0x80004005L;
constexpr long kInvalidArgument = 0x80070057L;
constexpr float kDegreesPerSecond = 0.004166667f; // 360 degrees a day

struct tm UtcCalendar(int64_t time) {
    const time_t t = static_cast<time_t>(time);
    struct tm out {};
    if (!gmtime_r(&t, &out) || out.tm_year + 1900 < 1901)
        throw SunTimeError{kFail};
    return out;
}

int64_t UtcInstant(int year, int month, int day, int hour) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    const time_t result = timegm(&t);
    // The value -1 is also the last second of 1969, but the callers ask for whole hours, so here
    // it can mean failure alone.
    if (result == static_cast<time_t>(-1))
        throw SunTimeError{kInvalidArgument};
    return static_cast<int64_t>(result);
}

} // namespace

float SolarDeclination(int64_t time) {
    const int year = UtcCalendar(time).tm_year + 1900;
    const int64_t previousDecember = UtcInstant(year - 1, 12, 22, 0);
    const int64_t june = UtcInstant(year, 6, 22, 0);
    const int64_t december = UtcInstant(year, 12, 22, 0);
    const int64_t nextJune = UtcInstant(year + 1, 6, 22, 0);

    // Covers June to December with both ends included: fraction 0 gives +23.433332 and fraction 1
    // gives -23.433332.
    int64_t start = june, end = december;
    float from = kSolsticeDeclination, to = -kSolsticeDeclination;
    if (time < june) {
        start = previousDecember;
        end = june;
        from = -kSolsticeDeclination;
        to = kSolsticeDeclination;
    } else if (time > december) {
        start = december;
        end = nextJune;
        from = -kSolsticeDeclination;
        to = kSolsticeDeclination;
    }
    // Divided as doubles, since an integer quotient would be 0 until the end of the span. Halfway
    // the result is 0 degrees.
    const double fraction = static_cast<double>(time - start) / static_cast<double>(end - start);
    return static_cast<float>(from + fraction * (to - from));
}

float SolarLongitude(int64_t time) {
    const struct tm day = UtcCalendar(time);
    // Noon of the same UTC day keeps the angle within half a turn: 00:00 gives about +180, 18:00
    // is 21600 seconds later and gives about -90.
    const int64_t noon = UtcInstant(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, 12);
    return -static_cast<float>(time - noon) * kDegreesPerSecond;
}

kmt::Vector3D GetSunPosition(int64_t time) {
    const double declination = SolarDeclination(time) * kmt::math::kDegToRad;
    const double longitude = SolarLongitude(time) * kmt::math::kDegToRad;
    return kmt::Vector3D(kSunSphereRadius * std::cos(declination) * std::cos(longitude),
                         kSunSphereRadius * std::cos(declination) * std::sin(longitude),
                         kSunSphereRadius * std::sin(declination));
}
