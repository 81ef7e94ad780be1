#include "platform/dataengine/BlobCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Imagery-like bytes: runs with a little variation, so the stream has both
// literals and matches.
std::vector<uint8_t> Payload(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i / 7) % 23 + (i % 5 == 0 ? i % 3 : 0));
    return bytes;
}

// A whole stream unpacks only to exactly the size it declares, into a buffer
// that holds it; a damaged stream, a wrong checksum or a cut stream unpack
// to nothing, whatever came out before the damage showed.
TEST(BlobCodec, UnpackExactlyTakesOnlyWholeStreamsOfTheDeclaredSize) {
    const std::vector<uint8_t> payload = Payload(70000);
    const std::vector<uint8_t> stream = ZlibCompress(payload.data(), payload.size());
    ASSERT_GT(stream.size(), 16u);
    auto flipped = [&](size_t at) {
        std::vector<uint8_t> bytes = stream;
        bytes[at] ^= 0x01;
        return bytes;
    };
    std::vector<uint8_t> trailing = stream;
    trailing.insert(trailing.end(), {1, 2, 3});
    const size_t n = payload.size();
    struct Case {
        std::string name;
        std::vector<uint8_t> stream;
        size_t capacity, expected;
        bool unpacked;
    } cases[] = {
        {"whole", stream, n, n, true},
        {"larger buffer", stream, n + 100, n, true},
        {"declared one byte short", stream, n + 100, n - 1, false},
        {"declared one byte more", stream, n + 100, n + 1, false},
        {"buffer one byte short", stream, n - 1, n - 1, false},
        {"declared beyond the buffer", stream, n, n + 1, false},
        {"checksum byte flipped", flipped(stream.size() - 1), n, n, false},
        {"stream cut by one byte", {stream.begin(), stream.end() - 1}, n, n, false},
        {"stream cut in half", {stream.begin(), stream.begin() + long(stream.size() / 2)}, n, n,
         false},
        {"header damaged", flipped(0), n, n, false},
        {"bytes after the stream", trailing, n, n, true},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out(c.capacity + 1, 0xEE);
        const uint8_t guard = out.back();
        EXPECT_EQ(c.unpacked,
                  ZlibUnpackExactly(c.stream.data(), c.stream.size(), out.data(), c.capacity,
                                    c.expected))
            << c.name;
        // Nothing is written past the capacity the caller gave.
        EXPECT_EQ(guard, out.back()) << c.name;
        if (c.unpacked) {
            EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin())) << c.name;
        }
    }
    // An empty payload is a stream too; no stream or buffer is nothing.
    const std::vector<uint8_t> empty = ZlibCompress(nullptr, 0);
    uint8_t byte = 0;
    EXPECT_TRUE(ZlibUnpackExactly(empty.data(), empty.size(), &byte, 1, 0));
    EXPECT_FALSE(ZlibUnpackExactly(nullptr, 0, &byte, 1, 0));
    EXPECT_FALSE(ZlibUnpackExactly(stream.data(), stream.size(), nullptr, n, n));
}

// A declared unpacked size the packed bytes could never give is refused
// before it is allocated: an eight-byte blob once made the reader take
// twenty megabytes of zeros before the stream said no.
TEST(BlobCodec, EnvelopeRefusesSizesItsStreamCannotGive) {
    const std::vector<uint8_t> payload(50000, 7); // deflates about 200:1
    const std::vector<uint8_t> whole = BlobEnvelope::Make(BlobEnvelope::kModel, payload.data(),
                                                          payload.size());
    auto declaring = [&](uint32_t size, size_t keep) {
        std::vector<uint8_t> blob(whole.begin(), whole.begin() + long(keep));
        WriteLE32(blob.data() + 2, size);
        return blob;
    };
    const struct Case {
        const char *name;
        std::vector<uint8_t> blob;
        bool unpacked;
    } cases[] = {
        {"as made", whole, true},
        {"the most the limit allows from two bytes", declaring(kMaxBlobUnpackedBytes, 8), false},
        {"more than the stream's bytes can give",
         declaring(uint32_t(whole.size()) * 1100, whole.size()), false},
    };
    for (const Case &c : cases) {
        BlobEnvelope envelope;
        ASSERT_TRUE(envelope.Read(c.blob.data(), c.blob.size())) << c.name;
        std::vector<uint8_t> out;
        EXPECT_EQ(c.unpacked, envelope.Unpack(out)) << c.name;
        EXPECT_EQ(c.unpacked ? payload.size() : 0u, out.size()) << c.name;
        // Nothing was allocated for a refused size.
        if (!c.unpacked) {
            EXPECT_EQ(0u, out.capacity()) << c.name;
        }
    }
    EXPECT_TRUE(DeflateCanYield(10, 10 * 1032));
    EXPECT_FALSE(DeflateCanYield(10, 10 * 1032 + 1025));
}

} // namespace
