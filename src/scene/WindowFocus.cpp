#include "scene/WindowFocus.h"

#include <atomic>

namespace {
std::atomic<WindowFocus::AddCall> g_addCall{nullptr};
} // namespace

namespace WindowFocus {

void Install(AddCall call) {
    g_addCall = call;
}

bool AddToCurrent(const std::string &id) {
    const AddCall call = g_addCall;
    return call && call(id);
}

} // namespace WindowFocus
