#include "core/CCoordSystem.h"

#include <atomic>
#include <cmath>

#include "core/MathConstants.h"
#include "core/ProjectedCoordinates.h"
#include "platform/system/SystemInfo.h"

namespace {

std::atomic<uint32_t> g_currentCoordSystem{CCoordSystem::kGeographicCode};

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

void GeodeticToWorld(kmt::Vector3D &point) {
    const double r = CCoordSystem::kEarthRadius + point.x;
    const double lat = point.y;
    const double lon = point.z;
    const double cosLat = std::cos(lat);
    point =
        kmt::Vector3D(r * cosLat * std::cos(lon), r * cosLat * std::sin(lon), r * std::sin(lat));
}

void WorldToGeodetic(kmt::Vector3D &point) {
    const double r = std::sqrt(point.x * point.x + point.y * point.y + point.z * point.z);
    const double lon = std::atan2(point.y, point.x);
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
