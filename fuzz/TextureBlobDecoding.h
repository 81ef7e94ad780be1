#pragma once

// The texture loader's path through a texture blob, without the GL: the
// header, then kind 1 (a zlib stream of a DDS file) unpacked to its declared
// size and copied out as the cache would stage it, or kind 2 (a JPEG, PNG,
// BMP, TGA or GIF image) converted to its DXT chain within the size the blob
// declares. Output buffers are of exact size, so a write past what a call
// was given is seen by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dataengine/BlobCodec.h"
#include "platform/quintor/CQuintor.h"

namespace fuzzing {

inline void DecodeDDSPayload(const TextureBlob &blob) {
    if (blob.declaredSize == 0 || blob.declaredSize > kMaxBlobUnpackedBytes)
        return;
    std::vector<uint8_t> dds(blob.declaredSize);
    if (!ZlibUnpackExactly(blob.payload, blob.payloadLength, dds.data(), dds.size(),
                           blob.declaredSize))
        return;
    const CQuintor &decoder = CQuintor::Instance();
    uint32_t glFormat = 0;
    int width = 0, height = 0;
    if (!decoder.GetDDSDataInfo(dds.data(), dds.size(), glFormat, width, height, true))
        return;
    std::vector<uint8_t> pixels(dds.size());
    decoder.DecodeDDSImage(dds.data(), dds.size(), pixels.data(), pixels.size(), true);
}

inline void DecodeImagePayload(const TextureBlob &blob) {
    const CQuintor &decoder = CQuintor::Instance();
    int channels = 0, width = 0, height = 0;
    if (blob.declaredSize > kMaxBlobUnpackedBytes ||
        !decoder.GetCompressDataInfo(blob.payload, blob.payloadLength, channels, width, height,
                                     false))
        return;
    const int type = channels == 4 ? CQuintor::kOutputDXT5 : CQuintor::kOutputDXT1;
    std::vector<uint8_t> chain(blob.declaredSize);
    const size_t written = decoder.DecodeImage(blob.payload, blob.payloadLength, chain.data(),
                                               chain.size(), type, false);
    if (written != 0 && written != CQuintor::ConvertedSize(width, height, type))
        __builtin_trap();
}

inline void DecodeTextureBlob(const uint8_t *data, size_t size) {
    TextureBlob blob;
    if (!blob.Read(data, size))
        return;
    if (blob.kind == TextureBlob::kZlibDDS)
        DecodeDDSPayload(blob);
    else if (blob.kind == TextureBlob::kCompressedImage)
        DecodeImagePayload(blob);
}

} // namespace fuzzing
