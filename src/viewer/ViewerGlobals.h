#pragma once

#include <atomic>
#include <cstdint>

// Process-wide state of the viewer and its render loops. The flags are
// atomics: the host thread and the render and loader threads read and write
// them without a lock.

// Set while any viewer window runs its render loop. Each window stops only
// its own loop; this flag drops when the last running window has left.
extern std::atomic<bool> g_bRunning;
// Set when the last viewer window has left; loader threads end on it.
extern std::atomic<bool> g_bQuit;
// Set once the first window's GL set-up succeeded; never cleared.
extern std::atomic<bool> g_bGLReady;
// Hardware antialiasing: 0 off, 1 to 3 ask for 2, 4 or 8 samples.
extern std::atomic<uint8_t> g_hardwareAntialiasMode;
// 1 asks for a stereo pixel format.
extern std::atomic<uint8_t> g_stereoMode;
// GL_STEREO as read when the first render context became current.
extern std::atomic<bool> g_bGLStereo;
// Address-space survey in MB: largest free block, free, reserved, committed
// image, committed mapped, committed private.
extern std::atomic<uint32_t> g_vmStats[6];
// A long computation reports progress here; clearing the flag cancels it.
extern std::atomic<bool> g_bProgressActive;
extern std::atomic<int32_t> g_progressPercent;
// Code of the current HUD or navigation action; 19 while a progress text shows.
extern std::atomic<int32_t> g_hudAction;
// glActiveStencilFaceEXT of the driver, null when absent.
extern void (*g_glActiveStencilFaceEXT)(unsigned int face);

// Number of viewer windows whose render loop runs.
int RunningViewerCount();
// A window's loop starts: clears g_bQuit and sets g_bRunning.
void ViewerLoopStarting();
// A window's loop is told to stop; when it was the last one, sets g_bQuit and
// clears g_bRunning. Returns g_bRunning afterwards.
bool ViewerLoopStopping();

// The next left click picks a point for the host (tag placement, mouse
// pick); the input handler clears it after the pick.
extern std::atomic<bool> g_bMousePickMode;
