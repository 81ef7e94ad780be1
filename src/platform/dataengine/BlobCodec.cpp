#include "platform/dataengine/BlobCodec.h"

#include <zlib.h>

#include <cstring>
#include <limits>

namespace {

uint32_t ReadU32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(uint8_t *p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

} // namespace

bool TextureBlob::Read(const uint8_t *blob, size_t length) {
    *this = TextureBlob();
    if (!blob || length < kStreamOffset)
        return false;
    kind = blob[kKindOffset];
    declaredSize = ReadU32(blob + kSizeOffset);
    if (kind == kCompressedImage) {
        if (length < kImageOffset)
            return false;
        const uint32_t imageLength = ReadU32(blob + kImageLengthOffset);
        if (imageLength > length - kImageOffset)
            return false;
        payload = blob + kImageOffset;
        payloadLength = imageLength;
        return true;
    }
    payload = blob + kStreamOffset;
    payloadLength = length - kStreamOffset;
    return true;
}

std::vector<uint8_t> TextureBlob::MakeDDS(const uint8_t *dds, size_t length) {
    const std::vector<uint8_t> stream = ZlibCompress(dds, length);
    std::vector<uint8_t> blob(kStreamOffset + stream.size());
    blob[kKindOffset] = kZlibDDS;
    WriteU32(blob.data() + kSizeOffset, uint32_t(length));
    std::memcpy(blob.data() + kStreamOffset, stream.data(), stream.size());
    return blob;
}

std::vector<uint8_t> TextureBlob::MakeImage(const uint8_t *image, size_t length,
                                            uint32_t convertedSize) {
    std::vector<uint8_t> blob(kImageOffset + length);
    blob[kKindOffset] = kCompressedImage;
    WriteU32(blob.data() + kSizeOffset, convertedSize);
    WriteU32(blob.data() + kImageLengthOffset, uint32_t(length));
    if (length)
        std::memcpy(blob.data() + kImageOffset, image, length);
    return blob;
}

bool BlobEnvelope::Read(const uint8_t *blob, size_t length) {
    *this = BlobEnvelope();
    if (!blob || length < kPayloadOffset)
        return false;
    kind = blob[0];
    zlibFlag = blob[1];
    declaredSize = ReadU32(blob + 2);
    payload = blob + kPayloadOffset;
    payloadLength = length - kPayloadOffset;
    return true;
}

bool BlobEnvelope::Unpack(std::vector<uint8_t> &out) const {
    out.clear();
    if (zlibFlag != 1) {
        out.assign(payload, payload + payloadLength);
        return true;
    }
    if (declaredSize > kMaxBlobUnpackedBytes)
        return false;
    out.resize(declaredSize);
    if (!ZlibUnpackExactly(payload, payloadLength, out.data(), out.size(), declaredSize)) {
        out.clear();
        return false;
    }
    return true;
}

std::vector<uint8_t> BlobEnvelope::Make(uint8_t kind, const uint8_t *payload, size_t length,
                                        bool compress) {
    const std::vector<uint8_t> packed =
        compress ? ZlibCompress(payload, length) : std::vector<uint8_t>(payload, payload + length);
    std::vector<uint8_t> blob(kPayloadOffset + packed.size());
    blob[0] = kind;
    blob[1] = compress ? 1 : 0;
    WriteU32(blob.data() + 2, uint32_t(length));
    if (!packed.empty())
        std::memcpy(blob.data() + kPayloadOffset, packed.data(), packed.size());
    return blob;
}

std::vector<uint8_t> ZlibCompress(const uint8_t *data, size_t length) {
    uLongf bound = compressBound(uLong(length));
    std::vector<uint8_t> out(bound);
    if (compress2(out.data(), &bound, length ? data : reinterpret_cast<const Bytef *>(""),
                  uLong(length), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(bound);
    return out;
}

bool ZlibUnpackExactly(const uint8_t *stream, size_t length, uint8_t *out, size_t capacity,
                       size_t expected) {
    if (!stream || !out || expected > capacity || length > std::numeric_limits<uLong>::max())
        return false;
    uLongf produced = uLongf(capacity);
    const int code = uncompress(out, &produced, stream, uLong(length));
    return code == Z_OK && produced == expected;
}
