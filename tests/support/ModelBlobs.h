#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/quintor/CQuintor.h"
#include "render/TextureFormat.h"
#include "support/ScenePages.h"

namespace test {

// An embedded texture block of the model blob: header, then a DXT chain of
// one colour (every block the same) of width × height.
inline std::vector<uint8_t> EmbeddedTexture(int width, int height,
                                            int32_t code = CQuintor::kEmbeddedDXT1,
                                            uint16_t rgb565 = 0xF800) {
    Bytes bytes;
    bytes.Put(code).Put(int32_t(width)).Put(int32_t(height));
    const uint8_t format = uint8_t(code);
    const size_t chain = TextureDataBytes(width, height, format);
    const int blockBytes = CompressedBlockBytes(format);
    std::vector<uint8_t> block(size_t(blockBytes > 0 ? blockBytes : 8), 0);
    // The colour block is the last 8 bytes: two end colours, all indices 0.
    const size_t colour = block.size() - 8;
    block[colour] = uint8_t(rgb565);
    block[colour + 1] = uint8_t(rgb565 >> 8);
    block[colour + 2] = uint8_t(rgb565);
    block[colour + 3] = uint8_t(rgb565 >> 8);
    if (blockBytes == 16)
        for (int i = 0; i < 8; ++i)
            block[size_t(i)] = 0xFF; // opaque alpha
    std::vector<uint8_t> out = bytes.Get();
    for (size_t i = 0; i < chain; ++i)
        out.push_back(block[i % block.size()]);
    return out;
}

// One primitive record of the model blob.
struct PrimitiveRecord {
    uint8_t color[4] = {255, 255, 255, 255};
    uint8_t type = 0;
    uint64_t textureId = 0;
    uint8_t textureFlags = 0;
    std::vector<uint8_t> texture; // embedded block
    // Overrides the stated lengths when set (damaged records).
    std::optional<int32_t> textureLength;
    std::optional<int32_t> vertexCount;
    std::vector<float> positions; // x, y, z per vertex
    bool normals = true;          // m = n with up normals
    std::vector<float> ownCoordinates;
    std::vector<float> secondCoordinates; // types 2 and 3: filled with zeros when empty

    int32_t Vertices() const { return vertexCount.value_or(int32_t(positions.size() / 3)); }
    void AppendTo(Bytes &bytes) const {
        for (uint8_t c : color)
            bytes.Put(c);
        bytes.Put(type);
        if (type != 0) {
            bytes.Put(textureId).Put(textureFlags);
            bytes.Put(textureLength.value_or(int32_t(texture.size())));
            bytes.Append(texture);
        }
        const int32_t n = int32_t(positions.size() / 3);
        bytes.Put(Vertices());
        for (float v : positions)
            bytes.Put(v);
        if (normals) {
            bytes.Put(n);
            for (int32_t i = 0; i < n; ++i)
                bytes.Put(0.0f).Put(0.0f).Put(1.0f);
        } else {
            bytes.Put(int32_t(0));
        }
        bytes.Put(uint8_t(ownCoordinates.empty() ? 0 : 1));
        for (float v : ownCoordinates)
            bytes.Put(v);
        if (type >= 2) {
            if (secondCoordinates.empty())
                for (int32_t i = 0; i < 2 * n; ++i)
                    bytes.Put(0.5f);
            for (float v : secondCoordinates)
                bytes.Put(v);
        }
    }
};

// A model-wide texture entry (CM, HB: data may follow; SM: none).
struct ModelTextureEntry {
    uint64_t id = 0;
    std::vector<uint8_t> data;
    std::optional<int32_t> length; // overrides the stated length when set
};

// The unpacked model blob: version, type, texture flags, entries, primitives.
struct ModelBlob {
    uint8_t version = 1;
    uint8_t type = 1;
    bool cm = false, hb = false, sm = false;
    ModelTextureEntry cmEntry, hbEntry;
    uint64_t smId = 0;
    int32_t smUnused = 0;
    std::vector<PrimitiveRecord> primitives;

    std::vector<uint8_t> Bytes() const {
        test::Bytes bytes;
        bytes.Put(version).Put(type);
        bytes.Put(uint8_t((hb ? 1 : 0) | (sm ? 2 : 0) | (cm ? 4 : 0)));
        for (const auto &[on, entry] : {std::pair{cm, &cmEntry}, std::pair{hb, &hbEntry}}) {
            if (!on)
                continue;
            bytes.Put(entry->id);
            bytes.Put(entry->length.value_or(int32_t(entry->data.size())));
            bytes.Append(entry->data);
        }
        if (sm)
            bytes.Put(smId).Put(smUnused);
        bytes.Put(uint8_t(primitives.size()));
        for (const PrimitiveRecord &primitive : primitives)
            primitive.AppendTo(bytes);
        return bytes.Get();
    }
};

// A square of two triangles in the model's x-y plane, `half` metres from
// its centre, at height z.
inline std::vector<float> Square(float half, float z = 0.0f, float cx = 0.0f, float cy = 0.0f) {
    return {cx - half, cy - half, z, cx + half, cy - half, z, cx + half, cy + half, z,
            cx - half, cy - half, z, cx + half, cy + half, z, cx - half, cy + half, z};
}

} // namespace test
