#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/LoaderThreads.h"

class CTextureObject;
class Kelvoran;
class RequestData;

// The texture loader: takes texture requests, fetches their blobs from the
// data engine, unpacks or converts them to DXT blocks and stages the pixels
// for the render thread's upload. Its two buffers grow to the largest blob
// met and are kept for the thread's life.
class TextureLoader final : public LoaderWork {
public:
    static constexpr size_t kInitialBufferBytes = 2097152;
    // A texture side above this is refused.
    static constexpr int kMaxSide = 4096;

    TextureLoader();
    ~TextureLoader() override;

    void Step(ILoaderScene &scene) override;
    void OnStopped() override;
    // "LoadTextures: %d" to the "Perf" log, "RequestTextureThread exit." to
    // the main log.
    void OnExit() override;

    // Requests handled since the thread started (every path counts).
    uint64_t GetCount() const { return m_count; }
    size_t GetUnpackCapacity() const { return m_unpack.size(); }
    size_t GetDecodeCapacity() const { return m_decode.size(); }

private:
    enum class Outcome { Done, Stop };
    // Fetches and decodes one texture; the object is in state 2 on entry.
    Outcome Load(ILoaderScene &scene, Kelvoran *engine, CTextureObject &object);
    Outcome LoadDDS(ILoaderScene &scene, CTextureObject &object, const uint8_t *stream,
                    size_t streamLength, uint32_t declared);
    Outcome LoadImage(ILoaderScene &scene, CTextureObject &object, const uint8_t *image,
                      size_t imageLength, uint32_t declared);
    // Stages, retrying every millisecond while the pool has no buffer.
    Outcome Stage(ILoaderScene &scene, CTextureObject &object, uint32_t key, const uint8_t *data,
                  size_t length);
    static void Grow(std::vector<uint8_t> &buffer, size_t size);

    std::vector<uint8_t> m_unpack;
    std::vector<uint8_t> m_decode;
    uint64_t m_count = 0;
};

// The texture format code of a GL internal format: DXT1 3, DXT3 5, DXT5 6;
// 0 for every other format (also DXT1 with alpha).
uint8_t TextureFormatFromGL(uint32_t glInternalFormat);
