#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Pixels of an image file decoded in memory: rows from the top, red, green,
// blue (and alpha) bytes. Stands in for the system image classes.
struct DecodedImage {
    int width = 0;
    int height = 0;
    // 3 (RGB) or 4 (RGBA).
    int channels = 0;
    // Bits per pixel of the file's own layout as the readers report it:
    // 8 (grey or palette without transparency), 24 or 32.
    int fileBits = 0;
    std::vector<uint8_t> pixels;
    // A GIF frame's delay in hundredths of a second as the file gives it
    // (0 when it names none, and for every other format).
    int delayHundredths = 0;
};

// Sides above this are refused before decoding.
inline constexpr int kMaxDecodedSide = 16384;

// False for a file shorter than its headers declare, which the reader would
// not see before acting on it: an uncompressed TGA or BMP without all its
// pixels (width x height x bytes per pixel after the header, id and palette)
// or a run-length TGA shorter than its densest packets could be, whose
// missing bytes would be taken for zeros; a PNG with a chunk running past
// the end (or no IEND), for whose declared length the reader would first
// reserve memory. True for every other file, whose own reader sees damage.
bool HoldsDeclaredData(const uint8_t *data, size_t length);

// The most pixels one byte of the file can stand for in its format, for the
// formats whose reader would make a declared image out of missing bytes; 0
// for those whose size the bytes already bound (PNG, BMP, TGA).
uint64_t MostPixelsPerByte(const uint8_t *data, size_t length);

// JPEG, PNG, BMP, TIFF and the other single-image formats; false for a file that
// cannot be read or is damaged (also a truncated uncompressed one, and one
// declaring more pixels than its bytes can stand for).
bool DecodeImageFile(const uint8_t *data, size_t length, DecodedImage &image);

// Makes an RGB image RGBA with alpha 255; an RGBA image stays as it is.
void ConvertToRGBA(DecodedImage &image);

// A still image file as RGBA (channels 4) with the transparency rules of
// icon images: palette PNGs with a transparent entry are transparent where a
// pixel has the colour of palette entry 0; files with alpha keep it, except
// that one whose alpha is 0 everywhere (no alpha at all; for a 32-bit BMP
// the header tells, as the reader makes such a file opaque) is opaque
// everywhere but on pure black; everything else is opaque. A BMP of a bit depth other than 1, 4, 8, 24 or 32 is
// refused.
bool DecodeImageFileToRGBA(const uint8_t *data, size_t length, DecodedImage &image);

// Decoded GIF frames stop before this many bytes (each frame a whole screen
// of RGBA, and the raster of its image).
inline constexpr uint64_t kMaxGifDecodedBytes = uint64_t(256) << 20;

// What every image of a GIF file would take decoded onto its logical screen
// as RGBA (images × screen width × height × 4), counted from the image
// descriptors without decoding; 0 for a file too short for its header.
uint64_t GifScreenBytes(const uint8_t *data, size_t length);

// Every frame of a GIF file drawn onto its logical screen as RGBA, each frame
// over the one before it; transparent pixels have alpha 0. `firstOnly`
// stops after the first frame. An image wider or taller than the screen
// ends the file, as damage does (the frames before it are kept), and so do
// the frames past kMaxGifDecodedBytes. False when no frame can be read.
bool DecodeGifFrames(const uint8_t *data, size_t length, std::vector<DecodedImage> &frames,
                     bool firstOnly);

} // namespace platform
