#include "platform/gl/DriverLock.h"

#include <mutex>

namespace platform::gl {
namespace {

std::recursive_mutex g_driverMutex;
// How often this thread holds the lock, so it can be let go whole and taken back.
thread_local int t_depth = 0;

} // namespace

void DriverLock::Enter() {
    g_driverMutex.lock();
    ++t_depth;
}

void DriverLock::Leave() {
    --t_depth;
    g_driverMutex.unlock();
}

DriverLock::DriverLock() {
    Enter();
}

DriverLock::~DriverLock() {
    Leave();
}

DriverLockReleased::DriverLockReleased() : m_depth(t_depth) {
    for (int i = 0; i < m_depth; ++i)
        DriverLock::Leave();
}

DriverLockReleased::~DriverLockReleased() {
    for (int i = 0; i < m_depth; ++i)
        DriverLock::Enter();
}

} // namespace platform::gl
