#include "FeatureClass/WktWriter.h"

#include <ogr_geometry.h>
#include <cpl_conv.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// OGR's default number of significant digits, read once from its
// configuration as OGR reads it. (Its options type is not used: its inline
// constructor's static values would join this library's exported symbols.)
int Precision() {
    static const int precision = std::atoi(CPLGetConfigOption("OGR_WKT_PRECISION", "15"));
    return precision;
}

// OGR writes a coordinate whose values are all whole numbers in the range of
// a 32-bit int as plain integers.
bool IsSmallInteger(double value) {
    return value >= INT_MIN && value <= INT_MAX && value == static_cast<int>(value);
}

void AppendInteger(std::string &text, double value) {
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int>(value)).ptr;
    text.append(buffer, end);
}

// A finite number in the shorter of fixed and exponent notation with the
// options' significant digits and a capital E: printf's %G, which
// to_chars's general format matches digit for digit.
void AppendGeneral(std::string &text, double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   std::chars_format::general, Precision())
                         .ptr;
    for (char *c = buffer; c != end; ++c)
        if (*c == 'e')
            *c = 'E';
    text.append(buffer, end);
}

// An x or y of a coordinate that is not all integers, as OGRFormatDouble
// writes it from 1 in magnitude up: general notation, and a text of digits
// only gets ".0" (a negative one does not), as OGR marks it. False below 1:
// OGR writes those in fixed notation with rounding rules of its own.
bool AppendPlanar(std::string &text, double value) {
    if (std::fabs(value) < 1.0)
        return false;
    const size_t start = text.size();
    AppendGeneral(text, value);
    if (text.find_first_not_of("0123456789", start) == std::string::npos)
        text += ".0";
    return true;
}

// False for a value OGR writes by rules of its own (not finite, or below 1 in
// a coordinate that is not all integers).
bool AppendCoordinate(std::string &text, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    if (IsSmallInteger(x) && IsSmallInteger(y)) {
        AppendInteger(text, x);
        text += ' ';
        AppendInteger(text, y);
        return true;
    }
    if (!AppendPlanar(text, x))
        return false;
    text += ' ';
    return AppendPlanar(text, y);
}

// "(x y,x y,...)"; false for an empty list (OGR leaves empty parts out).
bool AppendPointList(std::string &text, const OGRSimpleCurve &curve) {
    const int count = curve.getNumPoints();
    if (count == 0)
        return false;
    text += '(';
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ',';
        if (!AppendCoordinate(text, curve.getX(i), curve.getY(i)))
            return false;
    }
    text += ')';
    return true;
}

// "((ring),(ring))".
bool AppendRings(std::string &text, const OGRPolygon &polygon) {
    text += '(';
    if (!AppendPointList(text, *polygon.getExteriorRing()))
        return false;
    for (int i = 0; i < polygon.getNumInteriorRings(); ++i) {
        text += ',';
        if (!AppendPointList(text, *polygon.getInteriorRing(i)))
            return false;
    }
    text += ')';
    return true;
}

bool IsNamed(const OGRGeometry &geometry, const char *name) {
    return std::strcmp(geometry.getGeometryName(), name) == 0;
}

bool AppendOwn(const OGRGeometry &geometry, std::string &text) {
    // Heights go to OGR: it writes them by rules of its own, which trim
    // digits even from an exponent.
    if (geometry.Is3D())
        return false;
    const char *name = geometry.getGeometryName();
    // Only the plain kinds: curved, surface and collection kinds, and the
    // linear ring OGR writes under a name of its own, stay with OGR.
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    const bool known = (type == wkbPoint && IsNamed(geometry, "POINT")) ||
                       (type == wkbLineString && IsNamed(geometry, "LINESTRING")) ||
                       (type == wkbPolygon && IsNamed(geometry, "POLYGON")) ||
                       (type == wkbMultiPoint && IsNamed(geometry, "MULTIPOINT")) ||
                       (type == wkbMultiLineString && IsNamed(geometry, "MULTILINESTRING")) ||
                       (type == wkbMultiPolygon && IsNamed(geometry, "MULTIPOLYGON"));
    if (!known)
        return false;
    text += name;
    if (geometry.IsEmpty()) {
        text += " EMPTY";
        return true;
    }
    text += " (";
    switch (type) {
    case wkbPoint: {
        const OGRPoint *point = geometry.toPoint();
        if (!AppendCoordinate(text, point->getX(), point->getY()))
            return false;
        break;
    }
    case wkbLineString: {
        // The list's own parentheses are the ones already written.
        text.pop_back();
        return AppendPointList(text, *geometry.toLineString());
    }
    case wkbPolygon:
        text.pop_back();
        return AppendRings(text, *geometry.toPolygon());
    case wkbMultiPoint: {
        const OGRMultiPoint *points = geometry.toMultiPoint();
        for (int i = 0; i < points->getNumGeometries(); ++i) {
            const OGRPoint *point = points->getGeometryRef(i);
            if (point->IsEmpty())
                return false;
            if (i)
                text += ',';
            if (!AppendCoordinate(text, point->getX(), point->getY()))
                return false;
        }
        break;
    }
    case wkbMultiLineString: {
        const OGRMultiLineString *lines = geometry.toMultiLineString();
        for (int i = 0; i < lines->getNumGeometries(); ++i) {
            if (i)
                text += ',';
            if (!AppendPointList(text, *lines->getGeometryRef(i)))
                return false;
        }
        break;
    }
    default: {
        const OGRMultiPolygon *polygons = geometry.toMultiPolygon();
        for (int i = 0; i < polygons->getNumGeometries(); ++i) {
            const OGRPolygon *polygon = polygons->getGeometryRef(i);
            if (polygon->IsEmpty())
                return false;
            if (i)
                text += ',';
            if (!AppendRings(text, *polygon))
                return false;
        }
        break;
    }
    }
    text += ')';
    return true;
}

// The probe: coordinates on each side of every rule above (integers in and
// out of an int's range, mixed integers, magnitudes around 1, exponent
// notation, negative zero, 15 and more significant digits) and one geometry
// of each kind.
bool AgreesWithOgr() {
    const double coordinates[][3] = {
        {1.5, 2, -3},          {2, 1.5, 3},
        {1e20, 1.5, -2.5},     {3000000000.0, 1, 4.25},
        {-2147483648.0, 5, 7}, {2147483647.0, 2147483648.0, -1e15},
        {-1, -2, 1.0000000000000002},  {1, 2, 3.5},
        {-0.0, 0, 5},          {123456789012345.6, -1.25, 1e15},
        {-179.64, -89.0, 12},  {116.391234567891234, 39.9076543210987, 1234.5678},
        {0, 0, 0},             {1.0000000000000002, 1e300, -1e300},
        {-1.5, -3, 1e16},      {7, -1.25, 1.3000000000000003}};
    std::string own;
    OGRLineString line;
    for (const auto &c : coordinates) {
        for (const auto &[x, y] : {std::pair(c[0], c[1]), std::pair(c[2], c[0])}) {
            const OGRPoint point(x, y);
            line.addPoint(x, y);
            if (!AppendOwn(point, own) || own != WktWriter::OgrText(point))
                return false;
            own.clear();
        }
    }
    if (!AppendOwn(line, own) || own != WktWriter::OgrText(line))
        return false;
    own.clear();
    const char *geometries[] = {
        "POINT (1.5 2)",
        "POINT M (1 2 3)",
        "POINT EMPTY",
        "LINESTRING (1 2,3.5 4)",
        "POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2.5,1 1))",
        "MULTIPOINT ((1 2),(3 4.5))",
        "MULTILINESTRING ((1 2,3 4),(5 6,7 8.5))",
        "MULTIPOLYGON (((0 0,10 0,10 10,0 0)),((20 20,30 20,30 30.5,20 20)))",
        "MULTIPOLYGON EMPTY"};
    for (const char *wkt : geometries) {
        OGRGeometry *made = nullptr;
        if (OGRGeometryFactory::createFromWkt(wkt, nullptr, &made) != OGRERR_NONE || !made)
            return false;
        std::unique_ptr<OGRGeometry> geometry(made);
        if (!AppendOwn(*geometry, own) || own != WktWriter::OgrText(*geometry))
            return false;
        own.clear();
    }
    return true;
}

} // namespace

std::string WktWriter::OgrText(const OGRGeometry &geometry) {
    char *wkt = nullptr;
    std::string text;
    if (geometry.exportToWkt(&wkt) == OGRERR_NONE && wkt)
        text = wkt;
    CPLFree(wkt);
    return text;
}

bool WktWriter::WritesItself() {
    static const bool agrees = AgreesWithOgr();
    return agrees;
}

bool WktWriter::WriteOwn(const OGRGeometry &geometry, std::string &text) {
    text.clear();
    if (AppendOwn(geometry, text))
        return true;
    text.clear();
    return false;
}

bool WktWriter::Write(const OGRGeometry &geometry, std::string &text) {
    if (WritesItself() && WriteOwn(geometry, text))
        return true;
    text = WktWriter::OgrText(geometry);
    return !text.empty();
}
