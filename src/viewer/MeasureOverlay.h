#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3D.h"

// Values and texts of the measurement overlay.

// Altitude of a world point above the sphere of the earth's radius.
double AltitudeOf(const kmt::Vector3D &world);

// Total length (sum of single-precision segment lengths), height difference
// (last minus first) and slope in degrees of a path of world points. Mode 3
// measures along the points (slope asin(difference / chord)); mode 4 along
// the points lifted to the highest of them (slope atan(difference / chord)).
struct PathMeasurement {
    double total = 0.0;
    double difference = 0.0;
    double slopeDegrees = 0.0;
};
PathMeasurement MeasureAlongPoints(const std::vector<kmt::Vector3D> &points);
// points: the picked points (with the mouse point while in progress);
// lifted receives them at the highest altitude; lastAltitudePoint is the
// point whose altitude ends the height difference.
PathMeasurement MeasureHorizontal(const std::vector<kmt::Vector3D> &points,
                                  const kmt::Vector3D &lastAltitudePoint,
                                  std::vector<kmt::Vector3D> *lifted);

// The three summary lines by language (0 simplified Chinese, 1 traditional
// Chinese, 2 English).
std::array<std::wstring, 3> DistanceSummaryLines(uint8_t language, const PathMeasurement &m);
std::array<std::wstring, 3> HeightSummaryLines(uint8_t language, double first, double second);
// The label of one segment, "%.2fm".
std::string SegmentLabel(double length);
