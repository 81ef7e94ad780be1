/*
 * Checks what a viewer sets up in OpenGL when it starts on an off-screen window: objects shared
 * between its contexts, the pixel format picked for an antialias mode, and display lists for
 * queued glyphs. A fixture starts the viewer and passes GL work to the render thread through the
 * recorder's pass hook, handing the result back by a future. Start must succeed before such work
 * is sent, because the wait ends only when a pass has run it. The extension name matching is
 * tested without a window.
 */
#include "viewer/CGLWindow.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <future>

#include "ViewerTestSupport.h"
#include "core/CLockable.h"
#include "platform/gl/GLWindowPlatform.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"
#include "viewer/WindowRegistry.h"

namespace {

class GLStartupTest : public ::testing::Test {
protected:
    void SetUp() override { test::EventRecorder::Install(); }
    // The hook goes first, so a late pass finds no test code to run, and the viewer leaves the
    // window before the window is destroyed. The two globals are process-wide and would otherwise
    // carry over into later tests.
    void TearDown() override {
        test::EventRecorder::SetOnPass(nullptr);
        if (m_hWnd) {
            TerrainViewer::instance().leave(m_hWnd);
            platform::DestroyHostWindow(m_hWnd);
        }
        g_hardwareAntialiasMode = 1;
        platform::gl::GLWindowPlatform::SetMultisampleAvailable(true);
    }
    // The handle is stored before entry is tried, so TearDown still cleans up the window when this
    // returns null.
    CGLWindow *Start() {
        m_hWnd = test::MakeOffScreenWindow(32, 32);
        if (TerrainViewer::instance().entry(m_hWnd) != 0)
            return nullptr;
        return WindowRegistry::Find(m_hWnd);
    }
    // Runs work on the render thread with its render context current.
    template <typename F> auto OnRenderThread(F work) {
        using Result = decltype(work());
        // A promise cannot be copied, so the by-value lambda holds it through a shared pointer;
        // copies of the lambda also share one flag.
        auto promise = std::make_shared<std::promise<Result>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        test::EventRecorder::SetOnPass([=] {
            // The hook may run on several passes; exchange lets the first one through, as a second
            // set_value would throw.
            if (!done->exchange(true))
                promise->set_value(work());
        });
        auto future = promise->get_future();
        future.wait();
        test::EventRecorder::SetOnPass(nullptr);
        return future.get();
    }

    HWND m_hWnd = nullptr;
};

TEST_F(GLStartupTest, ATextureOfTheRenderContextIsValidInTheCaptureContext) {
    CGLWindow *window = Start();
    ASSERT_NE(nullptr, window);
    const GLuint texture = OnRenderThread([] {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const uint8_t pixel[4] = {10, 20, 30, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        // Waits until the upload is complete, since another context reads the texture next.
        glFinish();
        return name;
    });
    ASSERT_NE(0u, texture);

    ScopedLock lock(&window->GLLock());
    ASSERT_TRUE(window->MakeCaptureContextCurrent());
    EXPECT_EQ(GL_TRUE, glIsTexture(texture));
    uint8_t read[4] = {};
    // Bindings belong to a context; the texture object is shared but has to be bound again here.
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read);
    EXPECT_EQ(10, read[0]);
    EXPECT_EQ(30, read[2]);
    window->ReleaseCaptureContext();
    EXPECT_TRUE(window->HasSpareContext());
}

TEST_F(GLStartupTest, AntialiasModeChoosesTheFormat) {
    struct Case {
        uint8_t mode;
        bool multisampleAvailable;
        bool expectSamples;
        bool expectFailedRecord;
    };
    const Case cases[] = {
        {0, true, false, false}, // off: plain format, no probe
        {3, false, false, true}, // driver without multisample formats: plain format
        {2, true, true, false},
    };
    for (const Case &c : cases) {
        g_hardwareAntialiasMode = c.mode;
        platform::gl::GLWindowPlatform::SetMultisampleAvailable(c.multisampleAvailable);
        test::MainLogCursor log;
        CGLWindow *window = Start();
        ASSERT_NE(nullptr, window);
        const bool failedRecord =
            log.NewText().find(L"InitMultisample failed.") != std::wstring::npos;
        EXPECT_EQ(c.expectFailedRecord, failedRecord) << int(c.mode);
        const int samples = window->Device()->SamplesOf(window->PixelFormat());
        const bool driverHasMultisample =
            HasWglExtension(window->Device()->PixelFormatExtensions(), "WGL_ARB_multisample");
        // On a driver without the extension the third case makes no claim about samples.
        if (c.expectSamples && driverHasMultisample) {
            EXPECT_GT(samples, 0) << int(c.mode);
        } else if (!c.expectSamples) {
            EXPECT_EQ(0, samples) << int(c.mode);
        }
        const GLboolean multisampleOn = OnRenderThread([] { return glIsEnabled(GL_MULTISAMPLE); });
        // The enable flag follows the mode alone: mode 3 without multisample formats has 0 samples
        // and still reads enabled.
        EXPECT_EQ(c.mode != 0, multisampleOn == GL_TRUE) << int(c.mode);
        TerrainViewer::instance().leave(m_hWnd);
        platform::DestroyHostWindow(m_hWnd);
        // Keeps TearDown from closing the same window a second time.
        m_hWnd = nullptr;
    }
}

// A plain substring search would wrongly accept "WGL_ARB_multi" and the empty name.
TEST(WglExtensionProbe, MatchesWholeWordsOnly) {
    const std::string list = "WGL_ARB_extensions_string WGL_ARB_multisample WGL_ARB_pixel_format";
    struct Case {
        const char *name;
        bool found;
    };
    const Case cases[] = {
        {"WGL_ARB_multisample", true},
        {"WGL_ARB_pixel_format", true},
        {"WGL_ARB_extensions_string", true},
        {"WGL_ARB_multi", false},
        {"ARB_multisample", false},
        {"WGL_ARB_pixel", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.found, HasWglExtension(list, c.name)) << c.name;
    EXPECT_FALSE(HasWglExtension("", "WGL_ARB_multisample"));
}

TEST_F(GLStartupTest, QueuedGlyphsGetTheirListsOnce) {
    CGLWindow *window = Start();
    ASSERT_NE(nullptr, window);
    window->QueueGlyphs(L"a\u4E2D\u6587\u4E2D");
    window->QueueGlyphs(L"\u4E2D\u6587");
    EXPECT_TRUE(window->HasGlyphList(0x4E2D));
    EXPECT_TRUE(window->HasGlyphList(0x6587));
    EXPECT_FALSE(window->HasGlyphList(L'a')) << "lists 0 to 255 exist already";
    ASSERT_TRUE(test::WaitFor([&] { return !window->HasPendingGlyphs(); }));
    // Lit pixels show that the list really draws, beyond being registered.
    const bool built = OnRenderThread([] { return test::GlyphListLitPixels(0x4E2D) > 10; });
    EXPECT_TRUE(built);
}

} // namespace
