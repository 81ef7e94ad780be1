// Packs arbitrary bytes as the DDS file of a kind-1 texture blob (a valid
// zlib stream), so that mutations reach the DDS reader behind the unpacking
// instead of breaking the stream. The first byte bends the declared size:
// 0 exact, otherwise off by a few bytes either way. Any crash, sanitizer
// report, leak or hang is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TextureBlobDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (4u << 20))
        return 0;
    const int skew = static_cast<int8_t>(data[0]) % 8;
    std::vector<uint8_t> blob = TextureBlob::MakeDDS(data + 1, size - 1);
    WriteLE32(blob.data() + TextureBlob::kSizeOffset, uint32_t(int64_t(size - 1) + skew));
    fuzzing::DecodeTextureBlob(blob.data(), blob.size());
    return 0;
}
