#pragma once

#include <cstdint>
#include <string>

#include "core/Export.h"

// Process-wide registry of projected (or other) coordinate systems, keyed by a
// numeric code, with conversions to and from geographic WGS 84 (longitude,
// latitude). Code 1 is reserved for WGS 84 in degrees and is handled by the
// callers; it is never looked up here.
//
// Every conversion returns false for a code that is not registered, for a
// failed transformation and, for the conversions to WGS 84 of single points,
// for a result outside longitude [-180, 180] / latitude [-90, 90]. On a false
// result the caller's values are left as they were.

// Registers (or replaces) the system described by the WKT under the code.
// When isWgs84 is given it is set to true for a geographic system on the
// WGS 84 datum and spheroid, and left untouched otherwise.
ORBELUNE_API bool CreatePCS(const uint32_t &code, const char *wkt, bool *isWgs84 = nullptr);

// The WKT registered under the code, or null. The text stays valid until the
// code is registered again or the registry is released.
const char *GetPCS(const uint32_t &code);

// Destroys every registered system.
ORBELUNE_API void ReleasePCS();

// Registered system -> WGS 84, longitude and latitude in radians (x, y).
ORBELUNE_API bool PCS2WGS(const uint32_t &code, double &x, double &y);
// Registered system -> WGS 84, longitude and latitude in degrees (x, y).
ORBELUNE_API bool PCS2WGS_Degree(const uint32_t &code, double &x, double &y);
// WGS 84 longitude and latitude in radians -> registered system.
ORBELUNE_API bool WGS2PCS(const uint32_t &code, double &longitude, double &latitude);
// WGS 84 longitude and latitude in degrees -> registered system.
ORBELUNE_API bool WGS2PCS_Degree(const uint32_t &code, double &longitude, double &latitude);

// Array forms: one transformation call for all points, no range checks.
ORBELUNE_API bool PCS2WGSEx(const uint32_t &code, double *x, double *y, const int32_t &count);
ORBELUNE_API bool PCS2WGS_DegreeEx(const uint32_t &code, double *x, double *y, const int32_t &count);
ORBELUNE_API bool WGS2PCSEx(const uint32_t &code, double *longitude, double *latitude, const int32_t &count);

// Fits an affine transform from (pixel, line) to (x, y) over the control
// points and stores it with its inverse under the name. When the points do not
// admit an exact affine fit the first two alone are used. True once a fit
// succeeded (the pair is stored only when the fit is invertible).
ORBELUNE_API bool CreateGCPTransformation(std::wstring name, const double *pixel, const double *line,
                             const double *x, const double *y, int32_t count);
// Applies the forward (pixel, line -> x, y) transform of the name in place.
ORBELUNE_API bool GCP2WGS(std::wstring name, double &u, double &v);
// Applies the inverse (x, y -> pixel, line) transform of the name in place.
ORBELUNE_API bool WGS2GCP(std::wstring name, double &u, double &v);
