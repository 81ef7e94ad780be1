#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A character file ("COL"): one byte, then a zlib stream of the texture,
// skeleton, mesh and material chunks, each but the material after its
// little-endian int32 size. The file comes from outside, so every size is
// checked against what the inflated data holds and each chunk is copied to
// a buffer of exactly its size (the skeleton and mesh loaders read until
// their data ends).
struct CharacterFileChunks {
    std::vector<uint8_t> texture; // with its 12-byte header
    std::vector<uint8_t> skeleton;
    std::vector<uint8_t> mesh;
    std::vector<uint8_t> material;
};

namespace CharacterFile {

constexpr long kBadFile = static_cast<long>(0x800403E8);
constexpr long kNoFile = static_cast<long>(0x800403E9);
constexpr long kUnreadable = static_cast<long>(0x800403EF);
// The most the inflated chunks may take (20 MB).
constexpr size_t kMaxInflated = 0x1400000;
// The largest side of a character's texture.
constexpr int kMaxTextureSide = 4096;

// 0 for "col" in any case, kNoFile without an extension, else kBadFile.
long CheckExtension(const std::wstring &path);
// Inflates the stream after the leading byte: 0, kUnreadable when it would
// exceed kMaxInflated, kBadFile for a damaged or cut stream.
long Inflate(const uint8_t *file, size_t length, std::vector<uint8_t> &out);
// Slices the inflated data into its chunks (the texture left empty when
// `skipTexture`). 0, kUnreadable for a texture size above kMaxInflated,
// kBadFile for a texture size of 0 or any size beyond the data. The reason
// is logged as an error.
long Slice(const std::vector<uint8_t> &data, bool skipTexture, CharacterFileChunks &out);
// Reads, inflates and slices the file: kUnreadable when it cannot be read.
long Read(const std::wstring &path, bool skipTexture, CharacterFileChunks &out);

// A texture chunk a character can show: DXT1, sides powers of two up to
// kMaxTextureSide, and all its blocks present. Logs the reason otherwise.
bool CheckTexture(const std::vector<uint8_t> &chunk, int &width, int &height);

} // namespace CharacterFile
