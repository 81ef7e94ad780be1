// The AVI writer of recorded flights: files a player decodes with the right
// picture for each codec, the size rule, short frames, the file's final name
// and a second export ending the first.
#include "viewer/AviWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    // Video 1 passes the size check with any size.
    test::ReportLogCapture log;
    AviWriter writer;
    writer.BeginExportingAvi((folder / "odd").wstring(), 25, 642, 481, 5);
    EXPECT_FALSE(log.Contains(L"sizeInvalid!"));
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
