#pragma once

#include <cstdint>
#include <string>

// Writes a captured picture (3 bytes per pixel in blue, green, red order,
// rows from the bottom up, no padding) as an 8-bit RGB PNG file.
bool WriteBgrBottomUpPng(const std::string &path, const uint8_t *pixels, int width, int height);
