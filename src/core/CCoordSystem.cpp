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

// Two doubles worked on together (SSE2, which every x86-64 has). The
// kernels below are written once for a double and for a pair; the pair's
// lanes go through the same correctly rounded operations in the same order,
// so they give exactly what the single form gives.
using Pair = double __attribute__((vector_size(16)));
using PairMask = decltype(Pair{} < Pair{}); // all bits set where true

inline double Select(bool condition, double a, double b) {
    return condition ? a : b;
}
inline Pair Select(PairMask condition, Pair a, Pair b) {
    return condition ? a : b;
}
inline double Abs(double v) {
    return std::abs(v);
}
inline Pair Abs(Pair v) {
    return (Pair)((PairMask)v & ~(PairMask)Pair{-0.0, -0.0});
}
inline double CopySign(double magnitude, double sign) {
    return std::copysign(magnitude, sign);
}
inline Pair CopySign(Pair magnitude, Pair sign) {
    const PairMask bit = (PairMask)Pair{-0.0, -0.0};
    return (Pair)(((PairMask)magnitude & ~bit) | ((PairMask)sign & bit));
}
inline double Sqrt(double v) {
    return std::sqrt(v);
}
inline Pair Sqrt(Pair v) {
#if defined(__SSE2__)
    return __builtin_ia32_sqrtpd(v);
#else
    return Pair{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

// atan2 for finite arguments, within about an ulp of the library's: the
// ratio a of the smaller to the larger magnitude (in [0, 1]) is reduced below
// tan(pi/8) by atan(a) = pi/4 + atan((a - 1) / (a + 1)), evaluated with the
// classic minimax kernel for |t| < 7/16, and carried to its octant with
// constants split in a high and a low part. Free of branches and library
// calls. (0, 0) gives 0.
template <typename V> V Atan2Finite(V y, V x) {
    constexpr double kTanPiOver8 = 0.41421356237309503;
    constexpr double kPiOver4Hi = 7.85398163397448278999e-01;
    constexpr double kPiOver4Lo = 3.06161699786838301793e-17;
    constexpr double kPiOver2Hi = 1.57079632679489655800e+00;
    constexpr double kPiOver2Lo = 6.12323399573676603587e-17;
    constexpr double kPiHi = 3.14159265358979311600e+00;
    constexpr double kPiLo = 1.22464679914735317720e-16;
    const V zero = V{};
    const V ax = Abs(x), ay = Abs(y);
    const V larger = Select(ax < ay, ay, ax), smaller = Select(ax < ay, ax, ay);
    // One division either way: (a - 1) / (a + 1) with a = smaller / larger.
    const auto reduced = smaller > kTanPiOver8 * larger;
    const V numerator = Select(reduced, smaller - larger, smaller);
    const V denominator = Select(reduced, smaller + larger, larger);
    const V t = Select(denominator > 0.0, numerator / denominator, zero);
    const V z = t * t;
    const V w = z * z;
    const V s1 =
        z * (3.33333333333329318027e-01 +
             w * (1.42857142725034663711e-01 +
                  w * (9.09088713343650656196e-02 +
                       w * (6.66107313738753120669e-02 +
                            w * (4.97687799461593236017e-02 + w * 1.62858201153657823623e-02)))));
    const V s2 =
        w * (-1.99999999998764832476e-01 +
             w * (-1.11111104054623557880e-01 +
                  w * (-7.69187620504482999495e-02 +
                       w * (-5.83357013379057348645e-02 + w * -3.65315727442169155270e-02))));
    const V tail = t * (s1 + s2);
    V angle = Select(reduced, kPiOver4Hi - ((tail - kPiOver4Lo) - t), t - tail);
    angle = Select(ay > ax, kPiOver2Hi - (angle - kPiOver2Lo), angle);
    angle = Select(x < 0.0, kPiHi - (angle - kPiLo), angle);
    return CopySign(angle, y);
}

bool AllFinite(const kmt::Vector3D &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// World (x, y, z) -> altitude, latitude and longitude for finite points. The
// latitude is taken as atan2(z, distance from the axis) rather than
// asin(z / r), which is as exact and keeps its precision near the poles.
template <typename V>
void WorldToGeodeticFinite(V x, V y, V z, V &altitude, V &latitude, V &longitude) {
    const V axis = Sqrt(x * x + y * y);
    altitude = Sqrt(x * x + y * y + z * z) - CCoordSystem::kEarthRadius;
    latitude = Atan2Finite(z, axis);
    longitude = Atan2Finite(y, x);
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
    if (AllFinite(point)) {
        double altitude, latitude, longitude;
        WorldToGeodeticFinite(point.x, point.y, point.z, altitude, latitude, longitude);
        point = kmt::Vector3D(altitude, latitude, longitude);
        return;
    }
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
    // In blocks, two points at a time; blocks with non-finite points go one
    // by one through the single form.
    constexpr size_t kBlock = 256;
    for (size_t begin = 0; begin < points.size(); begin += kBlock) {
        const size_t count = std::min(kBlock, points.size() - begin);
        kmt::Vector3D *block = points.data() + begin;
        bool finite = true;
        for (size_t i = 0; i < count; ++i)
            finite &= AllFinite(block[i]);
        if (!finite) {
            for (size_t i = 0; i < count; ++i)
                WorldToGeographic(block[i]);
            continue;
        }
        size_t i = 0;
        for (; i + 1 < count; i += 2) {
            const kmt::Vector3D a = block[i], b = block[i + 1];
            Pair altitude, latitude, longitude;
            WorldToGeodeticFinite(Pair{a.x, b.x}, Pair{a.y, b.y}, Pair{a.z, b.z}, altitude,
                                  latitude, longitude);
            longitude *= kmt::math::kRadToDeg;
            latitude *= kmt::math::kRadToDeg;
            block[i] = kmt::Vector3D(longitude[0], latitude[0], altitude[0]);
            block[i + 1] = kmt::Vector3D(longitude[1], latitude[1], altitude[1]);
        }
        for (; i < count; ++i)
            WorldToGeographic(block[i]);
    }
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
