/*
 * Packs and unpacks a terrain tile: a short header, then a run of zlib-packed images and one
 * height entry, each preceded by its unpacked and packed sizes. Read only locates the entries, and
 * the Unpack methods inflate them on demand. Entries point into the buffer given to Read, which
 * must stay alive and unchanged until unpacking is done.
 */
#include "platform/dataengine/TerrainPackage.h"

#include <cstring>

#include "platform/dataengine/BlobCodec.h"

namespace {

bool ReadEntry(const uint8_t *data, size_t length, size_t &offset, uint32_t cap,
               TerrainPackage::Entry &entry) {
    // `offset` never passes `length`, so the subtraction cannot wrap; comparing with the remainder
    // also avoids overflow from a huge stored length.
    if (length - offset < TerrainPackage::kEntryHeaderBytes)
        return false;
    entry.unpackedSize = ReadLE32(data + offset);
    entry.packedLength = ReadLE32(data + offset + 4);
    offset += TerrainPackage::kEntryHeaderBytes;
    if (entry.unpackedSize > cap || entry.packedLength > length - offset)
        return false;
    entry.packed = data + offset;
    offset += entry.packedLength;
    return true;
}

void AppendEntry(std::vector<uint8_t> &out, const uint8_t *data, size_t length) {
    const std::vector<uint8_t> packed =
        length ? ZlibCompress(data, length) : std::vector<uint8_t>();
    const size_t at = out.size();
    out.resize(at + TerrainPackage::kEntryHeaderBytes + packed.size());
    WriteLE32(out.data() + at, uint32_t(length));
    WriteLE32(out.data() + at + 4, uint32_t(packed.size()));
    if (!packed.empty())
        std::memcpy(out.data() + at + TerrainPackage::kEntryHeaderBytes, packed.data(),
                    packed.size());
}

} // namespace

bool TerrainPackage::Read(const uint8_t *data, size_t length) {
    *this = TerrainPackage();
    if (!data || length < kHeaderBytes || data[0] != kFormat || data[1] > kMaxDOMLayers)
        return false;
    size_t offset = kHeaderBytes;
    for (int i = 0; i < data[1]; ++i) {
        if (!ReadEntry(data, length, offset, kImageBytes, dom[i]))
            return false;
    }
    if (!ReadEntry(data, length, offset, kMaxDEMBytes, dem))
        return false;
    // Set only after every entry has parsed, so a failed Read never publishes a layer count.
    domCount = data[1];
    return true;
}

bool TerrainPackage::UnpackImage(int layer, uint8_t *out) const {
    if (layer < 0 || layer >= domCount || !out)
        return false;
    const Entry &entry = dom[layer];
    return entry.unpackedSize == kImageBytes &&
           ZlibUnpackExactly(entry.packed, entry.packedLength, out, kImageBytes, kImageBytes);
}

bool TerrainPackage::UnpackDEM(uint8_t *out, size_t capacity) const {
    if (!out || dem.unpackedSize == 0 || capacity == 0)
        return false;
    if (dem.unpackedSize <= capacity)
        return ZlibUnpackExactly(dem.packed, dem.packedLength, out, capacity, dem.unpackedSize);
    // A buffer smaller than the heights gets just their leading bytes.
    return ZlibUnpackPrefix(dem.packed, dem.packedLength, out, capacity);
}

std::vector<uint8_t> TerrainPackage::Make(const std::vector<const uint8_t *> &images,
                                          const uint8_t *dem, size_t demLength) {
    std::vector<uint8_t> out{kFormat, uint8_t(images.size())};
    for (const uint8_t *image : images)
        AppendEntry(out, image, kImageBytes);
    // Null heights still write an entry, with both sizes zero, which UnpackDEM later answers with
    // false.
    AppendEntry(out, dem, dem ? demLength : 0);
    return out;
}

void TerrainPackage::MakeDEMBuffer(const float *heights, uint8_t *out) {
    out[0] = kDEMFormatFloat32;
    for (int i = 0; i < kGridSamples; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &heights[i], 4);
        // Samples follow the format byte unaligned, so sample 2 fills bytes 9 to 12; `out` needs 1
        // + 4 * kGridSamples bytes.
        WriteLE32(out + 1 + 4 * i, bits);
    }
}
