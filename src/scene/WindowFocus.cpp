/*
 * Keeps one installed focus call for the process and forwards ids to it, answering false without
 * one.
 */
#include "scene/WindowFocus.h"

#include "core/InstalledCall.h"

namespace {
InstalledCall<WindowFocus::AddCall> g_addCall;
} // namespace

namespace WindowFocus {

void Install(AddCall call) {
    g_addCall.Install(call);
}

bool AddToCurrent(const std::string &id) {
    return g_addCall.CallOr(false, id);
}

} // namespace WindowFocus
