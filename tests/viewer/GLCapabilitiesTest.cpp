#include "render/GLCapabilities.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "render/CFileImage.h"
#include "support/OffscreenTarget.h"
#include "viewer/CScene.h"

namespace {

TEST(GLCapabilitiesTest, ExtensionNamesMatchWhole) {
    const char *list = "GL_EXT_texture_object GL_ARB_multitexture GL_EXT_texture";
    EXPECT_TRUE(ExtensionListed(list, "GL_EXT_texture"));
    EXPECT_TRUE(ExtensionListed(list, "GL_ARB_multitexture"));
    const char *longer = "GL_EXT_texture_object GL_ARB_multitexture";
    EXPECT_FALSE(ExtensionListed(longer, "GL_EXT_texture"));   // only a prefix
    EXPECT_FALSE(ExtensionListed(longer, "ARB_multitexture")); // only a suffix
    EXPECT_FALSE(ExtensionListed(nullptr, "GL_EXT_texture"));
    EXPECT_FALSE(ExtensionListed(longer, ""));
}

TEST(GLCapabilitiesTest, LevelOfTheVersionString) {
    const struct {
        const char *version;
        double level;
    } cases[] = {
        {"1.1 Mesa", 0.15}, {"1.2", 0.3}, {"1.5", 0.75}, {"2.0", 1.5}, {"4.6 (Core)", 5.4}};
    for (const auto &c : cases)
        EXPECT_NEAR(c.level, GLLevelFromVersion(c.version), 1e-9) << c.version;
}

TEST(GLCapabilitiesTest, LowVersionFailsAndStaysUnprobed) {
    GetGLCapabilities().Reset();
    test::MainLogCursor log;
    EXPECT_FALSE(CScene::ProbeGLCapabilities("1.1 Mesa 23.0", ""));
    EXPECT_NE(std::wstring::npos, log.NewText().find(L"Low opengl version."));
    EXPECT_FALSE(GetGLCapabilities().IsProbed());
}

TEST(GLCapabilitiesTest, LlvmpipeSupportsWaterDxtAndFrameBuffers) {
    test::OffscreenTarget target(64, 64);
    ASSERT_TRUE(target.IsValid());
    GetGLCapabilities().Reset();
    test::MainLogCursor log;
    CScene scene(nullptr);
    ASSERT_TRUE(scene.InitGLCapabilities());
    const std::wstring text = log.NewText();
    EXPECT_TRUE(test::ContainsInOrder(text, {L"support water.", L"support dxt.", L"support FBO."}))
        << std::string(text.begin(), text.end());
    const GLCapabilities &caps = GetGLCapabilities();
    EXPECT_DOUBLE_EQ(3.0, caps.level);
    EXPECT_DOUBLE_EQ(3000.0, caps.farDistance);
    EXPECT_TRUE(caps.vertexBufferObjects);
    EXPECT_TRUE(caps.nonPowerOfTwo);
    // Images and label frames are uploaded at their own size from then on.
    EXPECT_TRUE(HasNonPowerOfTwoTextures());
    EXPECT_TRUE(scene.waterSupported);
    scene.ReleaseEnvironment();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

} // namespace
