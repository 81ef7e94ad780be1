/*
 * Wraps the process-wide coordinate system registry for host code. Ids are the link between the
 * methods: CreateCS draws one from a shared atomic counter and registers a WKT under it,
 * SetCurrentCS makes an id the source system, and Reproject and GetWKT take ids directly.
 * GetDistance depends on the source system in force when it is called. The angle conversion uses
 * none of this state.
 */
#include "viewer/TerrainViewer_CoordSys.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/ProjectedCoordinates.h"
#include "core/Quaternion.h"
#include "scene/EntryGuard.h"
#include "viewer/FacadePositions.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 180.0 / kPi;

// The last id CreateCS handed out; 1 is WGS 84, so the first new id is 2.
std::atomic<uint32_t> g_lastSystemId{CCoordSystem::kGeographicCode};

} // namespace

uint32_t TerrainViewer_CoordSys::SetCurrentCS(const uint32_t &id) {
    return CCoordSystem::SetCurrentCode(id);
}

uint32_t TerrainViewer_CoordSys::GetCurrentCS() const {
    return CCoordSystem::GetCurrentCode();
}

uint32_t TerrainViewer_CoordSys::CreateCS(const std::string &wkt) {
    return GuardedCall(uint32_t{0}, [&] {
        // The increment is atomic, so two threads creating systems at once get different ids. The
        // id is taken before the text is tried, which is why a failed call leaves a gap.
        const uint32_t id = ++g_lastSystemId;
        return CreatePCS(id, wkt.c_str()) ? id : 0u;
    });
}

std::string TerrainViewer_CoordSys::GetWKT(const uint32_t &id) const {
    return GuardedCall(std::string(), [&] {
        if (id == CCoordSystem::kGeographicCode)
            return std::string("WGS84");
        const char *wkt = GetPCS(id);
        return wkt ? std::string(wkt) : std::string();
    });
}

bool TerrainViewer_CoordSys::Reproject(const uint32_t &fromId, const uint32_t &toId, double &x,
                                       double &y) {
    return GuardedCall(false, [&] {
        // Equal ids are settled first, so even an id that was never registered converts to itself.
        if (fromId == toId)
            return true;
        if (fromId == CCoordSystem::kGeographicCode)
            return WGS2PCS_Degree(toId, x, y);
        if (toId == CCoordSystem::kGeographicCode)
            return PCS2WGS_Degree(fromId, x, y);
        // A caller can go through system 1 instead: from 2 to 3, call with 2 and 1, then with 1
        // and 3.
        return false;
    });
}

double TerrainViewer_CoordSys::GetDistance(double x1, double y1, double z1, double x2, double y2,
                                           double z2) const {
    return GuardedCall(0.0, [&] {
        // Measured in world space, so the line cuts through the Earth instead of following the
        // ground.
        return (SourcePointToWorld(x1, y1, z1) - SourcePointToWorld(x2, y2, z2)).Length();
    });
}

void TerrainViewer_CoordSys::GetAnglesFromQuaternion(double angle, double ax, double ay, double az,
                                                     double &heading, double &pitch,
                                                     double &roll) const {
    kmt::Vector3D axis(ax, ay, az);
    if (axis.Length() > 0.0)
        axis.Normalize();
    const Matrix3D rotation = Quaternion::FromAngleAxis(angle * kPi / 180.0, axis).ToMatrix3D();
    auto m = [&](int row, int column) { return rotation.m[3 * row + column]; };
    double h, p, r;
    if (std::fabs(m(2, 2)) < 1e-8 && std::fabs(m(1, 1)) < 1e-8) {
        // Looking straight up or down: heading and roll turn about the same
        // axis, so roll is taken as 0.
        h = -std::atan2(m(0, 1), m(0, 0));
        // Same sign as the -asin of the general case: an element of -1 gives +90 degrees, +1 gives
        // -90.
        p = m(1, 2) < 0.0 ? kPi / 2.0 : -kPi / 2.0;
        r = 0.0;
    } else {
        // Both arguments carry the cosine of the pitch as a factor, which cancels in the quotient;
        // roll works the same way.
        h = std::atan2(m(1, 0), m(1, 1));
        // Rounding may carry a unit element just past 1.
        p = -std::asin(std::clamp(m(1, 2), -1.0, 1.0));
        r = std::atan2(m(0, 2), m(2, 2));
    }
    // Turns the counter-clockwise h into a clockwise heading without a negative result: h of 90
    // gives 270, h of -90 gives 450 and so 90.
    heading = std::fmod(360.0 - h * kDegreesPerRadian, 360.0);
    pitch = p * kDegreesPerRadian;
    roll = r * kDegreesPerRadian;
}
