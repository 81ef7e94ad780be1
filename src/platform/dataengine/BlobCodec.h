#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The blob layouts the data engine stores and the loaders read, written and
// read through these functions only. Little-endian throughout.

inline uint32_t ReadLE32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void WriteLE32(uint8_t *p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// Every size a blob declares is at most this (20 MB); larger ones are refused
// before anything is allocated.
inline constexpr uint32_t kMaxBlobUnpackedBytes = 20971520;
// Model blobs alone may state more: a model holds two embedded textures of
// up to 20 MB each besides its geometry.
inline constexpr uint32_t kMaxModelUnpackedBytes = 67108864;

// Texture blob: byte 0 not read, byte 1 the kind, int32 at 2 (kind 1: the
// size of the unpacked DDS file; kind 2: the byte size of the converted
// texture), then kind 1: the zlib stream of the DDS file; kind 2: int32 the
// image length at 6 and the compressed image (JPEG, PNG) from 10.
struct TextureBlob {
    static constexpr uint8_t kZlibDDS = 1;
    static constexpr uint8_t kCompressedImage = 2;
    static constexpr size_t kKindOffset = 1;
    static constexpr size_t kSizeOffset = 2;
    static constexpr size_t kStreamOffset = 6;
    static constexpr size_t kImageLengthOffset = 6;
    static constexpr size_t kImageOffset = 10;

    uint8_t kind = 0;
    uint32_t declaredSize = 0;
    // Kind 1: the zlib stream; kind 2: the image, checked to lie within the
    // blob; other kinds: everything after the header.
    const uint8_t *payload = nullptr;
    size_t payloadLength = 0;

    // False for a blob too short for its header (or, for kind 2, whose image
    // reaches past the blob's end).
    bool Read(const uint8_t *blob, size_t length);

    static std::vector<uint8_t> MakeDDS(const uint8_t *dds, size_t length);
    static std::vector<uint8_t> MakeImage(const uint8_t *image, size_t length,
                                          uint32_t convertedSize);
};

// Envelope of spatial-index, model and route blobs: byte 0 the kind (4 for a
// route), byte 1 the zlib flag, int32 at 2 the unpacked payload size, the
// payload from 6 (a zlib stream when the flag is 1).
struct BlobEnvelope {
    static constexpr uint8_t kSpatialIndex = 1;
    static constexpr uint8_t kModel = 2;
    static constexpr uint8_t kRoute = 4;
    static constexpr size_t kPayloadOffset = 6;

    uint8_t kind = 0;
    uint8_t zlibFlag = 0;
    uint32_t declaredSize = 0;
    const uint8_t *payload = nullptr;
    size_t payloadLength = 0;

    bool Read(const uint8_t *blob, size_t length);
    // The payload as it was before packing: unpacked when the flag is 1, else
    // copied. False when the declared size is above `maxBytes` or more than
    // the packed bytes can give, or the stream does not unpack to exactly the
    // declared size.
    bool Unpack(std::vector<uint8_t> &out, uint32_t maxBytes = kMaxBlobUnpackedBytes) const;

    static std::vector<uint8_t> Make(uint8_t kind, const uint8_t *payload, size_t length,
                                     bool compress = true);
};

// True when `packedBytes` of a zlib (or raw deflate) stream can unpack to
// `unpackedBytes`: deflate gives at most 1032 bytes for each byte it reads.
// A declared size above that is damage, refused before it is allocated.
inline bool DeflateCanYield(uint64_t packedBytes, uint64_t unpackedBytes) {
    constexpr uint64_t kMostUnpackedPerByte = 1032;
    // Headers, trailers and the first block's bits, generously.
    constexpr uint64_t kSlack = 1024;
    return unpackedBytes <= packedBytes * kMostUnpackedPerByte + kSlack;
}

// zlib's one-shot compression of a whole buffer.
std::vector<uint8_t> ZlibCompress(const uint8_t *data, size_t length);
// Unpacks a zlib stream into `out` (capacity bytes). True only when the
// stream is complete, its checksum matches and it unpacked to exactly
// `expected` bytes; partial output of a damaged stream is never taken for
// data.
bool ZlibUnpackExactly(const uint8_t *stream, size_t length, uint8_t *out, size_t capacity,
                       size_t expected);
// Unpacks the first `count` bytes of a zlib stream into `out`. True only when
// that many bytes came out without a zlib error (the stream may hold more).
bool ZlibUnpackPrefix(const uint8_t *stream, size_t length, uint8_t *out, size_t count);
