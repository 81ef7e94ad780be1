#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// One decoded frame of a label image. The pixels are freed with the frame
// when it owns them.
struct ImageFrame {
    // OpenGL pixel formats of frames: files decode to RGBA, videos to BGR.
    static constexpr uint32_t kRGBA = 0x1908;
    static constexpr uint32_t kRGB = 0x1907;
    static constexpr uint32_t kBGR = 0x80E0;

    ImageFrame() = default;
    ~ImageFrame() { Free(); }
    ImageFrame(ImageFrame &&other) noexcept { *this = std::move(other); }
    ImageFrame &operator=(ImageFrame &&other) noexcept;
    ImageFrame(const ImageFrame &) = delete;
    ImageFrame &operator=(const ImageFrame &) = delete;

    // A frame owning `pixels` (width x height pixels of `format`).
    static ImageFrame Owning(int32_t index, int32_t delay, int32_t start,
                             std::unique_ptr<uint8_t[]> pixels, int32_t width, int32_t height,
                             uint32_t format);

    // A frame whose pixels are `buffer` (a video frame the graph handed
    // over): width x height pixels of `format` from its start.
    static ImageFrame InBuffer(std::vector<uint8_t> buffer, int32_t width, int32_t height,
                               uint32_t format);

    int32_t EndTime() const { return start + delay; }
    // The buffer of a frame made by InBuffer, taken out of it (empty for
    // other frames); the frame is left without pixels.
    std::vector<uint8_t> TakeBuffer() {
        std::vector<uint8_t> taken = std::move(buffer);
        buffer.clear();
        if (!owned)
            pixels = nullptr;
        byteCount = owned ? byteCount : 0;
        return taken;
    }
    // RGB and BGR are 3 bytes a pixel, anything else 4.
    int32_t BytesPerPixel() const { return BytesPerPixel(pixelFormat); }
    static int32_t BytesPerPixel(uint32_t format) {
        return format == kRGB || format == kBGR ? 3 : 4;
    }

    // Frame number in its file, or entry number in a zip archive.
    int32_t index = 0;
    // Milliseconds the frame stays on screen, and from the sequence's start.
    int32_t delay = 0;
    int32_t start = 0;
    uint8_t *pixels = nullptr;
    int32_t byteCount = 0;
    bool owned = false;
    uint32_t pixelFormat = kRGBA;
    // The frame's own size: frames of a zip archive differ from each other.
    int32_t width = 0;
    int32_t height = 0;
    // Holds the pixels of a frame made by InBuffer.
    std::vector<uint8_t> buffer;

private:
    void Free() {
        if (owned)
            delete[] pixels;
        pixels = nullptr;
        owned = false;
    }
};

inline ImageFrame &ImageFrame::operator=(ImageFrame &&other) noexcept {
    if (this != &other) {
        Free();
        index = other.index;
        delay = other.delay;
        start = other.start;
        pixels = other.pixels;
        byteCount = other.byteCount;
        owned = other.owned;
        pixelFormat = other.pixelFormat;
        width = other.width;
        height = other.height;
        // Moving a vector keeps its storage, so `pixels` stays valid.
        buffer = std::move(other.buffer);
        other.buffer.clear();
        other.pixels = nullptr;
        other.owned = false;
        other.byteCount = 0;
    }
    return *this;
}

inline ImageFrame ImageFrame::Owning(int32_t index, int32_t delay, int32_t start,
                                     std::unique_ptr<uint8_t[]> pixels, int32_t width,
                                     int32_t height, uint32_t format) {
    ImageFrame frame;
    frame.index = index;
    frame.delay = delay;
    frame.start = start;
    frame.width = width;
    frame.height = height;
    frame.pixelFormat = format;
    frame.byteCount = width * height * BytesPerPixel(format);
    frame.pixels = pixels.release();
    frame.owned = true;
    return frame;
}

inline ImageFrame ImageFrame::InBuffer(std::vector<uint8_t> buffer, int32_t width, int32_t height,
                                       uint32_t format) {
    ImageFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixelFormat = format;
    frame.byteCount = width * height * BytesPerPixel(format);
    frame.buffer = std::move(buffer);
    frame.pixels = frame.buffer.data();
    return frame;
}
