/*
 * Runs TextImage against real image files, archives and short video clips written to a temporary
 * folder, and reads the resulting textures back from the GL. The usual path is Update, which loads
 * a file or keeps a video going, then UploadIfChanged, which turns frames into textures, then
 * GetTextureAt, which picks one by time; ReleaseTextures drops the textures but keeps the frames.
 * Video tests either play a clip against a deadline or push samples by hand through SampleFeeder,
 * which needs no playback. The last test covers how SharedTextImageManager counts sharers and
 * gives up its reference.
 */
#include "labels/TextImage.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "LabelImageFixture.h"
#include "core/RefPtr.h"
#include "labels/DynamicLumvel.h"
#include "labels/SharedTextImageManager.h"
#include "platform/video/CDXGraph.h"
#include "render/CFileImage.h"
#include "support/OffscreenTarget.h"
#include "support/TempFolder.h"
#include "support/VideoClipWriter.h"

namespace {

using namespace std::chrono_literals;

struct TextureSize {
    int width = 0, height = 0;
};

// Leaves the texture bound to GL_TEXTURE_2D, which ReadTexture relies on for its own read. If a
// query fails, the size stays 0 x 0.
TextureSize SizeOf(uint32_t texture) {
    TextureSize size;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size.height);
    return size;
}

// The texture's pixels read back from the GL, rows as uploaded.
std::vector<uint8_t> ReadTexture(uint32_t texture, TextureSize &size) {
    size = SizeOf(texture);
    std::vector<uint8_t> pixels(size_t(size.width) * size.height * 4);
    // Rows must follow each other without padding to fit the buffer: with an alignment of 8, a row
    // 5 pixels wide (20 bytes) would take 24 and the read would run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Colour of the icon's top (or bottom) centre as the texts show it: rows
// top-down put the top at row 0, bottom-up at the last row.
uint32_t ShownColour(TextImage &image, uint32_t texture, bool top) {
    TextureSize size;
    const std::vector<uint8_t> pixels = ReadTexture(texture, size);
    const bool topDown = image.GetRowOrder() == TextImage::kRowsTopDown;
    // A quarter of the height in from an edge lies well inside one colour half, away from the seam
    // in the middle. With 16 rows, top-down, the top is sampled at row 4 and the bottom at row 11;
    // bottom-up swaps the two.
    const int quarter = size.height / 4;
    const int row = (top == topDown) ? quarter : size.height - 1 - quarter;
    const uint8_t *p = &pixels[(size_t(row) * size.width + size.width / 2) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// Compares 0xRRGGBB colours channel by channel; a difference of 40 still passes and 41 fails.
// Exact equality would be too strict for frames that were scaled on the way to the texture.
bool NearColour(uint32_t colour, uint32_t expected) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((colour >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 40)
            return false;
    return true;
}

// Gives each test a GL target, a temporary folder for its files, and non-power-of-two textures
// switched on at the start.
class TextImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test makes GL calls without
        // a valid target.
        ASSERT_TRUE(m_target.IsValid());
        SetNonPowerOfTwoTextures(true);
    }
    // Puts the setting back even when a test that switched it off leaves early through a failed
    // ASSERT, so that later tests do not inherit it.
    void TearDown() override { SetNonPowerOfTwoTextures(true); }

    std::wstring Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        test::WriteFileBytes(m_folder / name, bytes);
        return (m_folder / name).wstring();
    }

    // At the default 25 frames a second, 5 frames last 0.2 s. A clip that cannot be written is
    // recorded as a failure, but the path is still returned and the test goes on.
    std::wstring Clip(const std::string &name, int width, int height, int frames, int fps = 25) {
        const auto path = m_folder / name;
        EXPECT_TRUE(test::WriteVideoClip(path.string(), width, height, frames, fps,
                                         [&](int index, std::vector<uint8_t> &rgb) {
                                             test::PaintRedOverBlue(index, width, height, rgb);
                                         }));
        return path.wstring();
    }

    // Updates until a video frame arrived.
    static bool WaitForFrame(TextImage &image) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (image.GetFrameCount() == 0) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(2ms);
            image.Update();
        }
        return true;
    }

    test::OffscreenTarget m_target{16, 16};
    test::TempFolder m_folder;
};

} // namespace

// GIF delays are in hundredths of a second: 5 becomes 50 ms and 20 becomes 200 ms, while a delay
// of 0 is played as 100 ms. Each pair is a start and a length, so the loop lasts 100 + 50 + 200 =
// 350 ms.
TEST_F(TextImageTest, GifDelaysBecomeFrameTimesThatLoop) {
    RefPtr<TextImage> image(
        new TextImage(Write("anim.gif", test::RedOverBlueGIF(8, 8, {0, 5, 20})), false));
    image->Update();
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 100}, {100, 50}, {150, 200}};
    EXPECT_EQ(image->GetFrameTimes(), expected);
    EXPECT_EQ(image->GetDuration(), 350);
    image->UploadIfChanged();
    ASSERT_EQ(image->GetTextureCount(), 3u);
    const uint32_t first = image->GetTextureAt(0), second = image->GetTextureAt(101),
                   third = image->GetTextureAt(151);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    // A frame still shows at the exact millisecond it ends, so 100 gives the first frame and 101
    // the second. Times past the end wrap: 350 becomes 0, the first frame, and 451 becomes 101,
    // the second.
    struct Case {
        uint32_t time, texture;
    } cases[] = {{100, first}, {101, second}, {150, second}, {151, third},
                 {349, third}, {350, first},  {451, second}};
    for (const Case &c : cases)
        EXPECT_EQ(image->GetTextureAt(c.time), c.texture) << c.time;
    // Each frame's own marker pixel shows it is the frame it claims to be.
    for (int frame = 0; frame < 3; ++frame) {
        TextureSize size;
        // The times come to 1, 101 and 151, the first millisecond at which each frame is the one
        // shown; the 50 is taken off because the second frame lasts 50 ms, not 100.
        const auto pixels = ReadTexture(image->GetTextureAt(uint32_t(frame) * 100 + 1 -
                                                            (frame == 2 ? 50 : 0)),
                                        size);
        // The marker sits in the last row, in the column with the frame's number, and is told by
        // its full green, which neither red nor blue has.
        const uint8_t *marker = &pixels[(size_t(7) * 8 + frame) * 4];
        EXPECT_EQ(marker[1], 255) << frame;
    }
    image->ReleaseTextures();
}

// Entries are chosen by extension regardless of case, and one that does not decode is passed over
// without spoiling the rest. Of the four entries, two become frames of 100 ms each; notes.txt and
// fake.png leave no gap in the times.
TEST_F(TextImageTest, ZipPlaysItsPngAndBmpEntriesWhateverTheirCase) {
    const auto zip = test::ZipOf({{"a.png", test::RedOverBluePNG(8, 8)},
                                  {"notes.txt", {'h', 'i'}},
                                  {"fake.png", {'n', 'o', 't'}},
                                  {"B.BMP", test::RedOverBlueBMP(4, 4)}});
    RefPtr<TextImage> image(new TextImage(Write("frames.zip", zip), false));
    image->Update();
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 100}, {100, 100}};
    EXPECT_EQ(image->GetFrameTimes(), expected);
    EXPECT_EQ(image->GetDuration(), 200);
    // The image takes the last entry's size; the 8 x 8 frame is fitted to it.
    EXPECT_EQ(image->GetWidth(), 4);
    image->UploadIfChanged();
    ASSERT_EQ(image->GetTextureCount(), 2u);
    // One time inside each frame, so both the shrunken PNG and the BMP are checked for size and
    // for being the right way up.
    for (uint32_t time : {50u, 150u}) {
        const uint32_t texture = image->GetTextureAt(time);
        EXPECT_EQ(SizeOf(texture).width, 4);
        EXPECT_TRUE(NearColour(ShownColour(*image, texture, true), 0xFF0000)) << time;
        EXPECT_TRUE(NearColour(ShownColour(*image, texture, false), 0x0000FF)) << time;
    }
    image->ReleaseTextures();
}

// Decoders may deliver rows in either order, so the check goes through GetRowOrder: what counts is
// that the reported order matches the pixels, not which order it is.
TEST_F(TextImageTest, IconTopHalfShowsOnTopForEveryKind) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"icon.png", test::RedOverBluePNG(16, 16)},
                 {"icon.gif", test::RedOverBlueGIF(16, 16, {10})},
                 {"icon.bmp", test::RedOverBlueBMP(16, 16)},
                 {"icon.zip", test::ZipOf({{"x.png", test::RedOverBluePNG(16, 16)}})}};
    for (const Case &c : cases) {
        RefPtr<TextImage> image(new TextImage(Write(c.name, c.bytes), false));
        image->Update();
        image->UploadIfChanged();
        const uint32_t texture = image->GetTextureAt(0);
        ASSERT_NE(texture, 0u) << c.name;
        EXPECT_TRUE(NearColour(ShownColour(*image, texture, true), 0xFF0000)) << c.name;
        EXPECT_TRUE(NearColour(ShownColour(*image, texture, false), 0x0000FF)) << c.name;
        image->ReleaseTextures();
    }
    // A video needs time to deliver its first frame, so it cannot share the loop above, where a
    // single Update is enough.
    RefPtr<TextImage> video(new TextImage(Clip("icon.avi", 32, 32, 5), false));
    ASSERT_TRUE(WaitForFrame(*video));
    EXPECT_EQ(video->GetRowOrder(), TextImage::kRowsBottomUp);
    video->UploadIfChanged();
    const uint32_t texture = video->GetTextureAt(0);
    EXPECT_TRUE(NearColour(ShownColour(*video, texture, true), 0xFF0000));
    EXPECT_TRUE(NearColour(ShownColour(*video, texture, false), 0x0000FF));
    video->ReleaseTextures();
}

// Each side goes down to the nearest power of two on its own: 300 becomes 256 and 200 becomes 128,
// so the proportions change.
TEST_F(TextImageTest, WithoutNonPowerOfTwoTexturesFramesShrinkToPowersOfTwo) {
    SetNonPowerOfTwoTextures(false);
    RefPtr<TextImage> image(new TextImage(Write("wide.png", test::RedOverBluePNG(300, 200)), false));
    image->Update();
    image->UploadIfChanged();
    const TextureSize size = SizeOf(image->GetTextureAt(0));
    EXPECT_EQ(size.width, 256);
    EXPECT_EQ(size.height, 128);
    EXPECT_TRUE(NearColour(ShownColour(*image, image->GetTextureAt(0), true), 0xFF0000));
    image->ReleaseTextures();

    // Update is not called again, yet the full width of 300 returns: the shrinking affects the
    // textures and not the kept frames.
    SetNonPowerOfTwoTextures(true);
    image->UploadIfChanged(); // released textures are rebuilt
    EXPECT_EQ(SizeOf(image->GetTextureAt(0)).width, 300);
    image->ReleaseTextures();
}

TEST_F(TextImageTest, ReleaseTexturesDeletesEveryFrameAndKeepsTheFrames) {
    RefPtr<TextImage> image(
        new TextImage(Write("anim.gif", test::RedOverBlueGIF(8, 8, {1, 1, 1, 1})), false));
    image->Update();
    image->UploadIfChanged();
    std::vector<uint32_t> textures;
    for (uint32_t t : {5u, 15u, 25u, 35u})
        textures.push_back(image->GetTextureAt(t));
    // The names are collected before the release because GetTextureAt gives 0 afterwards;
    // glIsTexture can then tell whether each one was really deleted.
    for (uint32_t texture : textures)
        EXPECT_TRUE(glIsTexture(texture));
    image->ReleaseTextures();
    for (uint32_t texture : textures)
        EXPECT_FALSE(glIsTexture(texture)) << texture;
    EXPECT_EQ(image->GetTextureCount(), 0u);
    EXPECT_EQ(image->GetTextureAt(5), 0u);
    EXPECT_EQ(image->GetFrameCount(), 4u);
    image->UploadIfChanged();
    EXPECT_EQ(image->GetTextureCount(), 4u);
    image->ReleaseTextures();
}

// Covers a missing file, an unknown extension on valid PNG data, cut or junk contents for several
// formats, a 16-bit BMP and an empty name. Update returns true for all of them, so its result does
// not tell that loading worked; the frame count does.
TEST_F(TextImageTest, UnreadableFilesLeaveNoFramesAndAreNotRetried) {
    std::vector<uint8_t> truncatedPng = test::RedOverBluePNG(16, 16);
    truncatedPng.resize(truncatedPng.size() / 2);
    const std::wstring cases[] = {
        (m_folder / "missing.png").wstring(),
        Write("icon.xyz", test::RedOverBluePNG(4, 4)),
        Write("cut.png", truncatedPng),
        Write("junk.gif", {'G', 'I', 'F', '8', '9', 'a', 1}),
        Write("junk.zip", {'P', 'K', 3, 4, 0, 0}),
        Write("junk.avi", {'R', 'I', 'F', 'F'}),
        Write("deep16.bmp", test::Grey16BitBMP()),
        L"",
    };
    for (const std::wstring &name : cases) {
        RefPtr<TextImage> image(new TextImage(name, false));
        EXPECT_TRUE(image->Update());
        image->UploadIfChanged();
        EXPECT_EQ(image->GetFrameCount(), 0u);
        EXPECT_EQ(image->GetTextureAt(0), 0u);
        EXPECT_FALSE(image->HasVideoGraph());
    }
    // Once failed, a file written later is not picked up: no retry per frame.
    const std::wstring late = (m_folder / "late.png").wstring();
    RefPtr<TextImage> image(new TextImage(late, false));
    image->Update();
    Write("late.png", test::RedOverBluePNG(4, 4));
    image->Update();
    EXPECT_EQ(image->GetFrameCount(), 0u);
}

// A row of 301 pixels at 3 bytes each is 903 bytes, not a multiple of 4, so an upload that assumes
// padded rows would slant the picture.
TEST_F(TextImageTest, VideoFramesUploadAtOddWidthsAndTheVideoRewindsWhenFinished) {
    RefPtr<TextImage> image(new TextImage(Clip("odd.avi", 301, 40, 5), false));
    ASSERT_TRUE(WaitForFrame(*image));
    EXPECT_TRUE(image->HasVideoGraph());
    EXPECT_NEAR(image->GetVideoLength(), 0.2, 0.05);
    EXPECT_EQ(image->GetVideoSeekable(), 1.0);
    image->UploadIfChanged();
    EXPECT_EQ(SizeOf(image->GetTextureAt(0)).width, 301);
    EXPECT_TRUE(NearColour(ShownColour(*image, image->GetTextureAt(0), true), 0xFF0000));

    // Played to the end, the next Update rewinds it.
    const auto end = std::chrono::steady_clock::now() + 20s;
    bool complete = false;
    // Only the graph is polled here. Calling Update in this loop could rewind the clip before its
    // end was seen.
    while (!complete && std::chrono::steady_clock::now() < end) {
        image->WithVideoGraph([&](CDXGraph &graph) { complete = graph.IsComplete() != 0; });
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(complete);
    image->Update();
    double position = -1;
    image->WithVideoGraph([&](CDXGraph &graph) {
        complete = graph.IsComplete() != 0;
        graph.GetCurrentPosition(position);
    });
    // The flag is still true from the loop above, so this also fails if the callback did not run.
    // The position limit of 0.05 s is little more than one frame of 0.04 s.
    EXPECT_FALSE(complete);
    EXPECT_LT(position, 0.05);
    image->ReleaseTextures();
    image->ReleaseFrames();
    EXPECT_FALSE(image->HasVideoGraph());
    EXPECT_EQ(image->GetFrameCount(), 0u);
}

// The play flag has to be cleared before the first Update, which builds the graph. Building it and
// running it are separate steps, so the graph exists while no frame arrives.
TEST_F(TextImageTest, AStoppedVideoStaysStillUntilRun) {
    RefPtr<TextImage> image(new TextImage(Clip("still.avi", 16, 16, 5), false));
    image->SetPlayFlag(false);
    image->Update();
    EXPECT_TRUE(image->HasVideoGraph());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(image->GetFrameCount(), 0u);
    image->WithVideoGraph([](CDXGraph &graph) { graph.Run(); });
    EXPECT_TRUE(WaitForFrame(*image));
}

namespace {

// Feeds a DynamicLumvel samples by hand.
class SampleFeeder : public DynamicLumvel {
public:
    using DynamicLumvel::DynamicLumvel;
    int Feed(uint8_t *bytes, size_t length, int width, int height) {
        IMediaSample sample(bytes, length);
        return OnSample(&sample, width, height);
    }
};

} // namespace

// A 5 x 3 frame at 3 bytes a pixel needs 45 bytes. One byte less, a height of 4 (60 bytes) or a
// width of 0 is refused with 1, and only the exact fit is taken with 0. The good case comes last
// so that the count can be seen to stay 0 before it.
TEST_F(TextImageTest, OnSampleTakesOnlyWholeFrames) {
    RefPtr<TextImage> image(new TextImage(L"feed.avi", false));
    SampleFeeder feeder(image.get());
    std::vector<uint8_t> bytes(size_t(5) * 3 * 3, 7);
    struct Case {
        size_t length;
        int width, height;
        int answer;
    } cases[] = {{bytes.size() - 1, 5, 3, 1}, {bytes.size(), 5, 4, 1}, {bytes.size(), 0, 3, 1},
                 {bytes.size(), 5, 3, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(feeder.Feed(bytes.data(), c.length, c.width, c.height), c.answer);
        EXPECT_EQ(image->GetFrameCount(), c.answer == 0 ? 1u : 0u);
    }
    // A refused sample leaves the frame taken before it in place, as the width checked next shows.
    EXPECT_EQ(feeder.Feed(nullptr, 45, 5, 3), 1);
    EXPECT_EQ(image->GetWidth(), 5);
    EXPECT_EQ(image->GetRowOrder(), TextImage::kRowsBottomUp);
}

TEST_F(TextImageTest, VideoFramesReachTheTextureByteForByte) {
    // Widths whose rows end inside a four-pixel step, and one of a real clip.
    for (const int width : {1, 5, 7, 13, 301}) {
        const int height = 3;
        RefPtr<TextImage> image(new TextImage(L"feed.avi", false));
        SampleFeeder feeder(image.get());
        std::vector<uint8_t> bgr(size_t(width) * height * 3);
        // Neighbouring pixels differ, so a shifted row or swapped channel shows up. The values
        // wrap at 256.
        for (size_t i = 0; i < bgr.size(); ++i)
            bgr[i] = uint8_t(i * 7 + 3);
        ASSERT_EQ(feeder.Feed(bgr.data(), bgr.size(), width, height), 0);
        // Twice: the second frame refills the first one's texture.
        for (int frame = 0; frame < 2; ++frame) {
            if (frame == 1) {
                // Inverting changes every byte, so a texture still holding the first frame cannot
                // pass.
                for (uint8_t &b : bgr)
                    b = uint8_t(255 - b);
                ASSERT_EQ(feeder.Feed(bgr.data(), bgr.size(), width, height), 0);
            }
            ASSERT_TRUE(image->UploadIfChanged());
            TextureSize size;
            const std::vector<uint8_t> rgba = ReadTexture(image->GetTextureAt(0), size);
            ASSERT_EQ(size.width, width);
            ASSERT_EQ(size.height, height);
            for (size_t p = 0; p < size_t(width) * height; ++p) {
                // Samples hold blue, green, red and the texture red, green, blue with full alpha:
                // the first pixel 3, 10, 17 must read back as 17, 10, 3, 255. Rows are compared in
                // the order fed, so the upload must not flip them.
                const uint8_t expected[4] = {bgr[p * 3 + 2], bgr[p * 3 + 1], bgr[p * 3], 255};
                ASSERT_EQ(0, std::memcmp(&rgba[p * 4], expected, 4))
                    << "width " << width << ", frame " << frame << ", pixel " << p;
            }
        }
        image->ReleaseTextures();
    }
}

// The 60 s waits are checked against 30 s, which tells a wait that ended for a reason from one
// that ran out its time, with ample room for a slow machine.
TEST_F(TextImageTest, FrameWaitsWakeForNewFramesAndAtTheVideosEnd) {
    using Clock = std::chrono::steady_clock;
    // A still image: its frames wait for their first upload, then nothing
    // more comes.
    RefPtr<TextImage> still(new TextImage(Write("still.png", test::RedOverBluePNG(8, 8)), false));
    still->Update();
    EXPECT_TRUE(still->WaitForFrames(60s));
    EXPECT_TRUE(still->UploadIfChanged());
    const auto stillStart = Clock::now();
    EXPECT_FALSE(still->WaitForFrames(60s));
    EXPECT_LT(Clock::now() - stillStart, 30s);
    still->ReleaseTextures();

    // A stopped video has nothing before the time runs out.
    RefPtr<TextImage> stopped(new TextImage(Clip("stopped.avi", 16, 16, 3), false));
    stopped->SetPlayFlag(false);
    stopped->Update();
    EXPECT_FALSE(stopped->WaitForFrames(20ms));

    // A playing video: every wake has a frame to upload, and the last wait
    // ends at the video's end, not at the timeout.
    RefPtr<TextImage> video(new TextImage(Clip("waited.avi", 16, 16, 8), false));
    video->Update();
    int uploads = 0;
    const auto start = Clock::now();
    // Update stays out of this loop because it would rewind a finished video, and the wait could
    // then go on finding new frames.
    while (video->WaitForFrames(60s)) {
        EXPECT_TRUE(video->UploadIfChanged());
        ++uploads;
    }
    EXPECT_LT(Clock::now() - start, 30s);
    // Frames can arrive faster than they are uploaded, so the number of uploads need not reach the
    // clip's 8.
    EXPECT_GE(uploads, 1);
    bool complete = false;
    video->WithVideoGraph([&](CDXGraph &graph) { complete = graph.IsComplete() != 0; });
    EXPECT_TRUE(complete);
    // The end is a lasting state: a wait begun after it returns at once as well.
    const auto endStart = Clock::now();
    EXPECT_FALSE(video->WaitForFrames(60s));
    EXPECT_LT(Clock::now() - endStart, 30s);
    video->ReleaseTextures();
    video->ReleaseFrames();
}

// Sharers and references are counted apart: two Adds make two shares, but the manager holds a
// single reference, given up when the last share is removed.
TEST(SharedTextImageManager, CountsSharersAndDropsTheImageWithTheLast) {
    SharedTextImageManager &manager = SharedTextImageManager::instance();
    const std::wstring name = L"shared-icon.png";
    EXPECT_EQ(manager.Find(name), nullptr);
    TextImage *image = new TextImage(name, true);
    manager.Add(image);
    manager.Add(image);
    EXPECT_EQ(manager.Find(name), image);
    EXPECT_EQ(manager.GetShareCount(image), 2);
    EXPECT_EQ(image->GetReferenceCount(), 1); // the registration's one reference
    {
        // Keeps the image alive past the last Remove, which would otherwise destroy it while the
        // checks below still use the pointer. Once this block ends the image is gone and the
        // pointer must not be used.
        RefPtr<TextImage> holder(image);
        manager.Remove(image);
        EXPECT_EQ(manager.GetShareCount(image), 1);
        manager.Remove(image);
        EXPECT_EQ(manager.GetShareCount(image), 0);
        EXPECT_EQ(manager.Find(name), nullptr);
        EXPECT_EQ(image->GetReferenceCount(), 1); // only the holder keeps it now
        manager.Remove(image);                    // unregistered: ignored
    }
    TextImage other(L"unregistered.png", true);
    EXPECT_EQ(manager.GetShareCount(&other), 0);
}
