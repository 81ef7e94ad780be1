/*
 * Exercises host windows that need no display: their client size, message queue, key and cursor
 * state, mouse capture and hover timer. The fixture gives each of its tests a fresh 320 by 200
 * off-screen window, and the tests drive it through calls modelled on the Win32 API, then read the
 * results back with PeekMessage or the state getters. Hover messages appear only when
 * PumpWindowEvents runs after the resting time, so that test has to keep pumping. The last test
 * stands apart from the fixture and checks which kind of window is created when there is no
 * display.
 */
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace platform;

class OffScreenWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        WindowOptions options;
        options.width = 320;
        options.height = 200;
        options.kind = WindowKind::OffScreen;
        m_hWnd = CreateHostWindow(options);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use m_hWnd
        // without checking it again. TearDown still runs.
        ASSERT_NE(nullptr, m_hWnd);
    }
    void TearDown() override { DestroyHostWindow(m_hWnd); }
    HWND m_hWnd = nullptr;
};

TEST_F(OffScreenWindowTest, HostSetsTheClientSizeAndGetsASizeMessage) {
    Rect rect;
    ASSERT_TRUE(GetClientRect(m_hWnd, &rect));
    EXPECT_EQ(320, rect.right);
    EXPECT_EQ(200, rect.bottom);
    ASSERT_TRUE(SetClientSize(m_hWnd, 640, 480));
    ASSERT_TRUE(GetClientRect(m_hWnd, &rect));
    EXPECT_EQ(640, rect.right);
    WindowMessage message;
    // The first message found already carries 640 by 480, so creating the window at 320 by 200
    // queued no WM_SIZE of its own.
    ASSERT_TRUE(PeekMessage(&message, m_hWnd));
    EXPECT_EQ(WM_SIZE, message.message);
    EXPECT_EQ(640u, LowWord(message.lParam));
    EXPECT_EQ(480u, HighWord(message.lParam));
    EXPECT_FALSE(PeekMessage(&message, m_hWnd));
}

TEST_F(OffScreenWindowTest, PostedMessagesQueueInOrderPerWindow) {
    WindowOptions options;
    options.kind = WindowKind::OffScreen;
    HWND other = CreateHostWindow(options);
    // The lParam values 7 and 0 tell this window's two messages apart. The one posted to the other
    // window falls between them in time and must not turn up in this queue.
    ASSERT_TRUE(PostMessage(m_hWnd, WM_USER + 1, 0, 7));
    ASSERT_TRUE(PostMessage(other, WM_USER + 1, 1, 8));
    ASSERT_TRUE(PostMessage(m_hWnd, WM_USER + 1, 2, 0));
    WindowMessage message;
    ASSERT_TRUE(PeekMessage(&message, m_hWnd, false));
    EXPECT_EQ(7, message.lParam) << "peeking without removal keeps the message";
    const long expected[] = {7, 0};
    for (long lParam : expected) {
        ASSERT_TRUE(PeekMessage(&message, m_hWnd));
        EXPECT_EQ(WM_USER + 1, message.message);
        EXPECT_EQ(lParam, message.lParam);
    }
    EXPECT_FALSE(PeekMessage(&message, m_hWnd));
    ASSERT_TRUE(PeekMessage(&message, other));
    EXPECT_EQ(1u, message.wParam);
    DestroyHostWindow(other);
    EXPECT_FALSE(PostMessage(other, WM_USER + 1, 0, 0)) << "a destroyed window takes no messages";
}

TEST_F(OffScreenWindowTest, DefaultProcedureAnswersZeroAndKeepsInputState) {
    EXPECT_EQ(0, DefWindowProc(m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0));
    // Bit 0x8000 means the key is down now. After the key-up the whole value has to be 0, not just
    // this bit.
    EXPECT_NE(0, GetAsyncKeyState(m_hWnd, VK_ESCAPE) & 0x8000);
    EXPECT_EQ(0, DefWindowProc(m_hWnd, WM_KEYUP, VK_ESCAPE, 0));
    EXPECT_EQ(0, GetAsyncKeyState(m_hWnd, VK_ESCAPE));
    EXPECT_EQ(0, DefWindowProc(m_hWnd, WM_MOUSEMOVE, 0, MakeLParam(12, 34)));
    Point cursor;
    ASSERT_TRUE(GetCursorPos(m_hWnd, &cursor));
    EXPECT_EQ(12, cursor.x);
    EXPECT_EQ(34, cursor.y);
    // Sets the key directly, with no message passing through DefWindowProc, and must be visible
    // through the same getter.
    SetKeyState(m_hWnd, 'W', true);
    EXPECT_NE(0, GetAsyncKeyState(m_hWnd, 'W') & 0x8000);
}

TEST_F(OffScreenWindowTest, CaptureAndCursorsAreKeptPerWindow) {
    // SetCapture, like SetCursor below, returns the previous holder, which is null on the first
    // call.
    EXPECT_EQ(nullptr, SetCapture(m_hWnd));
    EXPECT_EQ(m_hWnd, GetCapture());
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(nullptr, GetCapture());
    HCURSOR pick = LoadCursorResource(146);
    EXPECT_EQ(146, CursorResourceId(pick));
    EXPECT_EQ(nullptr, SetCursor(m_hWnd, pick));
    EXPECT_EQ(pick, GetCursor(m_hWnd));
}

// A hover request is answered once, after the cursor has rested for the
// asked time, at the cursor's last position.
TEST_F(OffScreenWindowTest, HoverIsPostedOnceAfterTheRestingTime) {
    DefWindowProc(m_hWnd, WM_MOUSEMOVE, 0, MakeLParam(40, 30));
    // Read before the request is made, so the time measured from here covers the whole wait that
    // follows it.
    const auto armed = std::chrono::steady_clock::now();
    ASSERT_TRUE(TrackMouseHover(m_hWnd, 200));
    int queued = PumpWindowEvents(m_hWnd);
    // On a slow machine 200 ms may have passed before this check, and then a message from the
    // first pump is correct. The clock decides whether an empty result can be demanded.
    if (std::chrono::steady_clock::now() - armed < std::chrono::milliseconds(200)) {
        EXPECT_EQ(0, queued) << "posted before the cursor had rested";
    }
    // The deadline only keeps a hover that never comes from hanging the run; normally the loop
    // ends soon after 200 ms.
    const auto deadline = armed + std::chrono::seconds(30);
    while (queued == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        queued = PumpWindowEvents(m_hWnd);
    }
    EXPECT_EQ(1, queued);
    EXPECT_GE(std::chrono::steady_clock::now() - armed, std::chrono::milliseconds(200));
    WindowMessage message;
    ASSERT_TRUE(PeekMessage(&message, m_hWnd));
    EXPECT_EQ(WM_MOUSEHOVER, message.message);
    EXPECT_EQ(40u, LowWord(message.lParam));
    EXPECT_EQ(30u, HighWord(message.lParam));
    // One request, one answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(0, PumpWindowEvents(m_hWnd));
    EXPECT_FALSE(PeekMessage(&message, m_hWnd));
}

TEST(WindowKindTest, WithoutADisplayAnAutomaticWindowIsOffScreen) {
    if (IsDisplayAvailable())
        GTEST_SKIP() << "a display is available";
    WindowOptions options;
    HWND hWnd = CreateHostWindow(options);
    ASSERT_NE(nullptr, hWnd);
    EXPECT_EQ(WindowKind::OffScreen, GetWindowKind(hWnd));
    DestroyHostWindow(hWnd);
    // A kind asked for by name does not fall back: without a display the X11 request gives null,
    // while the default options above gave an off-screen window.
    options.kind = WindowKind::X11;
    EXPECT_EQ(nullptr, CreateHostWindow(options));
}

} // namespace
