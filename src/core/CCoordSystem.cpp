#include "core/CCoordSystem.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "core/MathConstants.h"
#include "core/ProjectedCoordinates.h"
#include "platform/system/SystemInfo.h"

namespace {

std::atomic<uint32_t> g_currentCoordSystem{CCoordSystem::kGeographicCode};

constexpr double kLargestReducedArgument = 1e5;

// sin and cos together on [-1e5, 1e5] radians: reduced by multiples of pi/2
// in two exact steps (33-bit parts of pi/2 times an integer below 2^17 are
// exact), then evaluated with the classic minimax kernels on [-pi/4, pi/4];
// results are within about an ulp of the library's. Free of branches and
// library calls, so loops over many points can be vectorised.
inline void SinCosReduced(double x, double &sine, double &cosine) {
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kPiOver2Part1 = 1.57079632673412561417e+00;
    constexpr double kPiOver2Part2 = 6.07710050630396597660e-11;
    constexpr double kPiOver2Part3 = 2.02226624879595063154e-21;
    // Adding 1.5 * 2^52 rounds to the nearest integer (ties to even, as
    // nearbyint does) and leaves it in the low bits of the mantissa.
    constexpr double kRoundingShift = 6755399441055744.0;
    const double shifted = x * kTwoOverPi + kRoundingShift;
    const double k = shifted - kRoundingShift;
    const uint64_t quadrant = std::bit_cast<uint64_t>(shifted) & 3;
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
    // Quadrant 1 swaps the two and negates the cosine, 2 negates both, 3
    // swaps them and negates the sine.
    const double a = (quadrant & 1) ? c : s;
    const double b = (quadrant & 1) ? s : c;
    sine = (quadrant & 2) ? -a : a;
    cosine = ((quadrant + 1) & 2) ? -b : b;
}

bool InReducedRange(double x) {
    return std::abs(x) <= kLargestReducedArgument;
}

// Larger or non-finite arguments go to the library.
void SinCos(double x, double &sine, double &cosine) {
    if (!InReducedRange(x)) {
        ::sincos(x, &sine, &cosine);
        return;
    }
    SinCosReduced(x, sine, cosine);
}

// Geodetic triple -> world, for arguments the reduced sine and cosine serve.
inline kmt::Vector3D GeodeticToWorldReduced(double altitude, double lat, double lon) {
    const double r = CCoordSystem::kEarthRadius + altitude;
    double sinLat, cosLat, sinLon, cosLon;
    SinCosReduced(lat, sinLat, cosLat);
    SinCosReduced(lon, sinLon, cosLon);
    return {r * cosLat * cosLon, r * cosLat * sinLon, r * sinLat};
}

// Longitude, latitude (degrees) and altitude -> world; the geographic source
// system's conversion, shared by the single-point and array forms.
inline void GeographicToWorld(kmt::Vector3D &point) {
    point = kmt::Vector3D(point.z, point.y * kmt::math::kDegToRad, point.x * kmt::math::kDegToRad);
    GeodeticToWorld(point);
}

inline void WorldToGeographic(kmt::Vector3D &point) {
    WorldToGeodetic(point);
    point = kmt::Vector3D(point.z * kmt::math::kRadToDeg, point.y * kmt::math::kRadToDeg, point.x);
}

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

void GeodeticToWorld(kmt::Vector3D &point) {
    if (InReducedRange(point.y) && InReducedRange(point.z)) {
        point = GeodeticToWorldReduced(point.x, point.y, point.z);
        return;
    }
    const double r = CCoordSystem::kEarthRadius + point.x;
    double sinLat, cosLat, sinLon, cosLon;
    SinCos(point.y, sinLat, cosLat);
    SinCos(point.z, sinLon, cosLon);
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
    GeographicToWorld(point);
}

// The code is read once for the whole array. Geographic points go through a
// branch-free loop in blocks; the few whose angles the reduced sine and cosine
// do not serve are converted again from a copy of the block.
void CCoordSystem::SourceToWorld(std::vector<kmt::Vector3D> &points) {
    const uint32_t code = GetCurrentCode();
    if (code != kGeographicCode) {
        for (kmt::Vector3D &point : points)
            ProjectedToWorld(point, code);
        return;
    }
    constexpr size_t kBlock = 256;
    kmt::Vector3D source[kBlock];
    for (size_t begin = 0; begin < points.size(); begin += kBlock) {
        const size_t count = std::min(kBlock, points.size() - begin);
        kmt::Vector3D *block = points.data() + begin;
        std::copy(block, block + count, source);
        bool outOfRange = false;
        for (size_t i = 0; i < count; ++i) {
            const double lat = source[i].y * kmt::math::kDegToRad;
            const double lon = source[i].x * kmt::math::kDegToRad;
            outOfRange |= !InReducedRange(lat) || !InReducedRange(lon);
            block[i] = GeodeticToWorldReduced(source[i].z, lat, lon);
        }
        if (!outOfRange)
            continue;
        for (size_t i = 0; i < count; ++i) {
            block[i] = source[i];
            GeographicToWorld(block[i]);
        }
    }
}

void CCoordSystem::WorldToSource(kmt::Vector3D &point) {
    const uint32_t code = GetCurrentCode();
    if (code != kGeographicCode) {
        WorldToProjected(point, code);
        return;
    }
    WorldToGeographic(point);
}

void CCoordSystem::WorldToSource(std::vector<kmt::Vector3D> &points) {
    const uint32_t code = GetCurrentCode();
    if (code != kGeographicCode) {
        for (kmt::Vector3D &point : points)
            WorldToProjected(point, code);
        return;
    }
    for (kmt::Vector3D &point : points)
        WorldToGeographic(point);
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
