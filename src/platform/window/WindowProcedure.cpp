/*
 * Maps each window handle to one callable and runs it directly on the sender's thread, without any
 * queue.
 */
#include "platform/window/WindowProcedure.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

std::mutex g_proceduresMutex;
// Built on first use, so static initialisers elsewhere can already install procedures.
std::map<HWND, WindowProcedure> &Procedures() {
    static std::map<HWND, WindowProcedure> procedures;
    return procedures;
}

} // namespace

void SetWindowProcedure(HWND hWnd, WindowProcedure procedure) {
    std::lock_guard<std::mutex> lock(g_proceduresMutex);
    if (procedure)
        Procedures()[hWnd] = std::move(procedure);
    else
        Procedures().erase(hWnd);
}

long SendMessage(HWND hWnd, uint32_t message, uint32_t wParam, long lParam) {
    WindowProcedure procedure;
    {
        // Copied out so the procedure runs unlocked and may re-enter.
        std::lock_guard<std::mutex> lock(g_proceduresMutex);
        auto it = Procedures().find(hWnd);
        if (it == Procedures().end())
            return 0;
        // The copy also keeps the callable alive if it removes or replaces itself while running.
        procedure = it->second;
    }
    return procedure(hWnd, message, wParam, lParam);
}

} // namespace platform
