#pragma once

#include <string>

class OGRGeometry;

// A geometry's text exactly as OGR's exportToWkt gives it with its default
// options (the old OGC form: no Z keyword, M dropped; 15 significant digits),
// written without the string stream OGR builds for every number, which is
// most of the cost of reading features with their geometry. Flat points,
// line strings, polygons and their multi forms are written here; other
// kinds, geometries with heights, and any geometry OGR would write in a way
// this writer does not reproduce (empty parts, numbers that are not finite,
// and numbers below 1 in magnitude beside a fraction, which OGR writes in
// fixed notation with rounding rules of its own) are handed to OGR itself.
// Geographic and projected coordinates are mostly 1 or more. One difference
// is kept on purpose: GDAL 3.6 drops the last digit of a 15-digit number's
// exponent when it is a 0 (9.7921545893553E+20 comes out as
// 9.7921545893553E+2, another number); this writer writes the exponent whole.
//
// The first use compares this writer's text with OGR's for a set of probe
// coordinates and geometries; should a GDAL release format differently, every
// geometry goes through OGR from then on.
class WktWriter {
public:
    // The text of the geometry in `text` (replacing what it held); false when
    // OGR refused the geometry, with `text` empty.
    static bool Write(const OGRGeometry &geometry, std::string &text);

    // Whether this writer writes the kinds it knows itself (the probe
    // comparison agreed with OGR's text).
    static bool WritesItself();

    // This writer's text of the geometry, or false for a geometry it leaves to
    // OGR. Exposed to compare it with OGR's.
    static bool WriteOwn(const OGRGeometry &geometry, std::string &text);

    // OGR's own text of the geometry (exportToWkt), empty when refused.
    static std::string OgrText(const OGRGeometry &geometry);
};
