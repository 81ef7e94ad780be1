#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A video file in the AVI container, written frame by frame: our stand-in for
// the AVIFile services, over libavformat's AVI muxer. The steps follow those
// services (open the file, create a video stream, make a compressed stream
// for a codec, set the frame format, write samples) so a caller can tell which
// step failed. Frames come as 24-bit blue-green-red rows, bottom-up, as a
// device-independent bitmap holds them.
namespace platform::avifile {

// A four-character code as the container stores it ("DIB " → 'D' first).
constexpr uint32_t FourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
           uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

// Settings of the video stream.
struct StreamInfo {
    uint32_t type = FourCC("vids");
    uint32_t handler = 0;
    uint32_t scale = 1;
    uint32_t rate = 25; // frames per `scale` seconds
    uint32_t suggestedBufferSize = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0; // frame rectangle
    std::wstring name;
};

// How the stream is compressed: the codec's handler code, its quality
// (0 to 10000) and the codec's own parameter block.
struct CompressOptions {
    static constexpr uint32_t kValid = 0x00000008; // the options are filled in
    uint32_t handler = 0;
    uint32_t quality = 0;
    uint32_t flags = 0;
    uint32_t interleaveEvery = 1;
    std::vector<uint8_t> parameters;
};

// The 40-byte bitmap header that gives the frames' format.
struct BitmapInfoHeader {
    static constexpr uint32_t kSize = 40;
    static constexpr uint32_t kUncompressed = 0;
    int32_t width = 0;
    int32_t height = 0; // positive: rows bottom-up
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = kUncompressed;
    uint32_t imageSize = 0;
    uint32_t colorsUsed = 0;
};

// One AVI file being written. Not thread-safe: one writer at a time.
class AviFile {
public:
    ~AviFile();
    AviFile(const AviFile &) = delete;
    AviFile &operator=(const AviFile &) = delete;

    // Creates (or truncates) the file; null when it cannot be written.
    static std::unique_ptr<AviFile> Open(const std::wstring &path);

    // The video stream of the file; false for a stream type other than
    // video, a rate of 0 or an empty frame rectangle.
    bool CreateStream(const StreamInfo &info);
    // Picks the encoder of the options' handler code ("DIB " uncompressed,
    // "cvid" Cinepak, "msvc" Microsoft Video 1); false for a code no encoder
    // here serves, or options not marked valid.
    bool MakeCompressedStream(const CompressOptions &options);
    // Opens the encoder for frames of this format and writes the file's
    // header; only 24-bit uncompressed frames are taken. False when the
    // encoder refuses the size.
    bool SetFormat(const BitmapInfoHeader &format);
    // One frame of exactly the format's image size at position `index`
    // (frames in order from 0). Every frame is a key frame.
    bool Write(int32_t index, const uint8_t *pixels, size_t size);
    // Writes the index and closes the file; also done by the destructor.
    // False when the file could not be completed.
    bool Close();

private:
    struct Muxer;
    explicit AviFile(std::unique_ptr<Muxer> muxer);
    std::unique_ptr<Muxer> m_muxer;
};

} // namespace platform::avifile
