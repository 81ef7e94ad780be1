/*
 * Tests how GIF bytes become an animation of textures, from decoding through upload to choosing a
 * frame by time. Decoding only stages the frames; the texture manager's Update uploads them, and
 * until then the animation is not ready. The manager, the shared images and the request queues are
 * global state, so the fixture empties the manager and queues around each test. All of this needs
 * a current GL context, which the fixture holds for the length of a test.
 */
#include "render/AnimateTexture.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include "platform/gl/HeadlessGLContext.h"
#include "render/CFrameTexture.h"
#include "render/CTextureManager.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"
#include "support/GifFixture.h"
#include "support/ImageFixture.h"
#include "support/TempFolder.h"

namespace {

// Seven frames give a 700 ms cycle at the 100 ms per frame that the tests expect of the fixture's
// GIFs.
const std::vector<test::Rgb> kSevenColours = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                              {255, 255, 0}, {0, 255, 255}, {255, 0, 255},
                                              {255, 255, 255}};

// The key matters beyond naming: a frame is called key plus index, such as "test.gif0", and a
// second decode under the same key shares frames already uploaded.
std::unique_ptr<AnimateTexture> Decode(const std::vector<uint8_t> &bytes,
                                       const std::wstring &key = L"test.gif") {
    return DecodeGifAnimation(key, bytes.data(), bytes.size());
}

class AnimateTextureTest : public ::testing::Test {
protected:
    // The order is fixed: GLEW can load its entry points only with a context current, and the
    // manager is emptied and given its staging pool after that.
    void SetUp() override {
        ASSERT_TRUE(m_context.MakeCurrent());
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        manager().Clear();
        manager().InitStagingPool();
        ClearAllRequestQueues();
    }
    // Runs while m_context still exists, so textures are let go before their context is destroyed.
    void TearDown() override {
        ClearAllRequestQueues();
        manager().Clear();
    }
    static CTextureManager &manager() { return CTextureManager::Instance(); }

    platform::gl::HeadlessGLContext m_context;
};

TEST_F(AnimateTextureTest, SevenFramesCycleEvery700Milliseconds) {
    auto animation = Decode(test::SolidFramesGIF(4, 2, kSevenColours));
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->GetFrameCount(), 7u);
    EXPECT_EQ(animation->GetDuration(), 700u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(animation->GetFrame(i)->GetStartTime(), 100u * i);
        EXPECT_EQ(animation->GetFrame(i)->GetFileName(), L"test.gif" + std::to_wstring(i));
    }
    // Times wrap at the duration and a frame begins exactly at its start time, so 99 is still
    // frame 0 and 100 is frame 1. 1234 leaves 534 and gives frame 5; the largest 32-bit time
    // leaves 395 and gives frame 3.
    const struct {
        uint32_t time;
        size_t frame;
    } cases[] = {{0, 0}, {99, 0}, {100, 1}, {650, 6}, {699, 6}, {700, 0}, {1234, 5}, {4294967295u, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(animation->GetFrameIndex(c.time), c.frame) << c.time;
    EXPECT_EQ(nullptr, animation->GetFrame(7));
}

TEST_F(AnimateTextureTest, MakesNoAnimationOfAnythingButAMovingGif) {
    const std::vector<uint8_t> png = test::EncodePNG(4, 4, 4);
    // A valid GIF, but with a single frame, so there is nothing to animate.
    const std::vector<uint8_t> still = test::SolidFramesGIF(4, 4, {{255, 0, 0}});
    std::vector<uint8_t> truncated = test::SolidFramesGIF(4, 4, kSevenColours);
    // The GIF signature and screen descriptor take 13 bytes, so 12 cut the file off inside its
    // header.
    truncated.resize(12);
    // Five frames of a 4096 × 4096 screen decode to 320 MiB: past the bound
    // the decoder would stop after four, so no animation at all is made.
    const std::vector<uint8_t> huge = test::SolidFramesGIF(4096, 4096, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}}, 1);
    const std::vector<uint8_t> cases[] = {png, still, truncated, huge, {}, {'G', 'I', 'F'}};
    for (const auto &bytes : cases)
        EXPECT_FALSE(Decode(bytes)) << bytes.size();
    // A null pointer is refused even when the size claims ten bytes.
    EXPECT_FALSE(DecodeGifAnimation(L"x.gif", nullptr, 10));
}

TEST_F(AnimateTextureTest, IsReadyOnceEveryFrameIsUploadedAndKeepsItsPixels) {
    auto animation = Decode(test::SolidFramesGIF(4, 2, {{255, 0, 0}, {0, 0, 255}}));
    ASSERT_TRUE(animation);
    EXPECT_FALSE(animation->IsReady()); // staged, not yet uploaded
    // Uploads the staged frames; without this call the animation would stay unready.
    manager().Update();
    EXPECT_TRUE(animation->IsReady());
    // Asked twice because readiness has to hold on later calls, not just on the one that first
    // finds it.
    EXPECT_TRUE(animation->IsReady());
    const uint8_t expected[2][3] = {{255, 0, 0}, {0, 0, 255}};
    for (size_t i = 0; i < 2; ++i) {
        CFrameTexture *frame = animation->GetFrame(i);
        EXPECT_EQ(frame->GetState(), kTextureUploaded);
        EXPECT_EQ(frame->GetWidth(), 4);
        EXPECT_EQ(frame->GetHeight(), 2);
        // The decoded copy is let go once the GL holds the pixels.
        EXPECT_EQ(frame->GetImageData(), nullptr);
        frame->Bind();
        std::vector<uint8_t> pixels(4 * 2 * 4);
        // Reads level 0 back as 4 * 2 pixels of four bytes. The frames are of one colour, so the
        // first pixel stands for the whole frame.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_EQ(pixels[0], expected[i][0]);
        EXPECT_EQ(pixels[1], expected[i][1]);
        EXPECT_EQ(pixels[2], expected[i][2]);
        EXPECT_EQ(pixels[3], 255);
    }
    EXPECT_EQ(0u, SharedFileImageManager::instance().Size());
    animation->Clear();
    EXPECT_EQ(animation->GetFrameCount(), 0u);
    EXPECT_EQ(animation->GetDuration(), 0u);
    // With the frames gone the duration is 0 and cannot be used to wrap the time, so the index
    // falls back to 0.
    EXPECT_EQ(animation->GetFrameIndex(250), 0u);
    EXPECT_FALSE(animation->IsReady());
}

TEST_F(AnimateTextureTest, ASecondAnimationOfOneKeySharesTheUploadedFrames) {
    const auto bytes = test::SolidFramesGIF(2, 2, {{255, 0, 0}, {0, 255, 0}});
    auto first = Decode(bytes, L"shared.gif");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->IsReady());
    manager().Update();
    ASSERT_TRUE(first->IsReady());
    auto second = Decode(bytes, L"shared.gif");
    ASSERT_TRUE(second);
    // Ready with no Update since the second decode, which shows that it took over the uploaded
    // frames instead of staging new ones.
    EXPECT_TRUE(second->IsReady());
}

TEST_F(AnimateTextureTest, ReadsAGifFileAndRefusesAMissingOne) {
    test::TempFolder folder;
    const auto path = folder / "spin.gif";
    test::WriteFileBytes(path, test::SolidFramesGIF(3, 3, kSevenColours));
    auto animation = LoadGifAnimation(path.wstring());
    ASSERT_TRUE(animation);
    // An animation read from a file uses the full path as its key, so frame 3 is named by the path
    // followed by 3.
    EXPECT_EQ(animation->GetFrame(3)->GetFileName(), path.wstring() + L"3");
    EXPECT_FALSE(LoadGifAnimation((folder / "missing.gif").wstring()));
}

} // namespace
