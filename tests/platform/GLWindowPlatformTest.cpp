/*
 * Checks a GL device on an off-screen window, from pixel format to pixels read back. The fixture
 * takes a host window through Create, ChoosePixelFormat and SetPixelFormat, in that order, before
 * a test body runs. The surface test then creates a context, makes it current and loads GLEW
 * before it draws, while the multisample test works on formats alone. The live context count and
 * the multisample switch are static, so one test compares with a starting count and the other sets
 * the switch back on.
 */
#include "platform/gl/GLWindowPlatform.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "platform/gl/HeadlessGLContext.h"
#include "platform/window/Window.h"

namespace {

using namespace platform;
using platform::gl::GLWindowPlatform;

class OffScreenDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        WindowOptions options;
        options.width = 32;
        options.height = 32;
        options.kind = WindowKind::OffScreen;
        m_hWnd = CreateHostWindow(options);
        m_device = GLWindowPlatform::Create(m_hWnd);
        ASSERT_NE(nullptr, m_device);
        const int format = m_device->ChoosePixelFormat({});
        ASSERT_NE(0, format);
        ASSERT_TRUE(m_device->SetPixelFormat(format));
        EXPECT_FALSE(m_device->SetPixelFormat(format)) << "a window takes one format";
    }
    void TearDown() override {
        // The device was made from the window, so it goes before the window does.
        m_device.reset();
        DestroyHostWindow(m_hWnd);
    }
    HWND m_hWnd = nullptr;
    std::unique_ptr<GLWindowPlatform> m_device;
};

TEST_F(OffScreenDeviceTest, SurfaceFollowsTheClientSizeAfterASwap) {
    const int live = GLWindowPlatform::LiveContextCount();
    auto context = m_device->CreateContext(nullptr);
    ASSERT_NE(nullptr, context);
    EXPECT_EQ(live + 1, GLWindowPlatform::LiveContextCount());
    ASSERT_TRUE(m_device->MakeCurrent(context));
    ASSERT_TRUE(gl::InitGlewForCurrentContext());
    ASSERT_TRUE(SetClientSize(m_hWnd, 64, 48));
    ASSERT_TRUE(m_device->SwapBuffers());

    glViewport(0, 0, 64, 48);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    // A 64 x 48 surface ends at pixel (63, 47), which lies outside the first 32 x 32, so red there
    // needs the resize to have reached the surface.
    glReadPixels(63, 47, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(255, pixel[0]) << "the far corner of the new size exists";
    EXPECT_EQ(context, GLWindowPlatform::CurrentContext());

    m_device->MakeCurrent(nullptr);
    m_device->DeleteContext(context);
    EXPECT_EQ(live, GLWindowPlatform::LiveContextCount());
}

TEST_F(OffScreenDeviceTest, MultisampleFormatsFollowTheDriverSwitch) {
    GLWindowPlatform::SetMultisampleAvailable(false);
    EXPECT_EQ(std::string::npos, m_device->PixelFormatExtensions().find("WGL_ARB_multisample"));
    gl::PixelFormatRequest request;
    request.samples = 4;
    EXPECT_EQ(0, m_device->ChoosePixelFormat(request));
    GLWindowPlatform::SetMultisampleAvailable(true);
    const int plain = m_device->ChoosePixelFormat({});
    EXPECT_EQ(0, m_device->SamplesOf(plain));
    // The driver may lack multisampling even with the switch on, so a format with samples is
    // demanded only where the extension is listed.
    if (m_device->PixelFormatExtensions().find("WGL_ARB_multisample") != std::string::npos) {
        const int multi = m_device->ChoosePixelFormat(request);
        ASSERT_NE(0, multi);
        EXPECT_GE(m_device->SamplesOf(multi), 4);
    }
}

TEST(GLWindowPlatformTest, UnknownWindowHasNoDevice) {
    EXPECT_EQ(nullptr, GLWindowPlatform::Create(nullptr));
}

} // namespace
