#pragma once

#include <cstdint>
#include <functional>

#include "platform/window/WindowTypes.h"

namespace platform {

// The host's window procedure of a window: what SendMessage reaches. The
// host (or the viewer on its behalf) installs it; a test installs its own.
using WindowProcedure = std::function<long(HWND, uint32_t message, uint32_t wParam, long lParam)>;

// Installs (or, with an empty procedure, removes) the procedure of a window.
void SetWindowProcedure(HWND hWnd, WindowProcedure procedure);

// Calls the window's procedure synchronously on the calling thread and
// returns its answer; 0 when the window has no procedure. The procedure may
// itself send messages or install procedures.
long SendMessage(HWND hWnd, uint32_t message, uint32_t wParam, long lParam);

} // namespace platform
