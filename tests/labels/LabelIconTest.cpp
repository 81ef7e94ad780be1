#include <gtest/gtest.h>

#include "LabelViewFixture.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <chrono>
#include <thread>

#include "LabelImageFixture.h"
#include "TextPassFixture.h"
#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "labels/DistanceScaledText.h"
#include "labels/ImageLabel.h"
#include "labels/SharedTextImageManager.h"
#include "labels/TextImage.h"
#include "labels/VideoLabel.h"
#include "platform/video/CDXGraph.h"
#include "support/TempFolder.h"
#include "support/VideoClipWriter.h"

using kmt::Vector3D;
using kmt::math::kDegToRad;

namespace {

using test::WorldAt;

// A camera 100 m above (0, 0) looking north at labels 500 m ahead, drawn
// at their natural size (a label pixel is a screen pixel).
class LabelIconTest : public ::testing::Test, public test::TextPassFixture {
protected:
    LabelIconTest() { test::LookNorthFrom100m(view); }

    DistanceScaledTextInfo Info(const std::wstring &text, const std::wstring &icon) {
        DistanceScaledTextInfo info;
        info.text = text;
        info.iconFileName = icon;
        info.fontName = L"Arial";
        info.fontSize = 18;
        info.textColor = 0x0000FF;
        info.scaleFactor = 5.0;
        info.fadePixelHeight = 0;
        info.leaderMode = 2;
        info.leaderLength = 100.0;
        info.placementPosition = test::NorthAhead(500.0);
        return info;
    }

    void Frames(DistanceScaledText *label, int count) {
        for (int i = 0; i < count; ++i)
            Frame({label}, [this] {
                glMatrixMode(GL_MODELVIEW);
                glLoadIdentity();
                gluLookAt(0, 0, 0, view.forward.x, view.forward.y, view.forward.z, view.up.x,
                          view.up.y, view.up.z);
            });
    }

    struct Counts {
        int red = 0, green = 0, dark = 0, yellow = 0;
    };
    Counts CountColours() {
        const std::vector<uint8_t> rgba = target.ReadRGBA();
        Counts n;
        for (size_t p = 0; p + 3 < rgba.size(); p += 4) {
            const int r = rgba[p], g = rgba[p + 1], b = rgba[p + 2];
            n.red += r > 200 && g < 60 && b < 60;
            n.green += g > 200 && r < 60 && b < 60;
            n.dark += r < 50 && g < 50 && b < 50;
            n.yellow += r > 200 && g > 200 && b < 60;
        }
        return n;
    }

    std::wstring WriteIcon(const std::string &name, const std::vector<uint8_t> &bytes) {
        const std::filesystem::path path = folder / name;
        test::WriteFileBytes(path, bytes);
        return path.wstring();
    }

    test::TempFolder folder;
};

// Red text with its black rim over a green icon, on a yellow leader.
TEST_F(LabelIconTest, TextOverItsIconWithLeader) {
    std::vector<uint8_t> green(32 * 32 * 4, 255);
    for (size_t p = 0; p < green.size(); p += 4)
        green[p] = green[p + 2] = 0;
    const std::wstring icon = WriteIcon("green.png", test::EncodePNG(32, 32, 4, green));
    RefPtr<DistanceScaledText> label(new DistanceScaledText);
    label->InitLabel(Info(L"AB", icon), false, true);
    Frames(label.get(), 6);
    ASSERT_EQ(0u, label->GetBuildFlags());
    const Counts n = CountColours();
    EXPECT_GT(n.green, 200);
    EXPECT_GT(n.red, 30);
    EXPECT_GT(n.dark, 20);
    EXPECT_GT(n.yellow, 8);
    label->ReleaseGL();
}

// The video's frame reaches the icon: red over blue.
TEST_F(LabelIconTest, VideoLabelShowsItsClipFrame) {
    const std::filesystem::path clip = folder / "clip.avi";
    ASSERT_TRUE(test::WriteVideoClip(clip.string(), 32, 32, 10, 25,
                                     [](int index, std::vector<uint8_t> &rgb) {
                                         test::PaintRedOverBlue(index, 32, 32, rgb);
                                     }));
    RefPtr<DistanceScaledText> label(new DistanceScaledText);
    DistanceScaledTextInfo info = Info(L"", clip.wstring());
    info.leaderMode = 0;
    label->InitLabel(info, true, false);
    int red = 0;
    for (int attempt = 0; attempt < 100 && red < 100; ++attempt) {
        Frames(label.get(), 1);
        red = CountColours().red;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(red, 100);
    label->ReleaseGL();
}

// A label measured in icon pixels whose video sends its first frame only
// after the label was first built (a busy decoder) fades by the icon's
// height once it arrives, not by the height of a label without icon: at
// this distance the one shows, the other has faded out.
TEST_F(LabelIconTest, VideoWhoseFirstFrameComesLateFadesByItsHeight) {
    const std::filesystem::path clip = folder / "late.avi";
    ASSERT_TRUE(test::WriteVideoClip(clip.string(), 32, 32, 10, 25,
                                     [](int index, std::vector<uint8_t> &rgb) {
                                         test::PaintRedOverBlue(index, 32, 32, rgb);
                                     }));
    // The icon the label finds is stopped until the test runs it.
    RefPtr<TextImage> icon(new TextImage(clip.wstring(), true));
    icon->SetPlayFlag(false);
    SharedTextImageManager::instance().Add(icon.get());
    RefPtr<DistanceScaledText> label(new DistanceScaledText);
    DistanceScaledTextInfo info = Info(L"", clip.wstring());
    info.leaderMode = 0;
    // Half the natural size: fading from 250 m to 250 m x icon height / 8.
    info.scaleFactor = 2.5;
    info.fadePixelHeight = 8;
    label->InitLabel(info, true, true);
    ASSERT_EQ(icon.get(), label->GetIcon().get());
    Frames(label.get(), 2);
    EXPECT_EQ(0, CountColours().red) << "no frame yet";

    ASSERT_TRUE(icon->WithVideoGraph([](CDXGraph &graph) { graph.Run(); }));
    // Partly faded: red dimmed over the blue background.
    const auto dimRed = [this] {
        const std::vector<uint8_t> rgba = target.ReadRGBA();
        int count = 0;
        for (size_t p = 0; p + 3 < rgba.size(); p += 4)
            count += rgba[p] > 100 && rgba[p + 1] < 60 && rgba[p + 2] < 120;
        return count;
    };
    int red = 0;
    for (int attempt = 0; attempt < 100 && red < 60; ++attempt) {
        Frames(label.get(), 1);
        red = dimRed();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(red, 60);
    EXPECT_GT(label->GetFade(), 0.5f);
    label->ReleaseGL();
    SharedTextImageManager::instance().Remove(icon.get());
}

TEST_F(LabelIconTest, VideoControlsReachTheGraph) {
    const std::filesystem::path clip = folder / "clip.avi";
    ASSERT_TRUE(test::WriteVideoClip(clip.string(), 16, 16, 25, 25,
                                     [](int index, std::vector<uint8_t> &rgb) {
                                         test::PaintRedOverBlue(index, 16, 16, rgb);
                                     }));
    _VideoLabelStruct record;
    record.imageFileName = clip.wstring();
    VideoLabel video(record, 0.0, 0.0, 100.0, 0.0, HeightAbsolute, L"");
    auto graphVolume = [&] {
        long volume = 1;
        EXPECT_TRUE(video.GetRenderer().GetIcon()->WithVideoGraph(
            [&](CDXGraph &graph) { graph.GetAudioVolume(volume); }));
        return volume;
    };
    struct Case {
        int32_t volume;
        long sent;
    } cases[] = {{0, -10000}, {50, -1500}, {100, 0}};
    for (const Case &c : cases) {
        EXPECT_TRUE(video.SetVolume(c.volume));
        EXPECT_EQ(c.sent, graphVolume()) << c.volume;
    }
    EXPECT_FALSE(video.SetVolume(101));
    EXPECT_EQ(100, video.GetVolume());
    video.SetMute(true);
    EXPECT_EQ(-10000, graphVolume());
    EXPECT_FALSE(video.SetVolume(40));
    EXPECT_TRUE(video.SetMute(false));
    EXPECT_EQ(-1800, graphVolume());

    EXPECT_FALSE(video.PlayVideo(zkPlayStatus(3)));
    EXPECT_TRUE(video.PlayVideo(zkStop));
    EXPECT_EQ(zkStop, video.GetPlayStatus());
    EXPECT_TRUE(video.PlayVideo(zkPlay));
    EXPECT_EQ(zkPlay, video.GetPlayStatus());
    EXPECT_TRUE(video.PlayVideo(zkPause));
    EXPECT_EQ(zkPause, video.GetPlayStatus());

    const double length = video.GetVideoLength();
    ASSERT_GT(length, 0.5);
    EXPECT_TRUE(video.GetCanSeek());
    EXPECT_FALSE(video.SetVideoPosition(-1.0));
    EXPECT_FALSE(video.SetVideoPosition(length + 1.0));
    EXPECT_TRUE(video.SetVideoPosition(length / 2.0));
}

// Play on a video that ran to its end starts it again from its first frame;
// on one still running it goes on where it is.
TEST_F(LabelIconTest, PlayOnAFinishedVideoRewindsAndRuns) {
    const std::filesystem::path clip = folder / "short.avi";
    // Two seconds: long enough that a busy machine's pause between the
    // rewind and the position check cannot play it through again.
    ASSERT_TRUE(test::WriteVideoClip(clip.string(), 16, 16, 50, 25,
                                     [](int index, std::vector<uint8_t> &rgb) {
                                         test::PaintRedOverBlue(index, 16, 16, rgb);
                                     }));
    _VideoLabelStruct record;
    record.imageFileName = clip.wstring();
    VideoLabel video(record, 0.0, 0.0, 100.0, 0.0, HeightAbsolute, L"");
    auto complete = [&] {
        int done = 0;
        EXPECT_TRUE(video.GetRenderer().GetIcon()->WithVideoGraph(
            [&](CDXGraph &graph) { done = graph.IsComplete(); }));
        return done != 0;
    };
    auto waitComplete = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!complete() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return complete();
    };
    const double length = video.GetVideoLength();
    ASSERT_GT(length, 0.1);
    ASSERT_TRUE(video.PlayVideo(zkPlay));
    ASSERT_TRUE(waitComplete());
    EXPECT_GE(video.GetVideoPosition(), length - 0.05);

    ASSERT_TRUE(video.PlayVideo(zkPlay));
    EXPECT_EQ(zkPlay, video.GetPlayStatus());
    EXPECT_FALSE(complete());
    EXPECT_LT(video.GetVideoPosition(), length - 0.05);
    // Running: it reaches the end a second time.
    EXPECT_TRUE(waitComplete());
}

TEST_F(LabelIconTest, ImageLabelsShareIconsAndVideoLabelsDoNot) {
    const std::wstring icon = WriteIcon("icon.png", test::RedOverBluePNG(8, 8));
    const std::wstring other = WriteIcon("other.png", test::RedOverBluePNG(4, 4));
    _ImageLabelStruct record;
    record.imageFileName = icon;
    ImageLabel first(record, 0, 0, 0, 0, HeightAbsolute, L"");
    ImageLabel second(record, 0, 0, 0, 0, HeightAbsolute, L"");
    RefPtr<TextImage> shared = first.GetRenderer().GetIcon();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared.get(), second.GetRenderer().GetIcon().get());
    EXPECT_EQ(2, SharedTextImageManager::instance().GetShareCount(shared.get()));
    EXPECT_EQ(8, first.GetRenderer().GetLabelInfo().fontSize);

    // Replaced on one label, the image lives on for the other.
    record.imageFileName = other;
    first.SetLabelInfo(record);
    EXPECT_NE(shared.get(), first.GetRenderer().GetIcon().get());
    EXPECT_EQ(shared.get(), second.GetRenderer().GetIcon().get());
    EXPECT_EQ(1, SharedTextImageManager::instance().GetShareCount(shared.get()));

    const std::filesystem::path clip = folder / "clip.avi";
    // Two seconds: long enough that a busy machine's pause between the
    // rewind and the position check cannot play it through again.
    ASSERT_TRUE(test::WriteVideoClip(clip.string(), 16, 16, 50, 25,
                                     [](int index, std::vector<uint8_t> &rgb) {
                                         test::PaintRedOverBlue(index, 16, 16, rgb);
                                     }));
    _VideoLabelStruct videoRecord;
    videoRecord.imageFileName = clip.wstring();
    VideoLabel a(videoRecord, 0, 0, 0, 0, HeightAbsolute, L"");
    VideoLabel b(videoRecord, 0, 0, 0, 0, HeightAbsolute, L"");
    ASSERT_TRUE(a.GetRenderer().GetIcon() && b.GetRenderer().GetIcon());
    EXPECT_NE(a.GetRenderer().GetIcon().get(), b.GetRenderer().GetIcon().get());
    EXPECT_TRUE(a.GetRenderer().GetIcon()->HasVideoGraph());
    EXPECT_TRUE(b.GetRenderer().GetIcon()->HasVideoGraph());
}

} // namespace
