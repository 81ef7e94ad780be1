// The AVI writer of recorded flights: files a player decodes with the right
// picture for each codec, the size rule, short frames, the file's final name
// and a second export ending the first.
#include "viewer/AviWriter.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/ReportLogCapture.h"
#include "support/TempFolder.h"
#include "support/VideoFileProbe.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A frame as the capture hands it over: rows bottom-up, blue-green-red. The
// picture is blue above and red below, with `shade` in the green of the red
// half so frames differ.
std::vector<uint8_t> Frame(int width, int height, uint8_t shade = 0) {
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    for (int row = 0; row < height; ++row) {
        const bool bottomHalf = row < height / 2; // the first rows are the bottom
        for (int x = 0; x < width; ++x) {
            uint8_t *p = bgr.data() + (size_t(row) * width + x) * 3;
            p[0] = bottomHalf ? 0 : 255;
            p[1] = bottomHalf ? shade : 0;
            p[2] = bottomHalf ? 255 : 0;
        }
    }
    return bgr;
}

bool Near(std::array<uint8_t, 3> got, std::array<uint8_t, 3> want, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(got[i]) - int(want[i])) > tolerance)
            return false;
    return true;
}

TEST(AviWriter, EachCodecWritesFramesAPlayerShowsUpright) {
    struct Case {
        int32_t type;
        const char *decoder;
        int tolerance; // lossy codecs round the colours
    } cases[] = {{1, "rawvideo", 0}, {2, "cinepak", 24}, {5, "msvideo1", 8}};
    test::ReportLogCapture log;
    test::TempFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const std::filesystem::path path = folder / ("flight" + std::to_string(c.type) + ".avi");
        AviWriter writer;
        ASSERT_TRUE(writer.BeginExportingAvi(path.wstring(), 25, kWidth, kHeight, c.type));
        for (uint8_t shade : {0, 100, 200}) {
            const std::vector<uint8_t> frame = Frame(kWidth, kHeight, shade);
            ASSERT_TRUE(writer.AddAviFrame(frame.data(), int32_t(frame.size())));
        }
        EXPECT_EQ(writer.GetFrameIndex(), 3);
        EXPECT_TRUE(writer.EndExportingAvi());

        const test::VideoFileProbe video(path.string());
        ASSERT_TRUE(video.opened);
        EXPECT_EQ(video.codecName, c.decoder);
        EXPECT_EQ(video.width, kWidth);
        EXPECT_EQ(video.height, kHeight);
        ASSERT_EQ(video.frames.size(), 3u);
        EXPECT_TRUE(Near(video.Pixel(0, 10, 5), {0, 0, 255}, c.tolerance)) << "blue on top";
        EXPECT_TRUE(Near(video.Pixel(0, 10, kHeight - 5), {255, 0, 0}, c.tolerance)) << "red below";
        EXPECT_TRUE(Near(video.Pixel(2, 10, kHeight - 5), {255, 200, 0}, c.tolerance)) << "frame 3";
    }
    EXPECT_EQ(log.Count(L"BeginExportingAvi Success!"), 3u);
}

TEST(AviWriter, SizeRuleAndUnknownCodecs) {
    struct Case {
        int32_t type;
        int32_t width, height;
        bool sizeRefused;
        const wchar_t *logged; // the failure, when the export fails
    } cases[] = {
        // Indeo takes 4 × 4 blocks: the width or the height must be a multiple of 4.
        {3, 642, 481, true, L"sizeInvalid! width=642 height=481"},
        // The size passes; no Indeo encoder exists here, so the stream fails.
        {3, 640, 481, false, L"cannot makeCompressedStream!"},
        {4, 642, 480, false, L"cannot makeCompressedStream!"},
        {0, 64, 48, false, L"cannot buildOpt!"},
        {6, 64, 48, false, L"cannot buildOpt!"},
    };
    test::TempFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        test::ReportLogCapture log;
        AviWriter writer;
        EXPECT_FALSE(
            writer.BeginExportingAvi((folder / "refused").wstring(), 25, c.width, c.height, c.type));
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_EQ(log.Contains(L"sizeInvalid!"), c.sizeRefused);
        EXPECT_TRUE(log.Contains(c.logged)) << std::string(log.Text().begin(), log.Text().end());
        // Nothing is left behind by a refused export.
        EXPECT_FALSE(std::filesystem::exists(folder / "refused.avi"));
    }
}

// The flags of the file's index (idx1), one per frame chunk in order.
std::vector<uint32_t> IndexFlags(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> flags;
    const size_t index = bytes.rfind("idx1");
    if (index == std::string::npos)
        return flags;
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const size_t size = u32(index + 4);
    for (size_t at = index + 8; at + 16 <= index + 8 + size && at + 16 <= bytes.size(); at += 16)
        if (bytes.compare(at + 2, 2, "dc") == 0 || bytes.compare(at + 2, 2, "db") == 0)
            flags.push_back(u32(at + 4));
    return flags;
}

// Every frame is a key frame, so a player seeks to any of them; the block
// codecs take any size, padded with black to whole 4 x 4 blocks.
TEST(AviWriter, EveryFrameIsAKeyFrameAndBlockCodecsTakeAnySize) {
    constexpr uint32_t kKeyFrame = 0x10;
    struct Case {
        int32_t type;
        int32_t width, height;
        int32_t fileWidth, fileHeight;
        int frames;
    } cases[] = {
        // More frames than the encoder's default key-frame spacing (25).
        {5, kWidth, kHeight, kWidth, kHeight, 30},
        {5, 642, 481, 644, 484, 2},
        {2, 66, 50, 68, 52, 2},
        {1, 66, 50, 66, 50, 2},
    };
    test::TempFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.width));
        test::ReportLogCapture log;
        const std::filesystem::path path = folder / "keys.avi";
        AviWriter writer;
        ASSERT_TRUE(writer.BeginExportingAvi(path.wstring(), 25, c.width, c.height, c.type));
        EXPECT_FALSE(log.Contains(L"sizeInvalid!"));
        const std::vector<uint8_t> frame = Frame(c.width, c.height, 50);
        for (int i = 0; i < c.frames; ++i)
            ASSERT_TRUE(writer.AddAviFrame(frame.data(), int32_t(frame.size())));
        writer.EndExportingAvi();
        const std::vector<uint32_t> flags = IndexFlags(path);
        ASSERT_EQ(flags.size(), size_t(c.frames));
        for (size_t i = 0; i < flags.size(); ++i)
            EXPECT_EQ(flags[i] & kKeyFrame, kKeyFrame) << "frame " << i;
        const test::VideoFileProbe video(path.string());
        ASSERT_TRUE(video.opened);
        EXPECT_EQ(video.width, c.fileWidth);
        EXPECT_EQ(video.height, c.fileHeight);
        // The picture keeps its place: blue on top, red below, black padding.
        EXPECT_TRUE(Near(video.Pixel(0, 2, 2), {0, 0, 255}, 24));
        EXPECT_TRUE(Near(video.Pixel(0, 2, c.height - 3), {255, 50, 0}, 24));
        if (c.fileHeight > c.height)
            EXPECT_TRUE(Near(video.Pixel(0, 2, c.fileHeight - 1), {0, 0, 0}, 24));
    }
}

// The caller's frame may end where its memory ends: each encoded codec
// reads the frame up to its last byte and not past it. The frame here ends
// at a page no access is allowed to.
TEST(AviWriter, AFrameEndingAtTheEndOfItsMemoryIsReadNoFurther) {
    const long page = sysconf(_SC_PAGESIZE);
    struct Case {
        int32_t type;
        int width, height;
    };
    // Rows of 1,929 bytes, no multiple of a SIMD word, and a picture padded
    // to 644 x 484; and 640 x 480, whose rows the converter reads a SIMD word
    // at a time.
    for (const Case c : {Case{2, 643, 481}, Case{5, 643, 481}, Case{2, 640, 480},
                         Case{5, 640, 480}}) {
        SCOPED_TRACE(testing::Message() << c.type << ": " << c.width << " x " << c.height);
        const int kFrameWidth = c.width, kFrameHeight = c.height;
        const int32_t type = c.type;
        const std::vector<uint8_t> frame = Frame(kFrameWidth, kFrameHeight, 50);
        const size_t pages = (frame.size() + size_t(page) - 1) / size_t(page) + 1;
        void *mapping = mmap(nullptr, pages * size_t(page), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(MAP_FAILED, mapping);
        uint8_t *guard = static_cast<uint8_t *>(mapping) + (pages - 1) * size_t(page);
        ASSERT_EQ(0, mprotect(guard, size_t(page), PROT_NONE));
        uint8_t *pixels = guard - frame.size();
        std::memcpy(pixels, frame.data(), frame.size());
        test::TempFolder folder;
        AviWriter writer;
        ASSERT_TRUE(writer.BeginExportingAvi((folder / "edge.avi").wstring(), 25, kFrameWidth,
                                             kFrameHeight, type));
        EXPECT_TRUE(writer.AddAviFrame(pixels, int32_t(frame.size())));
        writer.EndExportingAvi();
        munmap(mapping, pages * size_t(page));
        EXPECT_EQ(test::VideoFileProbe((folder / "edge.avi").string()).frames.size(), 1u);
    }
}

TEST(AviWriter, AShortFrameIsRefusedAndTheIndexKept) {
    test::TempFolder folder;
    AviWriter writer;
    EXPECT_FALSE(writer.AddAviFrame(Frame(kWidth, kHeight).data(), kWidth * kHeight * 3))
        << "no export open";
    ASSERT_TRUE(writer.BeginExportingAvi((folder / "short.avi").wstring(), 25, kWidth, kHeight, 1));
    const std::vector<uint8_t> frame = Frame(kWidth, kHeight);
    EXPECT_FALSE(writer.AddAviFrame(frame.data(), int32_t(frame.size()) - 1));
    EXPECT_EQ(writer.GetFrameIndex(), 0);
    EXPECT_FALSE(writer.AddAviFrame(nullptr, int32_t(frame.size())));
    EXPECT_TRUE(writer.AddAviFrame(frame.data(), int32_t(frame.size())));
    EXPECT_EQ(writer.GetFrameIndex(), 1);
    writer.EndExportingAvi();
    EXPECT_EQ(test::VideoFileProbe((folder / "short.avi").string()).frames.size(), 1u);
}

TEST(AviWriter, TheFileEndsUnderTheCallersNameReplacingAnOlderOne) {
    test::TempFolder folder;
    const std::filesystem::path path = folder / "flight"; // no extension
    std::ofstream(path) << "an older recording";
    AviWriter writer;
    ASSERT_TRUE(writer.BeginExportingAvi(path.wstring(), 25, kWidth, kHeight, 5));
    EXPECT_FALSE(std::filesystem::exists(path)) << "the older file is deleted at the start";
    EXPECT_TRUE(std::filesystem::exists(folder / "flight.avi")) << "written under a working name";
    const std::vector<uint8_t> frame = Frame(kWidth, kHeight);
    ASSERT_TRUE(writer.AddAviFrame(frame.data(), int32_t(frame.size())));
    writer.EndExportingAvi();
    EXPECT_FALSE(std::filesystem::exists(folder / "flight.avi"));
    EXPECT_EQ(test::VideoFileProbe(path.string()).frames.size(), 1u);
}

TEST(AviWriter, ASecondBeginEndsTheFirstFile) {
    test::TempFolder folder;
    const std::vector<uint8_t> frame = Frame(kWidth, kHeight);
    ASSERT_TRUE(BeginExportingAvi((folder / "first.avi").wstring(), 25, kWidth, kHeight, 1));
    ASSERT_TRUE(AddAviFrame(frame.data(), int32_t(frame.size())));
    ASSERT_TRUE(AddAviFrame(frame.data(), int32_t(frame.size())));
    ASSERT_TRUE(BeginExportingAvi((folder / "second.avi").wstring(), 25, kWidth, kHeight, 1));
    ASSERT_TRUE(AddAviFrame(frame.data(), int32_t(frame.size())));
    EXPECT_TRUE(EndExportingAvi());
    EXPECT_EQ(test::VideoFileProbe((folder / "first.avi").string()).frames.size(), 2u);
    EXPECT_EQ(test::VideoFileProbe((folder / "second.avi").string()).frames.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "first.avi.avi"));
}

} // namespace
