#pragma once

#include <cstddef>
#include <cstdint>

// The package decoder: reads the texture payloads of the data engine's blobs.
// DDS files hand over their pixel data as stored; JPEG and PNG images are
// converted to DXT1 or DXT5 blocks with a full mip chain. Stateless: any
// thread may call at once. No call writes past the capacity it is given or
// reads past the length of its input.
class CQuintor {
public:
    // GL internal formats GetDDSDataInfo reports.
    static constexpr uint32_t kDXT1 = 0x83F0;      // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
    static constexpr uint32_t kDXT1Alpha = 0x83F1; // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
    static constexpr uint32_t kDXT3 = 0x83F2;
    static constexpr uint32_t kDXT5 = 0x83F3;
    static constexpr uint32_t kRGB = 0x1907;  // GL_RGB (8-bit layouts)
    static constexpr uint32_t kRGBA = 0x1908; // GL_RGBA

    // OutputType of DecodeImage.
    static constexpr int kOutputDXT1 = 1;
    static constexpr int kOutputDXT5 = 2;

    // Sides above this are refused (no texture is larger).
    static constexpr int kMaxSide = 8192;

    // The process-wide decoder.
    static CQuintor &Instance();

    // The GL internal format and the size of a DDS file in memory; false for
    // a damaged header or a layout without a GL format. `wholeChain`: the
    // file must also hold every level it declares.
    bool GetDDSDataInfo(const uint8_t *data, size_t length, uint32_t &glFormat, int &width,
                        int &height, bool wholeChain) const;
    // Texture blocks embedded in scene models: int32 format code (3 DXT1,
    // 5 DXT3, 6 DXT5, the texture cache's codes), int32 width, int32 height,
    // then the DXT blocks of the whole chain.
    static constexpr size_t kEmbeddedHeaderBytes = 12;
    static constexpr int32_t kEmbeddedDXT1 = 3;
    static constexpr int32_t kEmbeddedDXT3 = 5;
    static constexpr int32_t kEmbeddedDXT5 = 6;
    // The GL format and size an embedded block's header states; false for a
    // block shorter than its header or a format code other than those three.
    // The sides are reported as stated: the caller checks them.
    bool GetEmbeddedTextureInfo(const uint8_t *data, size_t length, uint32_t &glFormat,
                                int &width, int &height) const;
    // The header of a character file's texture chunk: three little-endian
    // int32 (GL internal format, width, height) before the blocks. False
    // when fewer than 12 bytes are given.
    static constexpr size_t kChunkHeaderBytes = 12;
    static bool GetChunkTextureInfo(const uint8_t *data, size_t length, uint32_t &glFormat,
                                    int &width, int &height);
    // Copies the pixel data of the DDS file (every stored level with
    // `wholeChain`, else the top level) into `out`. The byte count written,
    // 0 when refused (damaged, truncated, larger than `capacity`).
    size_t DecodeDDSImage(const uint8_t *data, size_t length, uint8_t *out, size_t capacity,
                          bool wholeChain) const;

    // The size of a compressed image (JPEG, PNG, BMP, TGA, GIF) and its
    // channels: 4 when it has alpha, else 3.
    bool GetCompressDataInfo(const uint8_t *image, size_t length, int &channels, int &width,
                             int &height, bool bottomUp) const;
    // Converts the image into DXT1 (outputType 1) or DXT5 (2) blocks of the
    // whole chain from width × height down to 1 × 1, level 0 first. Rows run
    // from the image's top row unless `bottomUp`. The byte count written, 0
    // on failure or when the chain needs more than `capacity`.
    size_t DecodeImage(const uint8_t *image, size_t length, uint8_t *out, size_t capacity,
                       int outputType, bool bottomUp) const;

    // Bytes of the converted chain; 0 for a size or type it refuses.
    static size_t ConvertedSize(int width, int height, int outputType);

    // Terrain tile packages (the layout of TerrainPackage).
    // OutputType of GetDOMBuffer: 256 x 256 RGBA, row 0 north.
    static constexpr int kOutputRGBA = 5;
    // The number of DOM layers of the package (0 for a damaged one). Writes
    // 8 ints: counts[i] is 1 when the package holds layer i + 1, so a package
    // of one layer answers counts[0] = 0.
    int GetDOMCount(const uint8_t *data, size_t length, int *counts) const;
    // Unpacks DOM layer `layer` into 262,144 bytes at `out`; false for a
    // layer the package does not hold, another output type or a damaged
    // package.
    bool GetDOMBuffer(const uint8_t *data, size_t length, int layer, uint8_t *out,
                      int outputType) const;
    // The unpacked size of the package's DEM buffer; 0 for none.
    size_t GetDEMBufferSize(const uint8_t *data, size_t length) const;
    // Unpacks the DEM buffer, at most `capacity` bytes of it; false without
    // a DEM or for a damaged package.
    bool GetDEMBuffer(const uint8_t *data, size_t length, uint8_t *out, size_t capacity) const;
};
