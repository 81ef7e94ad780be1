// Packs arbitrary bytes into a terrain tile package whose streams are valid
// zlib, so that mutations reach the unpacked sizes and contents instead of
// breaking the streams. Byte 0: the DOM layer count (mod 11, one past the
// most a package may hold); byte 1, bit i: entry i declares the size the
// package format wants (an image, a DEM grid) rather than its own; the rest
// is split evenly between the layers and the DEM, each piece repeated to the
// size it declares when bit i is set. Any crash, sanitizer report, leak or
// hang is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TerrainPackageDecoding.h"
#include "platform/dataengine/BlobCodec.h"

namespace {

void AppendEntry(std::vector<uint8_t> &package, const uint8_t *piece, size_t length,
                 bool formatSize, uint32_t wanted) {
    std::vector<uint8_t> content(piece, piece + length);
    if (formatSize && length) {
        // Doubled by whole copies: a byte loop over a quarter megabyte a
        // layer slowed every run down to a few a second.
        content.resize(wanted);
        for (size_t filled = length; filled < wanted; filled *= 2)
            std::memcpy(content.data() + filled, content.data(), std::min(filled, wanted - filled));
    } else if (formatSize) {
        content.assign(wanted, 0);
    }
    const std::vector<uint8_t> packed =
        content.empty() ? std::vector<uint8_t>() : ZlibCompress(content.data(), content.size());
    const size_t at = package.size();
    package.resize(at + TerrainPackage::kEntryHeaderBytes);
    WriteLE32(package.data() + at, uint32_t(content.size()));
    WriteLE32(package.data() + at + 4, uint32_t(packed.size()));
    package.insert(package.end(), packed.begin(), packed.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > (1u << 20))
        return 0;
    const int layers = data[0] % (TerrainPackage::kMaxDOMLayers + 2);
    const uint16_t formatSizes = uint16_t(data[1] | (data[1] << 8));
    const uint8_t *rest = data + 2;
    const size_t restLength = size - 2;
    const size_t piece = restLength / size_t(layers + 1);
    std::vector<uint8_t> package{TerrainPackage::kFormat, uint8_t(layers)};
    for (int i = 0; i <= layers; ++i) {
        const bool dem = i == layers;
        const size_t length = dem ? restLength - piece * size_t(layers) : piece;
        AppendEntry(package, rest + piece * size_t(i), length, (formatSizes >> i) & 1,
                    dem ? TerrainPackage::kDEMBufferBytes : TerrainPackage::kImageBytes);
    }
    fuzzing::DecodeTerrainPackage(package);
    return 0;
}
