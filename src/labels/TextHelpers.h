#pragma once

#include <string>

// The characters after the last "." of a file name, lower-cased; empty when
// the name has none. Chooses an image decoder by extension.
std::wstring GetFileExtensionLower(const std::wstring &name);

// Milliseconds of the high-resolution counter; its frequency is read once.
double GetPerfTimeMs();

// Terrain height in metres under a geodetic point (radians) in the current
// viewer window, at the finest accuracy; 0 without a window, without
// terrain or outside its range.
double GetGroundHeightAt(double longitude, double latitude);
