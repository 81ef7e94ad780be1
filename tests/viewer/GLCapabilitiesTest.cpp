/*
 * Checks how the GL's version, extension and renderer strings are turned into capabilities, first
 * through the parsing helpers alone and then through the scene's probe. The probe leaves its
 * results in the one record behind GetGLCapabilities, which outlives a test, so each probe here is
 * preceded by a Reset. Tests that query the GL themselves first make an offscreen target, and a
 * log cursor is created before the probe whose messages it is to read.
 */
#include "render/GLCapabilities.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "render/CFileImage.h"
#include "support/OffscreenTarget.h"
#include "viewer/CScene.h"

namespace {

// In the first list GL_EXT_texture turns up first as the start of GL_EXT_texture_object, so the
// search must go on past that partial match to the whole name at the end.
TEST(GLCapabilitiesTest, ExtensionNamesMatchWhole) {
    const char *list = "GL_EXT_texture_object GL_ARB_multitexture GL_EXT_texture";
    EXPECT_TRUE(ExtensionListed(list, "GL_EXT_texture"));
    EXPECT_TRUE(ExtensionListed(list, "GL_ARB_multitexture"));
    const char *longer = "GL_EXT_texture_object GL_ARB_multitexture";
    EXPECT_FALSE(ExtensionListed(longer, "GL_EXT_texture"));   // only a prefix
    EXPECT_FALSE(ExtensionListed(longer, "ARB_multitexture")); // only a suffix
    EXPECT_FALSE(ExtensionListed(nullptr, "GL_EXT_texture"));
    // An empty name needs its own answer, since a plain substring search would find it in any
    // list.
    EXPECT_FALSE(ExtensionListed(longer, ""));
}

// The expected levels all fit 1.5 * (version - 1): 1.2 gives 0.3 and 4.6 gives 5.4. Text after the
// number is ignored.
TEST(GLCapabilitiesTest, LevelOfTheVersionString) {
    const struct {
        const char *version;
        double level;
    } cases[] = {
        {"1.1 Mesa", 0.15}, {"1.2", 0.3}, {"1.5", 0.75}, {"2.0", 1.5}, {"4.6 (Core)", 5.4}};
    for (const auto &c : cases)
        EXPECT_NEAR(c.level, GLLevelFromVersion(c.version), 1e-9) << c.version;
}

TEST(GLCapabilitiesTest, AnisotropyIsOffOnlyWhereItStallsTheRenderer) {
    EXPECT_TRUE(AnisotropyStallsRenderer("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_FALSE(AnisotropyStallsRenderer("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
    EXPECT_FALSE(AnisotropyStallsRenderer(nullptr));

    // The probe on a hardware renderer's strings turns it on with the GL's
    // maximum; on llvmpipe's it stays off, and the log says why.
    test::OffscreenTarget target(64, 64);
    ASSERT_TRUE(target.IsValid());
    const char *extensions = "GL_SGIS_generate_mipmap GL_EXT_texture_filter_anisotropic";
    GetGLCapabilities().Reset();
    ASSERT_TRUE(CScene::ProbeGLCapabilities("4.5", extensions, "Radeon RX 580"));
    EXPECT_TRUE(GetGLCapabilities().anisotropicFiltering);
    GLfloat maximum = 0.0f;
    // The strings passed to the probe are invented, but the maximum comes from the current
    // context, so it is read here rather than written as a constant.
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
    EXPECT_FLOAT_EQ(maximum, GetGLCapabilities().maxAnisotropy);

    // Clears the first probe's result; version and extensions then stay the same, so only the
    // renderer's name can account for the different outcome.
    GetGLCapabilities().Reset();
    test::MainLogCursor log;
    ASSERT_TRUE(CScene::ProbeGLCapabilities("4.5", extensions, "llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_FALSE(GetGLCapabilities().anisotropicFiltering);
    EXPECT_NE(std::wstring::npos, log.NewText().find(L"anisotropic filtering off on llvmpipe"));
    GetGLCapabilities().Reset();
}

// Version 1.1 has level 0.15, which the probe refuses. The record must then still count as
// unprobed, not as probed with few capabilities.
TEST(GLCapabilitiesTest, LowVersionFailsAndStaysUnprobed) {
    GetGLCapabilities().Reset();
    test::MainLogCursor log;
    EXPECT_FALSE(CScene::ProbeGLCapabilities("1.1 Mesa 23.0", "", "llvmpipe"));
    EXPECT_NE(std::wstring::npos, log.NewText().find(L"Low opengl version."));
    EXPECT_FALSE(GetGLCapabilities().IsProbed());
}

TEST(GLCapabilitiesTest, LlvmpipeSupportsWaterDxtAndFrameBuffers) {
    test::OffscreenTarget target(64, 64);
    ASSERT_TRUE(target.IsValid());
    GetGLCapabilities().Reset();
    test::MainLogCursor log;
    CScene scene(nullptr);
    // Takes no strings, unlike the probes above, so the values expected below depend on the
    // renderer the test runs on.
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
    // Done while the target still exists; the error check after it also covers the GL calls made
    // earlier in the test.
    scene.ReleaseEnvironment();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

} // namespace
