/*
 * Draws image-label icons into a 64 by 64 offscreen target and reads single pixels back to check
 * placement, focus tint, distance window and animation. Block sets the style, builds a one-icon
 * block and gets its picture decoded and uploaded; DrawAndRead then clears, draws and samples.
 * Texture manager, request queues, current frame and clock are shared beyond a single test, so the
 * fixture and the animation test reset or restore what they touch.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "FeatureLayer/CFeatureBlockImageLabel.h"
#include "ImageLabelFixture.h"
#include "core/FrameValues.h"
#include "render/AnimateTexture.h"
#include "render/CTextureManager.h"
#include "render/RequestQueues.h"
#include "support/OffscreenTarget.h"

namespace {

using kmt::Vector3D;

constexpr int kSide = 64;
// As OffscreenTarget::PixelRGBA packs them: red in the top byte.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b) {
    // Widened before shifting, since a uint8_t promotes to int and 255 << 24 does not fit there.
    // Pure red gives 0xFF0000FF, the low byte being full alpha.
    return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | 0xFFu;
}
const uint32_t kBlack = Rgba(0, 0, 0);

// Draws image-label blocks from a camera 1000 m above (10°, 50°) looking
// down, north up on the screen: the view spans 1000 m over 64 pixels.
class ImageLabelDrawTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        // GLEW can load its entry points only with a current context, so the target is checked
        // first.
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        manager().Clear();
        manager().InitStagingPool();
        ClearAllRequestQueues();
        const Vector3D eye = test::WorldAt(10.0, 50.0, 1000.0);
        m_view.LookDownFrom(eye);
        FrameContext &frame = CurrentFrame();
        m_previousView = frame.currentView;
        frame.currentView = &m_view;
        PublishEyePosition(eye);
        glViewport(0, 0, kSide, kSide);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Half a unit each way at near distance 1 becomes 500 m each way at 1000 m, about 15.6 m
        // per pixel.
        glFrustum(-0.5, 0.5, -0.5, 0.5, 1.0, 100000.0);
        // Read back from GL, so the frame's matrix is the same one the fixed pipeline draws with.
        glGetDoublev(GL_PROJECTION_MATRIX, frame.viewProjection);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(m_view.ViewMatrix());
        glDisable(GL_DEPTH_TEST);
    }
    void TearDown() override {
        // m_view dies with the fixture, so the frame must not go on pointing at it.
        CurrentFrame().currentView = m_previousView;
        ClearAllRequestQueues();
        manager().Clear();
    }
    static CTextureManager &manager() { return CTextureManager::Instance(); }

    // A block of one icon of the picture at (10°, 50°), 20 m per pixel.
    CFeatureBlockImageLabel *Block(const std::wstring &picture) {
        // The style is complete before Build runs. Returns null if no image-label block came out,
        // which the tests assert on.
        m_layer.SetPicture(picture);
        m_layer.Style().m_eAltitudeMode = AltitudeAbsolute;
        m_layer.Style().m_pScale = test::ConstantValue(L"20");
        m_layer.Style().m_eHAlign = HAlignCenter;
        m_layer.Style().m_eVAlign = VAlignBottom;
        CFeatureBlockImageLabel *block = m_layer.Build({{3, {{10.0, 50.0, 0.0}}}});
        if (block)
            for (const IconEntry &entry : block->GetIcons())
                entry.icon->texture.Update(true, false); // decoded here, staged
        manager().Update();
        return block;
    }
    uint32_t DrawAndRead(CFeatureBlockImageLabel &block, int x, int y) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        block.Draw();
        // Runs after the draw, so animation frames staged by one draw are ready only for the next.
        manager().Update(); // uploads what the draw staged (animation frames)
        return m_target.PixelRGBA(x, y);
    }
    std::wstring Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        const auto path = m_folder / name;
        test::WriteFileBytes(path, bytes);
        return path.wstring();
    }

    test::OffscreenTarget m_target{kSide, kSide};
    test::IconTestView m_view;
    CullingView *m_previousView = nullptr;
    test::TempFolder m_folder;
    test::ImageLabelLayer m_layer;
};

TEST_F(ImageLabelDrawTest, AnIconStandsOnItsAnchorTintedRedWhenFocused) {
    const std::vector<uint8_t> white(16 * 16 * 4, 255);
    CFeatureBlockImageLabel *block = Block(Write("pin.png", test::EncodePNG(16, 16, 4, white)));
    ASSERT_TRUE(block);
    // 320 m of picture above the anchor in the middle: about 20 pixels.
    EXPECT_EQ(DrawAndRead(*block, 32, 40), Rgba(255, 255, 255));
    // Rows count from the bottom. At 20.5 pixels a side the icon covers about rows 32 to 52 and
    // columns 22 to 42, so each of these three probes misses it on a different side.
    EXPECT_EQ(m_target.PixelRGBA(32, 24), kBlack); // below the anchor
    EXPECT_EQ(m_target.PixelRGBA(32, 56), kBlack); // above the picture
    EXPECT_EQ(m_target.PixelRGBA(16, 40), kBlack); // beside it
    // 3 is the feature id that Block writes. The block is not rebuilt, so the tint has to follow
    // the focus set at draw time.
    block->GetFocusSet().Add(3);
    EXPECT_EQ(DrawAndRead(*block, 32, 40), Rgba(255, 0, 0));
}

TEST_F(ImageLabelDrawTest, AnIconOutsideItsDistanceWindowIsNotDrawn) {
    const std::vector<uint8_t> white(16 * 16 * 4, 255);
    // The eye is 1000 m from the icon, beyond this limit of 900 m. The pixel probed is the one
    // that is white in the test above.
    m_layer.Style().m_pLODMax = test::ConstantValue(L"900");
    CFeatureBlockImageLabel *block = Block(Write("pin.png", test::EncodePNG(16, 16, 4, white)));
    ASSERT_TRUE(block);
    EXPECT_EQ(DrawAndRead(*block, 32, 40), kBlack);
}

TEST_F(ImageLabelDrawTest, AnAnimatedIconChangesFrameEvery100Milliseconds) {
    CFeatureBlockImageLabel *block =
        Block(Write("spin.gif", test::SolidFramesGIF(8, 8, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}})));
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetAnimationCount(), 1u);
    std::atomic<uint32_t> &clock = g_frameTime();
    const uint32_t previous = clock.load();
    clock = 0;
    // The first draws upload the frames; until then the still picture (the
    // first frame) shows.
    EXPECT_EQ(DrawAndRead(*block, 32, 40), Rgba(255, 0, 0));
    // The frame shown is time / 100 modulo 3: 99 is still frame 0, 250 is frame 2, 300 wraps to 0,
    // and 1050 gives 10 modulo 3 = 1, green.
    const struct {
        uint32_t time;
        uint32_t colour;
    } cases[] = {{0, Rgba(255, 0, 0)},  {99, Rgba(255, 0, 0)}, {100, Rgba(0, 255, 0)},
                 {250, Rgba(0, 0, 255)}, {300, Rgba(255, 0, 0)}, {1050, Rgba(0, 255, 0)}};
    for (const auto &c : cases) {
        clock = c.time;
        EXPECT_EQ(DrawAndRead(*block, 32, 40), c.colour) << c.time;
    }
    // The clock is global, so later tests get their old time back.
    clock = previous;
}

} // namespace
