/*
 * Packs and unpacks the texture and envelope blob layouts and the zlib streams inside them. Read
 * parses a header and leaves payload pointing into the caller's bytes, so the blob must outlive
 * the struct. Unpack then copies or inflates an envelope's payload, using ZlibUnpackExactly for
 * the second. The Make functions write the same offsets back, with ZlibCompress supplying the
 * stream. Whole streams go through a libdeflate decompressor kept per thread, while a prefix goes
 * through zlib, which can stop partway.
 */
#include "platform/dataengine/BlobCodec.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <limits>
#include <memory>

// The reset comes first, so a refused blob leaves payload null rather than pointing into an
// earlier one. For a refused kind 2 blob, kind and declaredSize may already be set.
bool TextureBlob::Read(const uint8_t *blob, size_t length) {
    *this = TextureBlob();
    if (!blob || length < kStreamOffset)
        return false;
    kind = blob[kKindOffset];
    declaredSize = ReadLE32(blob + kSizeOffset);
    if (kind == kCompressedImage) {
        if (length < kImageOffset)
            return false;
        const uint32_t imageLength = ReadLE32(blob + kImageLengthOffset);
        // The length check above keeps this subtraction from wrapping, whatever imageLength says.
        // A blob of 100 bytes takes an image of up to 90.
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
    WriteLE32(blob.data() + kSizeOffset, uint32_t(length));
    std::memcpy(blob.data() + kStreamOffset, stream.data(), stream.size());
    return blob;
}

std::vector<uint8_t> TextureBlob::MakeImage(const uint8_t *image, size_t length,
                                            uint32_t convertedSize) {
    std::vector<uint8_t> blob(kImageOffset + length);
    blob[kKindOffset] = kCompressedImage;
    WriteLE32(blob.data() + kSizeOffset, convertedSize);
    WriteLE32(blob.data() + kImageLengthOffset, uint32_t(length));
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
    declaredSize = ReadLE32(blob + 2);
    payload = blob + kPayloadOffset;
    payloadLength = length - kPayloadOffset;
    return true;
}

bool BlobEnvelope::Unpack(std::vector<uint8_t> &out, uint32_t maxBytes) const {
    out.clear();
    // With any flag but 1 the bytes are copied as they are, and neither declaredSize nor maxBytes
    // is consulted.
    if (zlibFlag != 1) {
        out.assign(payload, payload + payloadLength);
        return true;
    }
    // The declared size is tested before memory is taken for it. A payload of 10 bytes can yield
    // at most 10 * 1032 + 1024 = 11344 bytes, so a declared 11345 is refused.
    if (declaredSize > maxBytes || !DeflateCanYield(payloadLength, declaredSize))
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
    WriteLE32(blob.data() + 2, uint32_t(length));
    if (!packed.empty())
        std::memcpy(blob.data() + kPayloadOffset, packed.data(), packed.size());
    return blob;
}

std::vector<uint8_t> ZlibCompress(const uint8_t *data, size_t length) {
    // This is the worst-case size; compress2 replaces it with the bytes actually written, and the
    // resize below drops the rest.
    uLongf bound = compressBound(uLong(length));
    std::vector<uint8_t> out(bound);
    if (compress2(out.data(), &bound, length ? data : reinterpret_cast<const Bytef *>(""),
                  uLong(length), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(bound);
    return out;
}

namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor *decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

// A decompressor serves one call at a time: each loader thread keeps its own.
libdeflate_decompressor *ThreadDecompressor() {
    // Made on a thread's first call and freed when the thread ends. The initialiser runs once, so
    // a failed allocation stays null for that thread and the caller has to test for it.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    return decompressor.get();
}

} // namespace

bool ZlibUnpackExactly(const uint8_t *stream, size_t length, uint8_t *out, size_t capacity,
                       size_t expected) {
    if (!stream || !out || expected > capacity)
        return false;
    libdeflate_decompressor *decompressor = ThreadDecompressor();
    if (!decompressor)
        return false;
    // The whole stream into a buffer of known size: libdeflate's one-shot
    // inflate reads the same zlib streams about twice as fast as zlib's, and
    // checks their Adler-32 as zlib does.
    size_t produced = 0;
    const libdeflate_result code =
        libdeflate_zlib_decompress(decompressor, stream, length, out, capacity, &produced);
    // Because &produced is passed, libdeflate reports success for output shorter than the buffer
    // too, so the size has to be compared here.
    return code == LIBDEFLATE_SUCCESS && produced == expected;
}

bool ZlibUnpackPrefix(const uint8_t *stream, size_t length, uint8_t *out, size_t count) {
    // zlib counts in uInt, and the casts below would cut anything longer.
    if (!stream || !out || length > std::numeric_limits<uInt>::max() ||
        count > std::numeric_limits<uInt>::max())
        return false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef *>(stream);
    z.avail_in = uInt(length);
    z.next_out = out;
    z.avail_out = uInt(count);
    // One call does all the work, with avail_out stopping the output at count bytes.
    const int code = inflate(&z, Z_FINISH);
    const size_t produced = count - z.avail_out;
    inflateEnd(&z);
    // A full output buffer ends inflate with Z_BUF_ERROR or Z_OK; a stream
    // that ended early, or a damaged one, produced fewer bytes.
    return produced == count && (code == Z_STREAM_END || code == Z_OK || code == Z_BUF_ERROR);
}
