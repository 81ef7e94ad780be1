#include "core/CCoordSystem.h"

#include <atomic>
#include <cmath>

#include "core/MathConstants.h"
#include "core/ProjectedCoordinates.h"
#include "platform/system/SystemInfo.h"

namespace {

std::atomic<uint32_t> g_currentCoordSystem{CCoordSystem::kGeographicCode};

// sin and cos together for the geodetic conversions, which run for every
// vertex the host hands over. Arguments up to 1e5 radians are reduced by
// multiples of pi/2 in two exact steps (33-bit parts of pi/2 times an integer
// below 2^17 are exact), then evaluated with the classic minimax kernels on
// [-pi/4, pi/4]; results are within about an ulp of the library's. Larger or
// non-finite arguments go to the library.
void SinCos(double x, double &sine, double &cosine) {
    if (!(std::abs(x) <= 1e5)) {
        ::sincos(x, &sine, &cosine);
        return;
    }
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kPiOver2Part1 = 1.57079632673412561417e+00;
    constexpr double kPiOver2Part2 = 6.07710050630396597660e-11;
    constexpr double kPiOver2Part3 = 2.02226624879595063154e-21;
    const double k = std::nearbyint(x * kTwoOverPi);
    const double r = ((x - k * kPiOver2Part1) - k * kPiOver2Part2) - k * kPiOver2Part3;
    const double z = r * r;
    const double s =
        r +
        r * z *
            (-1.66666666666666324348e-01 +
             z * (8.33333333332248946124e-03 +
                  z * (-1.98412698298579493134e-04 +
                       z * (2.75573137070700676789e-06 +
                            z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const double c =
        1.0 - 0.5 * z +
        z * z *
            (4.16666666666666019037e-02 +
             z * (-1.38888888888741095749e-03 +
                  z * (2.48015872894767294178e-05 +
                       z * (-2.75573143513906633035e-07 +
                            z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    switch (static_cast<int64_t>(k) & 3) {
    case 0:
        sine = s;
        cosine = c;
        break;
    case 1:
        sine = c;
        cosine = -s;
        break;
    case 2:
        sine = -s;
        cosine = -c;
        break;
    default:
        sine = -c;
        cosine = s;
        break;
    }
}

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

void GeodeticToWorld(kmt::Vector3D &point) {
    const double r = CCoordSystem::kEarthRadius + point.x;
    const double lat = point.y;
    const double lon = point.z;
    double sinLat, cosLat, sinLon, cosLon;
    SinCos(lat, sinLat, cosLat);
    SinCos(lon, sinLon, cosLon);
    point = kmt::Vector3D(r * cosLat * cosLon, r * cosLat * sinLon, r * sinLat);
}

void WorldToGeodetic(kmt::Vector3D &point) {
    const double r = std::sqrt(point.x * point.x + point.y * point.y + point.z * point.z);
    const double lon = std::atan2(point.y, point.x);
    // The origin has no latitude: give 0 rather than NaN.
    const double lat = r > 0.0 ? std::asin(point.z / r) : 0.0;
    point = kmt::Vector3D(r - CCoordSystem::kEarthRadius, lat, lon);
}

void ProjectedToWorld(kmt::Vector3D &point, uint32_t code) {
    double x = point.x;
    double y = point.y;
    if (!PCS2WGS(code, x, y)) {
        point = kmt::kZeroVector3D;
        return;
    }
    point = kmt::Vector3D(point.z, y, x);
    GeodeticToWorld(point);
}

bool WorldToProjected(kmt::Vector3D &point, uint32_t code) {
    WorldToGeodetic(point);
    const double altitude = point.x;
    double x = point.z;
    double y = point.y;
    const bool projected = WGS2PCS(code, x, y);
    point = kmt::Vector3D(x, y, altitude);
    return projected;
}

void CCoordSystem::SourceToWorld(kmt::Vector3D &point) {
    const uint32_t code = GetCurrentCode();
    if (code != kGeographicCode) {
        ProjectedToWorld(point, code);
        return;
    }
    point = kmt::Vector3D(point.z, point.y * kmt::math::kDegToRad, point.x * kmt::math::kDegToRad);
    GeodeticToWorld(point);
}

void CCoordSystem::SourceToWorld(std::vector<kmt::Vector3D> &points) {
    for (kmt::Vector3D &point : points)
        SourceToWorld(point);
}

void CCoordSystem::WorldToSource(kmt::Vector3D &point) {
    const uint32_t code = GetCurrentCode();
    if (code != kGeographicCode) {
        WorldToProjected(point, code);
        return;
    }
    WorldToGeodetic(point);
    point = kmt::Vector3D(point.z * kmt::math::kRadToDeg, point.y * kmt::math::kRadToDeg, point.x);
}

uint32_t CCoordSystem::GetCurrentCode() {
    return g_currentCoordSystem.load(std::memory_order_relaxed);
}

uint32_t CCoordSystem::SetCurrentCode(uint32_t code) {
    return g_currentCoordSystem.exchange(code, std::memory_order_relaxed);
}

uint64_t GetVirtualMemoryStatus(uint64_t &totalFree, uint64_t &reserved, uint64_t &committedImage,
                                uint64_t &committedMapped, uint64_t &committedPrivate) {
    platform::AddressSpaceSurvey survey;
    if (!platform::SurveyAddressSpace(&survey))
        survey = platform::AddressSpaceSurvey{};
    totalFree = survey.totalFree;
    reserved = survey.reserved;
    committedImage = survey.committedImage;
    committedMapped = survey.committedMapped;
    committedPrivate = survey.committedPrivate;
    return survey.largestFree;
}

bool IsNonPowerOfTwo(const uint32_t &width, const uint32_t &height) {
    return !IsPowerOfTwo(width) || !IsPowerOfTwo(height);
}
