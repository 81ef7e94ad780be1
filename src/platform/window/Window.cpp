/*
 * Keeps a table of host windows, either real X11 windows or off-screen records, and gives both the
 * same Win32-shaped message queue. X events, posts and size changes enter a window's queue,
 * PeekMessage hands them out, and DefWindowProc turns the messages passed to it into cursor, key
 * and focus state. No X event is read until the host calls PumpWindowEvents, so a host loops over
 * pump, peek and dispatch. One mutex guards the table, the state of each window and the capture
 * and active handles; it is not recursive, so code holding it must not call the public functions.
 */
#include "platform/window/Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/rawinput/RawInput.h"

namespace platform {
namespace {

// Width and height are the client size. For an X11 window they follow ConfigureNotify, so after a
// resize request they keep the old values until a pump reads the server's answer. A null display
// marks a window without an X connection.
struct WindowState {
    WindowKind kind = WindowKind::OffScreen;
    int32_t width = 0;
    int32_t height = 0;
    std::deque<WindowMessage> queue;
    std::array<bool, 256> keys{};
    Point cursor;
    HCURSOR cursorShape = nullptr;
    Display *display = nullptr;
    Window xwindow = 0;
    Atom deleteAtom = 0;
    // Hover tracking: armed by TrackMouseHover, due after hoverMs without a
    // mouse move.
    bool hoverArmed = false;
    uint32_t hoverMs = 0;
    std::chrono::steady_clock::time_point hoverSince;
};

std::mutex g_windowsMutex;
std::map<HWND, std::unique_ptr<WindowState>> g_windows;
HWND g_capture = nullptr;
HWND g_active = nullptr;
std::atomic<uint32_t> g_nextSerial{1};

// Handles hold the process id in their upper bits so that a handle stays
// distinguishable when another process sees it through the shared
// current-viewer word, and they fit the 32 bits that word holds.
HWND NewHandle() {
    // The low 20 bits of the process id sit above a 12-bit serial: process 0x1234 with serial 5
    // gives 0x01234005.
    const uint32_t pid = static_cast<uint32_t>(getpid()) & 0xFFFFFu;
    uint32_t serial = g_nextSerial.fetch_add(1) & 0xFFFu;
    // The serial wraps after 4095. Zero is skipped so that the handle can't become null, even when
    // the process id's low 20 bits are all zero.
    if (serial == 0)
        serial = g_nextSerial.fetch_add(1) & 0xFFFu;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>((pid << 12) | serial));
}

// Call with g_windowsMutex held, and drop the pointer before unlocking: DestroyHostWindow may free
// the state as soon as the lock is released.
WindowState *Find(HWND hWnd) {
    auto it = g_windows.find(hWnd);
    return it == g_windows.end() ? nullptr : it->second.get();
}

void QueueLocked(WindowState &w, HWND hWnd, uint32_t message, uint32_t wParam, long lParam) {
    w.queue.push_back(WindowMessage{hWnd, message, wParam, lParam});
}

// Xlib wants XInitThreads before its other calls when several threads use it. The static
// initialiser runs it once, even when two threads arrive together.
void EnsureXThreads() {
    static const bool initialised = [] { return XInitThreads() != 0; }();
    (void)initialised;
}

// The caller owns the connection and closes it. An unset or empty DISPLAY gives null without
// touching Xlib; otherwise XOpenDisplay reads the same variable itself.
Display *OpenDisplay() {
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    EnsureXThreads();
    return XOpenDisplay(nullptr);
}

bool OpenX11Window(WindowState &w, const WindowOptions &options) {
    w.display = OpenDisplay();
    if (!w.display)
        return false;
    const int screen = DefaultScreen(w.display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(w.display, screen);
    // The server sends only the event kinds selected here, so a new case in TranslateXEvent
    // usually needs its mask bit too. ClientMessage arrives without one.
    attributes.event_mask = StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask |
                            ExposureMask;
    w.xwindow = XCreateWindow(w.display, RootWindow(w.display, screen), 0, 0,
                              static_cast<unsigned>(options.width),
                              static_cast<unsigned>(options.height), 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    std::string title(options.title.begin(), options.title.end());
    XStoreName(w.display, w.xwindow, title.c_str());
    // Registering this protocol makes the window manager send a ClientMessage when the user closes
    // the window, instead of cutting the X connection.
    w.deleteAtom = XInternAtom(w.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(w.display, w.xwindow, &w.deleteAtom, 1);
    XMapWindow(w.display, w.xwindow);
    // Xlib buffers requests; without the flush the window could stay unmapped until a later call
    // sends them.
    XFlush(w.display);
    return true;
}

uint32_t ButtonBits(unsigned state) {
    uint32_t bits = 0;
    if (state & Button1Mask)
        bits |= MK_LBUTTON;
    if (state & Button2Mask)
        bits |= MK_MBUTTON;
    // X numbers the middle button 2 and the right button 3, so the bits can't be copied across by
    // position.
    if (state & Button3Mask)
        bits |= MK_RBUTTON;
    if (state & ShiftMask)
        bits |= MK_SHIFT;
    if (state & ControlMask)
        bits |= MK_CONTROL;
    return bits;
}

// Maps X key symbols onto the virtual-key codes the engine reads.
int VirtualKeyOf(KeySym sym) {
    // Letters of either case give the capital's code: XK_c lies 2 past XK_a and becomes 'C', 67.
    // Symbols without a mapping give 0, which TranslateXEvent takes as "queue nothing".
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<int>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z)
        return static_cast<int>('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<int>('0' + (sym - XK_0));
    switch (sym) {
    case XK_Escape:
        return VK_ESCAPE;
    case XK_space:
        return 32;
    case XK_Prior:
        return 33;
    case XK_Next:
        return 34;
    case XK_Left:
        return 37;
    case XK_Up:
        return 38;
    case XK_Right:
        return 39;
    case XK_Down:
        return 40;
    case XK_Shift_L:
    case XK_Shift_R:
        return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
        return VK_CONTROL;
    default:
        return 0;
    }
}

// Runs under the lock and queues at most one message per event. Cursor position, keyboard keys and
// the active window are not touched here; they change when the host passes the message to
// DefWindowProc.
void TranslateXEvent(WindowState &w, HWND hWnd, const XEvent &e) {
    switch (e.type) {
    case ConfigureNotify:
        // ConfigureNotify also reports moves, so WM_SIZE is queued only when the size differs from
        // the one kept.
        if (e.xconfigure.width != w.width || e.xconfigure.height != w.height) {
            w.width = e.xconfigure.width;
            w.height = e.xconfigure.height;
            QueueLocked(w, hWnd, WM_SIZE, 0, MakeLParam(w.width, w.height));
        }
        break;
    case ButtonPress:
    case ButtonRelease: {
        const bool down = e.type == ButtonPress;
        const long lParam = MakeLParam(e.xbutton.x, e.xbutton.y);
        const uint32_t bits = ButtonBits(e.xbutton.state);
        // X reports a wheel notch as a press and release of button 4 (up) or 5 (down). Only the
        // press counts, or each notch would scroll twice.
        if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
            if (down) {
                const int16_t delta = e.xbutton.button == Button4 ? 120 : -120;
                // The signed delta goes into the high word through uint16_t, so its sign doesn't
                // spill: -120 becomes 0xFF88 and wParam 0xFF880000 plus the button bits.
                QueueLocked(w, hWnd, WM_MOUSEWHEEL,
                            (static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16) | bits,
                            lParam);
            }
            break;
        }
        // Indexed by X button number, which starts at 1, so slot 0 is a filler. Buttons above 5
        // match neither branch and are dropped.
        static const uint32_t kDown[] = {0, WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
        static const uint32_t kUp[] = {0, WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
        static const int kKey[] = {0, VK_LBUTTON, VK_MBUTTON, VK_RBUTTON};
        if (e.xbutton.button >= 1 && e.xbutton.button <= 3) {
            w.keys[static_cast<size_t>(kKey[e.xbutton.button])] = down;
            QueueLocked(w, hWnd, down ? kDown[e.xbutton.button] : kUp[e.xbutton.button], bits,
                        lParam);
        }
        break;
    }
    case MotionNotify:
        QueueLocked(w, hWnd, WM_MOUSEMOVE, ButtonBits(e.xmotion.state),
                    MakeLParam(e.xmotion.x, e.xmotion.y));
        break;
    case KeyPress:
    case KeyRelease: {
        // XLookupKeysym takes a non-const event, hence the copy. Index 0 asks for the unshifted
        // symbol, so a key keeps one code whether or not Shift is held.
        XKeyEvent key = e.xkey;
        const int vk = VirtualKeyOf(XLookupKeysym(&key, 0));
        if (vk != 0)
            QueueLocked(w, hWnd, e.type == KeyPress ? WM_KEYDOWN : WM_KEYUP,
                        static_cast<uint32_t>(vk), 0);
        break;
    }
    case FocusIn:
        QueueLocked(w, hWnd, WM_SETFOCUS, 0, 0);
        break;
    case FocusOut:
        QueueLocked(w, hWnd, WM_KILLFOCUS, 0, 0);
        break;
    case ClientMessage:
        // The close request only queues WM_CLOSE; the window lives on until the host calls
        // DestroyHostWindow.
        if (static_cast<Atom>(e.xclient.data.l[0]) == w.deleteAtom)
            QueueLocked(w, hWnd, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

} // namespace

bool IsDisplayAvailable() {
    // Opens a real connection and closes it again, so the answer costs a trip to the server and
    // holds only for this moment.
    Display *display = OpenDisplay();
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

HWND CreateHostWindow(const WindowOptions &options) {
    auto state = std::make_unique<WindowState>();
    // X refuses a zero width or height, so sizes below 1 become 1 for both kinds.
    state->width = options.width > 0 ? options.width : 1;
    state->height = options.height > 0 ? options.height : 1;
    WindowKind kind = options.kind;
    // Automatic is settled here and never stored. The probe's connection is already closed, so
    // OpenX11Window opens its own; if that fails the call returns null and does not fall back to
    // off-screen.
    if (kind == WindowKind::Automatic)
        kind = IsDisplayAvailable() ? WindowKind::X11 : WindowKind::OffScreen;
    if (kind == WindowKind::X11) {
        WindowOptions sized = options;
        sized.width = state->width;
        sized.height = state->height;
        if (!OpenX11Window(*state, sized))
            return nullptr;
    }
    state->kind = kind;
    std::lock_guard lock(g_windowsMutex);
    HWND hWnd = NewHandle();
    // Serials repeat after 4095 windows, so a handle still in the table is passed over.
    while (g_windows.count(hWnd))
        hWnd = NewHandle();
    g_windows.emplace(hWnd, std::move(state));
    return hWnd;
}

void DestroyHostWindow(HWND hWnd) {
    std::unique_ptr<WindowState> state;
    {
        std::lock_guard lock(g_windowsMutex);
        auto it = g_windows.find(hWnd);
        if (it == g_windows.end())
            return;
        // The state leaves the table under the lock, after which no lookup can reach it, and the X
        // calls then run unlocked. An unknown handle, or a second destroy, does nothing.
        state = std::move(it->second);
        g_windows.erase(it);
        // Cleared so that GetCapture and GetActiveWindow don't go on returning a handle that is
        // gone.
        if (g_capture == hWnd)
            g_capture = nullptr;
        if (g_active == hWnd)
            g_active = nullptr;
    }
    if (state->display) {
        XDestroyWindow(state->display, state->xwindow);
        XCloseDisplay(state->display);
    }
}

bool IsWindow(HWND hWnd) {
    std::lock_guard lock(g_windowsMutex);
    return Find(hWnd) != nullptr;
}

WindowKind GetWindowKind(HWND hWnd) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    // An unknown handle also answers OffScreen; IsWindow tells the two apart.
    return w ? w->kind : WindowKind::OffScreen;
}

bool GetClientRect(HWND hWnd, Rect *rect) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w || !rect)
        return false;
    *rect = Rect{0, 0, w->width, w->height};
    return true;
}

bool GetWindowRect(HWND hWnd, Rect *rect) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w || !rect)
        return false;
    if (w->kind != WindowKind::X11) {
        *rect = Rect{0, 0, w->width, w->height};
        return true;
    }
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(w->display, w->xwindow, &attributes))
        return false;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the client origin is translated to the root window instead. An origin at (100, 50)
    // with an 800 by 600 client gives {100, 50, 900, 650}.
    if (!XTranslateCoordinates(w->display, w->xwindow, attributes.root, 0, 0, &x, &y, &child))
        return false;
    *rect = Rect{x, y, x + attributes.width, y + attributes.height};
    return true;
}

bool SetClientSize(HWND hWnd, int32_t width, int32_t height) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w || width < 0 || height < 0)
        return false;
    if (w->kind == WindowKind::X11) {
        // Only a request: the kept size and the WM_SIZE message follow when a pump reads a
        // ConfigureNotify with a new size. Zero is raised to 1 here, while an off-screen window
        // keeps it.
        XResizeWindow(w->display, w->xwindow, static_cast<unsigned>(width ? width : 1),
                      static_cast<unsigned>(height ? height : 1));
        XFlush(w->display);
        return true;
    }
    w->width = width;
    w->height = height;
    QueueLocked(*w, hWnd, WM_SIZE, 0, MakeLParam(width, height));
    return true;
}

bool UpdateWindow(HWND hWnd) {
    // Paints nothing and queues no WM_PAINT; the answer only says whether the window exists.
    return IsWindow(hWnd);
}

bool PostMessage(HWND hWnd, uint32_t message, uint32_t wParam, long lParam) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w)
        return false;
    QueueLocked(*w, hWnd, message, wParam, lParam);
    return true;
}

bool PeekMessage(WindowMessage *out, HWND hWnd, bool remove) {
    std::lock_guard lock(g_windowsMutex);
    // With a null hWnd the windows are tried in handle order, so the result is the oldest message
    // of the first window that has one, not the oldest of all. An empty queue gives false at once;
    // the call neither waits nor pumps.
    for (auto &[handle, w] : g_windows) {
        if (hWnd && handle != hWnd)
            continue;
        if (w->queue.empty())
            continue;
        if (out)
            *out = w->queue.front();
        if (remove)
            w->queue.pop_front();
        return true;
    }
    return false;
}

bool TrackMouseHover(HWND hWnd, uint32_t hoverMs) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w)
        return false;
    // Calling again before the notice is due restarts the wait with the new time.
    w->hoverArmed = true;
    w->hoverMs = hoverMs;
    w->hoverSince = std::chrono::steady_clock::now();
    return true;
}

int PumpWindowEvents(HWND hWnd) {
    // Raw input is pumped before the lock is taken, since any function here that locks the same
    // mutex would otherwise block forever. Its count is returned even for an unknown window.
    int queued = PumpRawInput(hWnd);
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w)
        return queued;
    if (w->hoverArmed &&
        std::chrono::steady_clock::now() - w->hoverSince >= std::chrono::milliseconds(w->hoverMs)) {
        // Disarmed first, so one request gives one message. With hoverMs 400, a pump after 399 ms
        // queues nothing and the first one at 400 ms or later queues it.
        w->hoverArmed = false;
        QueueLocked(*w, hWnd, WM_MOUSEHOVER, 0, MakeLParam(w->cursor.x, w->cursor.y));
        ++queued;
    }
    if (!w->display)
        return queued;
    // XNextEvent blocks on an empty queue, so XPending is asked before each read. The queue's
    // growth is what gets counted, because some events queue nothing.
    while (XPending(w->display) > 0) {
        XEvent event;
        XNextEvent(w->display, &event);
        const size_t before = w->queue.size();
        TranslateXEvent(*w, hWnd, event);
        queued += static_cast<int>(w->queue.size() - before);
    }
    return queued;
}

long DefWindowProc(HWND hWnd, uint32_t message, uint32_t wParam, long lParam) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w)
        return 0;
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        // The casts through int16_t restore the sign: an x of -5 travels as 0xFFFB and would
        // otherwise read as 65531.
        w->cursor =
            Point{static_cast<int16_t>(LowWord(lParam)), static_cast<int16_t>(HighWord(lParam))};
        // The buttons' key state follows their messages, as on Win32.
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)
            w->keys[VK_LBUTTON] = message == WM_LBUTTONDOWN;
        else if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP)
            w->keys[VK_RBUTTON] = message == WM_RBUTTONDOWN;
        else if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP)
            w->keys[VK_MBUTTON] = message == WM_MBUTTONDOWN;
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (wParam < w->keys.size())
            w->keys[wParam] = message == WM_KEYDOWN;
        break;
    case WM_SETFOCUS:
        // This and SetFocus are the two places that set the active window; a FocusIn event takes
        // effect only once its message gets here.
        g_active = hWnd;
        break;
    default:
        break;
    }
    return 0;
}

int16_t GetAsyncKeyState(HWND hWnd, int virtualKey) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w || virtualKey < 0 || virtualKey >= static_cast<int>(w->keys.size()))
        return 0;
    // As an int16_t the down value is -32768, so callers can test for a negative number or for the
    // top bit.
    return w->keys[static_cast<size_t>(virtualKey)] ? static_cast<int16_t>(0x8000) : 0;
}

void SetKeyState(HWND hWnd, int virtualKey, bool down) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (w && virtualKey >= 0 && virtualKey < static_cast<int>(w->keys.size()))
        w->keys[static_cast<size_t>(virtualKey)] = down;
}

bool GetCursorPos(HWND hWnd, Point *clientPoint) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w || !clientPoint)
        return false;
    *clientPoint = w->cursor;
    return true;
}

bool SetCursorPos(HWND hWnd, int32_t x, int32_t y) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w)
        return false;
    w->cursor = Point{x, y};
    if (w->display) {
        // With no source window and this one as destination, x and y count from the client origin.
        // The server reports the jump as pointer motion, so a later pump can queue a WM_MOUSEMOVE
        // for it.
        XWarpPointer(w->display, None, w->xwindow, 0, 0, 0, 0, x, y);
        XFlush(w->display);
    }
    return true;
}

HWND SetCapture(HWND hWnd) {
    std::lock_guard lock(g_windowsMutex);
    HWND previous = g_capture;
    // A null or unknown handle leaves the capture as it was. The handle is only recorded: no X
    // pointer grab is made.
    if (Find(hWnd))
        g_capture = hWnd;
    return previous;
}

bool ReleaseCapture() {
    std::lock_guard lock(g_windowsMutex);
    g_capture = nullptr;
    return true;
}

HWND GetCapture() {
    std::lock_guard lock(g_windowsMutex);
    return g_capture;
}

HCURSOR LoadCursorResource(int resourceId) {
    if (resourceId <= 0)
        return nullptr;
    // The id itself becomes the handle value, 32644 giving 0x7F84, so it must never be
    // dereferenced or freed. Null converts back to id 0.
    return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(resourceId));
}

int CursorResourceId(HCURSOR cursor) {
    return static_cast<int>(reinterpret_cast<uintptr_t>(cursor));
}

HCURSOR SetCursor(HWND hWnd, HCURSOR cursor) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w)
        return nullptr;
    HCURSOR previous = w->cursorShape;
    // Only remembered for GetCursor; the pointer shown by X is not changed here.
    w->cursorShape = cursor;
    return previous;
}

HCURSOR GetCursor(HWND hWnd) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    return w ? w->cursorShape : nullptr;
}

HWND GetActiveWindow() {
    std::lock_guard lock(g_windowsMutex);
    return g_active;
}

void SetFocus(HWND hWnd) {
    std::lock_guard lock(g_windowsMutex);
    // Records the window without moving the X input focus or queuing WM_SETFOCUS.
    if (Find(hWnd))
        g_active = hWnd;
}

bool GetNativeWindow(HWND hWnd, NativeWindow *out) {
    std::lock_guard lock(g_windowsMutex);
    WindowState *w = Find(hWnd);
    if (!w || !out)
        return false;
    out->kind = w->kind;
    // Lent, not given: DestroyHostWindow closes this connection, so the receiver must stop using
    // it before then. An off-screen window gives null and 0.
    out->display = w->display;
    out->window = w->xwindow;
    return true;
}

} // namespace platform
