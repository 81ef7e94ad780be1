/*
 * Converts points between registered coordinate systems and WGS 84, and between pixel positions
 * and map positions. CreatePCS builds a pair of OGR transformations per code and keeps it in one
 * registry; the conversions look the code up and transform while holding that registry's lock.
 * Control point fits live in a second registry with its own mutex, from which GCP2WGS and WGS2GCP
 * copy a transform and apply it after the lock is released. A code or name has to be registered
 * before it can be used. The conversions turn exceptions, such as a failed allocation, into a
 * false result.
 */
#include "core/ProjectedCoordinates.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <cpl_error.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_spatialref.h>

#include "core/CLockable.h"
#include "core/MathConstants.h"
#include "platform/gdalbuild/QuietGdalErrors.h"

namespace {

using kmt::math::kDegToRad;
using kmt::math::kRadToDeg;

// OGR allocates the transformation inside the GDAL library, so it is handed back through DestroyCT
// instead of a plain delete.
struct TransformDeleter {
    void operator()(OGRCoordinateTransformation *transform) const {
        OGRCoordinateTransformation::DestroyCT(transform);
    }
};
using TransformPtr = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// Both transformations work in degrees on the WGS 84 side; callers that use radians scale before
// or after.
struct SystemEntry {
    TransformPtr toWgs84;
    TransformPtr fromWgs84;
    // GetPCS hands out a pointer into this string. Map nodes don't move when other codes are
    // added, so that pointer outlives later registrations of different codes.
    std::string wkt;
};

// OGR transformations keep per-object state, so every use of one happens
// under this lock; GDAL never sees the same transformation on two threads.
class CoordinateSystemRegistry {
public:
    static CoordinateSystemRegistry &Instance() {
        static CoordinateSystemRegistry registry;
        return registry;
    }

    platform::CriticalSection *Lock() { return &m_section; }
    std::map<uint32_t, SystemEntry> &Entries() { return m_entries; }

    // The caller must hold Lock() during the call and for as long as it uses the returned entry,
    // since ReleasePCS or a new registration can destroy the transformations.
    SystemEntry *Find(uint32_t code) {
        auto it = m_entries.find(code);
        return it == m_entries.end() ? nullptr : &it->second;
    }

private:
    platform::CriticalSection m_section;
    std::map<uint32_t, SystemEntry> m_entries;
};

// Six coefficients each, in GDAL geotransform order: offset, then the factors of the first and
// second input, for x and then for y.
struct ControlPointTransforms {
    std::array<double, 6> forward;
    std::array<double, 6> inverse;
};

// The host fills this before images use it, but a lock keeps a late
// registration from tearing the map under a concurrent lookup.
class ControlPointRegistry {
public:
    static ControlPointRegistry &Instance() {
        static ControlPointRegistry registry;
        return registry;
    }

    void Store(const std::wstring &name, const ControlPointTransforms &transforms) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_entries[name] = transforms;
    }

    // Copies the transforms out under the mutex, so the caller can apply them without holding it.
    bool Find(const std::wstring &name, ControlPointTransforms *out) {
        std::lock_guard<std::mutex> guard(m_mutex);
        auto it = m_entries.find(name);
        if (it == m_entries.end())
            return false;
        *out = it->second;
        return true;
    }

private:
    std::mutex m_mutex;
    std::map<std::wstring, ControlPointTransforms> m_entries;
};

// A null text, which GetAttrValue gives for an absent node, matches nothing.
bool EqualsIgnoringCase(const char *text, const char *expected) {
    if (!text)
        return false;
    for (; *text && *expected; ++text, ++expected) {
        // tolower is undefined for negative values, which a plain char above 127 can be.
        const unsigned char a = static_cast<unsigned char>(*text);
        const unsigned char b = static_cast<unsigned char>(*expected);
        if (std::tolower(a) != std::tolower(b))
            return false;
    }
    // Equal only if both ended together: a text that is merely a prefix of the other stops with
    // one character left over.
    return *text == *expected;
}

// A projected system fails the first test even when it is based on the WGS 84 datum, because its
// coordinates are not degrees.
bool IsWgs84Geographic(const OGRSpatialReference &reference) {
    if (!reference.IsGeographic())
        return false;
    const char *datum = reference.GetAttrValue("DATUM");
    const char *spheroid = reference.GetAttrValue("SPHEROID");
    // Two spellings each are accepted, as WKT dialects name the same datum and spheroid
    // differently.
    const bool datumMatches =
        EqualsIgnoringCase(datum, "D_WGS_1984") || EqualsIgnoringCase(datum, "WGS_1984");
    const bool spheroidMatches =
        EqualsIgnoringCase(spheroid, "WGS_1984") || EqualsIgnoringCase(spheroid, "WGS 84");
    return datumMatches && spheroidMatches;
}

// Transforms one point in place; leaves it untouched on failure.
bool TransformPoint(OGRCoordinateTransformation *transform, double &x, double &y) {
    if (!transform)
        return false;
    double tx = x;
    double ty = y;
    int success = FALSE;
    QuietGdalErrors quiet;
    if (!transform->Transform(1, &tx, &ty, nullptr, &success) || !success)
        return false;
    // An infinite or NaN result is refused even when the call reported success.
    if (!std::isfinite(tx) || !std::isfinite(ty))
        return false;
    x = tx;
    y = ty;
    return true;
}

// Transforms the arrays in place; all points must succeed or none is changed.
bool TransformArrays(OGRCoordinateTransformation *transform, double *x, double *y, int32_t count) {
    if (!transform || count < 0 || (count > 0 && (!x || !y)))
        return false;
    if (count == 0)
        return true;
    // Transform overwrites its input, so it works on copies and the caller's arrays change only
    // after each point has passed.
    std::vector<double> tx(x, x + count);
    std::vector<double> ty(y, y + count);
    std::vector<int> success(static_cast<size_t>(count), FALSE);
    QuietGdalErrors quiet;
    if (!transform->Transform(static_cast<size_t>(count), tx.data(), ty.data(), nullptr,
                              success.data()))
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (!success[i])
            return false;
    std::copy(tx.begin(), tx.end(), x);
    std::copy(ty.begin(), ty.end(), y);
    return true;
}

// The negated form also refuses NaN.
bool InGeographicRange(double longitude, double latitude) {
    return latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0;
}

bool ToWgs84Degrees(uint32_t code, double &x, double &y) {
    auto &registry = CoordinateSystemRegistry::Instance();
    ScopedLock lock(registry.Lock());
    SystemEntry *entry = registry.Find(code);
    if (!entry)
        return false;
    // TransformPoint writes its result before the range check runs, so copies are needed here: a
    // latitude of 95 is refused and x and y keep their old values.
    double lon = x;
    double lat = y;
    if (!TransformPoint(entry->toWgs84.get(), lon, lat) || !InGeographicRange(lon, lat))
        return false;
    x = lon;
    y = lat;
    return true;
}

bool FromWgs84Degrees(uint32_t code, double &longitude, double &latitude) {
    auto &registry = CoordinateSystemRegistry::Instance();
    ScopedLock lock(registry.Lock());
    SystemEntry *entry = registry.Find(code);
    if (!entry)
        return false;
    // No copies are needed, as TransformPoint writes only on success and nothing after it can
    // fail.
    return TransformPoint(entry->fromWgs84.get(), longitude, latitude);
}

void ApplyGeoTransform(const std::array<double, 6> &g, double &u, double &v) {
    // Both results are computed before either is stored, since y still needs the old u. With g =
    // {100, 2, 0, 50, 0, -2}, the point (10, 5) becomes (120, 40).
    const double x = g[0] + g[1] * u + g[2] * v;
    const double y = g[3] + g[4] * u + g[5] * v;
    u = x;
    v = y;
}

bool FitGeoTransform(std::vector<GDAL_GCP> &points, int count, double *geoTransform) {
    QuietGdalErrors quiet;
    // The final FALSE forbids an approximate fit, so points that don't lie on one affine map make
    // this fail and let the caller try fewer.
    return GDALGCPsToGeoTransform(count, points.data(), geoTransform, FALSE) != 0;
}

} // namespace

bool CreatePCS(const uint32_t &code, const char *wkt, bool *isWgs84) {
    try {
        if (!wkt)
            return false;
        QuietGdalErrors quiet;
        OGRSpatialReference system;
        // Keeps x as longitude or easting and y as latitude or northing. Without this on both
        // systems, GDAL 3 follows the authority's axis order, which for many geographic systems
        // puts latitude first.
        system.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (system.importFromWkt(wkt) != OGRERR_NONE)
            return false;
        OGRSpatialReference wgs84;
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (wgs84.SetWellKnownGeogCS("WGS84") != OGRERR_NONE)
            return false;

        if (isWgs84 && IsWgs84Geographic(system))
            *isWgs84 = true;

        // Both directions are built before the lock is taken, so a failure here leaves an earlier
        // registration of the code intact and slow setup doesn't block conversions.
        TransformPtr toWgs84(OGRCreateCoordinateTransformation(&system, &wgs84));
        TransformPtr fromWgs84(OGRCreateCoordinateTransformation(&wgs84, &system));
        if (!toWgs84 || !fromWgs84)
            return false;

        auto &registry = CoordinateSystemRegistry::Instance();
        ScopedLock lock(registry.Lock());
        SystemEntry &entry = registry.Entries()[code];
        // Replacing an entry destroys its old transformations; the lock ensures no conversion is
        // using them at that moment.
        entry.toWgs84 = std::move(toWgs84);
        entry.fromWgs84 = std::move(fromWgs84);
        entry.wkt = wkt;
        return true;
    } catch (...) {
        return false;
    }
}

const char *GetPCS(const uint32_t &code) {
    auto &registry = CoordinateSystemRegistry::Instance();
    ScopedLock lock(registry.Lock());
    const SystemEntry *entry = registry.Find(code);
    return entry ? entry->wkt.c_str() : nullptr;
}

void ReleasePCS() {
    auto &registry = CoordinateSystemRegistry::Instance();
    ScopedLock lock(registry.Lock());
    registry.Entries().clear();
}

bool PCS2WGS_Degree(const uint32_t &code, double &x, double &y) {
    try {
        return ToWgs84Degrees(code, x, y);
    } catch (...) {
        return false;
    }
}

bool PCS2WGS(const uint32_t &code, double &x, double &y) {
    try {
        if (!ToWgs84Degrees(code, x, y))
            return false;
        // Scaled only after the range check, which is in degrees: 90 becomes about 1.5708.
        x *= kDegToRad;
        y *= kDegToRad;
        return true;
    } catch (...) {
        return false;
    }
}

bool WGS2PCS_Degree(const uint32_t &code, double &longitude, double &latitude) {
    try {
        return FromWgs84Degrees(code, longitude, latitude);
    } catch (...) {
        return false;
    }
}

bool WGS2PCS(const uint32_t &code, double &longitude, double &latitude) {
    try {
        // The scaled values stay in locals so that a failure leaves the caller's radians
        // unchanged.
        double lon = longitude * kRadToDeg;
        double lat = latitude * kRadToDeg;
        if (!FromWgs84Degrees(code, lon, lat))
            return false;
        longitude = lon;
        latitude = lat;
        return true;
    } catch (...) {
        return false;
    }
}

bool PCS2WGS_DegreeEx(const uint32_t &code, double *x, double *y, const int32_t &count) {
    try {
        auto &registry = CoordinateSystemRegistry::Instance();
        // Held for the whole array, so other conversions wait until this batch is finished. A
        // count of 0 succeeds, but only for a registered code.
        ScopedLock lock(registry.Lock());
        SystemEntry *entry = registry.Find(code);
        return entry && TransformArrays(entry->toWgs84.get(), x, y, count);
    } catch (...) {
        return false;
    }
}

bool PCS2WGSEx(const uint32_t &code, double *x, double *y, const int32_t &count) {
    try {
        if (!PCS2WGS_DegreeEx(code, x, y, count))
            return false;
        // Reached only when the entire batch succeeded, so the arrays never hold a mix of degrees
        // and radians.
        for (int32_t i = 0; i < count; ++i) {
            x[i] *= kDegToRad;
            y[i] *= kDegToRad;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool WGS2PCSEx(const uint32_t &code, double *longitude, double *latitude, const int32_t &count) {
    try {
        // Checked before the vectors below are built, because they read count values from both
        // pointers.
        if (count < 0 || (count > 0 && (!longitude || !latitude)))
            return false;
        auto &registry = CoordinateSystemRegistry::Instance();
        ScopedLock lock(registry.Lock());
        SystemEntry *entry = registry.Find(code);
        if (!entry)
            return false;
        // The scaling to degrees happens in these copies, so a failed transformation leaves the
        // caller's arrays in radians as they were.
        std::vector<double> lon(longitude, longitude + count);
        std::vector<double> lat(latitude, latitude + count);
        for (int32_t i = 0; i < count; ++i) {
            lon[i] *= kRadToDeg;
            lat[i] *= kRadToDeg;
        }
        if (!TransformArrays(entry->fromWgs84.get(), lon.data(), lat.data(), count))
            return false;
        std::copy(lon.begin(), lon.end(), longitude);
        std::copy(lat.begin(), lat.end(), latitude);
        return true;
    } catch (...) {
        return false;
    }
}

bool CreateGCPTransformation(std::wstring name, const double *pixel, const double *line,
                             const double *x, const double *y, int32_t count) {
    try {
        if (count <= 0 || !pixel || !line || !x || !y)
            return false;
        // GDAL_GCP takes non-const char pointers, so one static array serves each point without
        // any allocation to free.
        static char kEmpty[] = "";
        std::vector<GDAL_GCP> points(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            points[i].pszId = kEmpty;
            points[i].pszInfo = kEmpty;
            points[i].dfGCPPixel = pixel[i];
            points[i].dfGCPLine = line[i];
            points[i].dfGCPX = x[i];
            points[i].dfGCPY = y[i];
            points[i].dfGCPZ = 0.0;
        }
        ControlPointTransforms transforms{};
        bool fitted = FitGeoTransform(points, count, transforms.forward.data());
        // With exactly two points the first attempt already used them, so a retry makes sense only
        // for more.
        if (!fitted && count > 2)
            fitted = FitGeoTransform(points, 2, transforms.forward.data());
        if (!fitted)
            return false;
        // A fit that can't be inverted is not stored, and an earlier entry under the name then
        // stays in place.
        if (GDALInvGeoTransform(transforms.forward.data(), transforms.inverse.data()))
            ControlPointRegistry::Instance().Store(name, transforms);
        return true;
    } catch (...) {
        return false;
    }
}

bool GCP2WGS(std::wstring name, double &u, double &v) {
    try {
        ControlPointTransforms transforms;
        if (!ControlPointRegistry::Instance().Find(name, &transforms))
            return false;
        ApplyGeoTransform(transforms.forward, u, v);
        return true;
    } catch (...) {
        return false;
    }
}

bool WGS2GCP(std::wstring name, double &u, double &v) {
    try {
        ControlPointTransforms transforms;
        if (!ControlPointRegistry::Instance().Find(name, &transforms))
            return false;
        // Undoes the forward map: with the coefficients {100, 2, 0, 50, 0, -2}, (120, 40) returns
        // to (10, 5).
        ApplyGeoTransform(transforms.inverse, u, v);
        return true;
    } catch (...) {
        return false;
    }
}
