/*
 * Checks headless contexts: drawing and reading back, sharing textures between contexts, and the
 * lifetime of share groups. A context can share directly with another one or join the anchored
 * group, whose anchor keeps objects alive after the context that made them is gone. Names and
 * groups belong to the current context, so each test makes one current before it asks about them.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "platform/gl/EglDisplays.h"
#include "platform/gl/GLWindowPlatform.h"
#include "platform/gl/ShareGroups.h"
#include "support/OffscreenTarget.h"

TEST(HeadlessGLContext, ClearsAndReadsBack) {
    test::OffscreenTarget target(8, 8);
    ASSERT_TRUE(target.IsValid());
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Opaque red has bytes FF 00 00 FF, which read the same from either end.
    EXPECT_EQ(target.PixelRGBA(3, 3), 0xFF0000FFu);
}

TEST(HeadlessGLContext, SharedContextSeesTextures) {
    platform::gl::HeadlessGLContext main;
    ASSERT_TRUE(main.MakeCurrent());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // glGenTextures only reserves a name. The name becomes a texture at its first bind, and
    // glIsTexture would say false before that.
    glBindTexture(GL_TEXTURE_2D, texture);
    platform::gl::HeadlessGLContext shared(&main);
    ASSERT_TRUE(shared.MakeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    platform::gl::HeadlessGLContext::ReleaseCurrent();
}

// Process-wide GL objects (the glyph atlas) outlive the context that made
// them only when every context shares with the anchor.
TEST(HeadlessGLContext, AnchoredContextKeepsTexturesOfOneGone) {
    using platform::gl::HeadlessGLContext;
    GLuint texture = 0;
    {
        HeadlessGLContext first(HeadlessGLContext::ShareGroup::Anchored);
        ASSERT_TRUE(first.MakeCurrent());
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        const uint8_t pixels[4 * 4 * 4] = {};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        // Completes the upload before the context that issued it is destroyed.
        glFinish();
    }
    HeadlessGLContext second(HeadlessGLContext::ShareGroup::Anchored);
    ASSERT_TRUE(second.MakeCurrent());
    ASSERT_TRUE(glIsTexture(texture));
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 4);
    glDeleteTextures(1, &texture);
    HeadlessGLContext::ReleaseCurrent();
}

// An anchor left alone in its group goes on request, ending the group; one
// with a context of its group still alive stays. The next anchored context
// starts a new group.
TEST(HeadlessGLContext, ALoneAnchorGoesAndTheNextAnchoredContextStartsANewGroup) {
    using platform::gl::HeadlessGLContext;
    using platform::gl::GLWindowPlatform;
    uint64_t firstGroup = 0;
    {
        HeadlessGLContext first(HeadlessGLContext::ShareGroup::Anchored);
        ASSERT_TRUE(first.MakeCurrent());
        firstGroup = platform::gl::ShareGroupOf(GLWindowPlatform::CurrentContext());
        ASSERT_NE(firstGroup, 0u);
        HeadlessGLContext::ReleaseCurrent();
        // The context is no longer current but still alive, and that is enough to hold its anchor.
        EXPECT_EQ(0u, platform::gl::ReleaseLoneShareGroupAnchors());
    }
    // The count covers lone anchors of the whole process, so groups left by earlier tests may add
    // to the one released here.
    EXPECT_GE(platform::gl::ReleaseLoneShareGroupAnchors(), 1u);
    HeadlessGLContext second(HeadlessGLContext::ShareGroup::Anchored);
    ASSERT_TRUE(second.MakeCurrent());
    EXPECT_NE(platform::gl::ShareGroupOf(GLWindowPlatform::CurrentContext()), firstGroup);
    HeadlessGLContext::ReleaseCurrent();
}
