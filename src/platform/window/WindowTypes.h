#pragma once

#include <cstdint>

// Win32-shaped handle and message types of the platform layer. A window
// handle is opaque: its value names a window of this layer, never a pointer.
struct HWND__;
using HWND = HWND__ *;
struct HCURSOR__;
using HCURSOR = HCURSOR__ *;
// Icons and cursors are the same kind of handle.
using HICON = HCURSOR;

namespace platform {

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// One queued window message with the Win32 numeric code and parameters.
struct WindowMessage {
    HWND hWnd = nullptr;
    uint32_t message = 0;
    uint32_t wParam = 0;
    long lParam = 0;
};

// Win32 message codes the engine and its hosts exchange.
enum : uint32_t {
    WM_DESTROY = 2,
    WM_SIZE = 5,
    WM_SETFOCUS = 7,
    WM_KILLFOCUS = 8,
    WM_PAINT = 15,
    WM_CLOSE = 16,
    WM_SETCURSOR = 32,
    WM_INPUT = 255,
    WM_KEYDOWN = 256,
    WM_KEYUP = 257,
    WM_CHAR = 258,
    WM_TIMER = 275,
    WM_MOUSEMOVE = 512,
    WM_LBUTTONDOWN = 513,
    WM_LBUTTONUP = 514,
    WM_LBUTTONDBLCLK = 515,
    WM_RBUTTONDOWN = 516,
    WM_RBUTTONUP = 517,
    WM_RBUTTONDBLCLK = 518,
    WM_MBUTTONDOWN = 519,
    WM_MBUTTONUP = 520,
    WM_MBUTTONDBLCLK = 521,
    WM_MOUSEWHEEL = 522,
    WM_MOUSEHOVER = 673,
    WM_MOUSELEAVE = 675,
    WM_USER = 1024,
};

// Mouse-button bits of wParam in mouse messages.
enum : uint32_t {
    MK_LBUTTON = 0x1,
    MK_RBUTTON = 0x2,
    MK_SHIFT = 0x4,
    MK_CONTROL = 0x8,
    MK_MBUTTON = 0x10
};

// Virtual-key codes used by the engine.
enum : int {
    VK_LBUTTON = 1,
    VK_RBUTTON = 2,
    VK_MBUTTON = 4,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_ESCAPE = 27
};

// System cursors (sizing arrows), named by their Win32 resource ids.
enum : int { kCursorSizeWE = 32644, kCursorSizeNS = 32645 };

inline constexpr long MakeLParam(int low, int high) {
    return static_cast<long>(static_cast<int32_t>((static_cast<uint32_t>(high) << 16) |
                                                  (static_cast<uint32_t>(low) & 0xFFFFu)));
}
inline constexpr uint32_t LowWord(long value) {
    return static_cast<uint32_t>(value) & 0xFFFFu;
}
inline constexpr uint32_t HighWord(long value) {
    return (static_cast<uint32_t>(value) >> 16) & 0xFFFFu;
}

} // namespace platform
