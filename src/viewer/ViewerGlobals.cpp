/*
 * Defines the viewer's shared flags and counts the running render loops; the start and stop calls
 * derive g_bRunning and g_bQuit from that count.
 */
#include "viewer/ViewerGlobals.h"

std::atomic<bool> g_bRunning{false};
std::atomic<bool> g_bQuit{false};
std::atomic<bool> g_bGLReady{false};
std::atomic<uint8_t> g_hardwareAntialiasMode{1};
std::atomic<uint8_t> g_stereoMode{0};
std::atomic<bool> g_bGLStereo{false};
std::atomic<uint32_t> g_vmStats[6] = {};
std::atomic<bool> g_bProgressActive{false};
std::atomic<int32_t> g_progressPercent{0};
std::atomic<int32_t> g_hudAction{0};
void (*g_glActiveStencilFaceEXT)(unsigned int face) = nullptr;

namespace {
std::atomic<int> g_runningViewers{0};
}

int RunningViewerCount() {
    return g_runningViewers.load();
}

void ViewerLoopStarting() {
    ++g_runningViewers;
    g_bQuit = false;
    g_bRunning = true;
}

bool ViewerLoopStopping() {
    if (--g_runningViewers <= 0) {
        // An unmatched stop would otherwise leave -1, and the next start would only bring the
        // count to 0.
        g_runningViewers = 0;
        g_bQuit = true;
        g_bRunning = false;
    }
    return g_bRunning.load();
}

std::atomic<bool> g_bMousePickMode{false};
