/*
 * Keeps a locked table from serial to live context, and for each thread a pointer to the installed
 * context with the thread's own as fallback. Contexts enter the table when constructed and leave
 * it when destroyed. Scopes save and restore the pointer, so they must end in reverse order on
 * their own thread.
 */
#include "core/FrameValues.h"

#include <mutex>
#include <unordered_map>

namespace {

// The live contexts by serial. Never destroyed: thread-local contexts end
// after static objects at process exit.
struct LiveContexts {
    std::mutex lock;
    std::unordered_map<uint64_t, const FrameContext *> bySerial;
};

LiveContexts &Live() {
    static LiveContexts *live = new LiveContexts;
    return *live;
}

thread_local FrameContext t_ownFrame;
thread_local FrameContext *t_installedFrame = nullptr;

} // namespace

FrameContext::FrameContext() {
    LiveContexts &live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.bySerial.emplace(serial, this);
}

FrameContext::~FrameContext() {
    LiveContexts &live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.bySerial.erase(serial);
}

bool FrameNumberOf(uint64_t serial, uint32_t &frameNumber) {
    LiveContexts &live = Live();
    // Held until the counter is read: the context's destructor needs the same lock, so the context
    // cannot end in between.
    std::lock_guard<std::mutex> guard(live.lock);
    auto found = live.bySerial.find(serial);
    if (found == live.bySerial.end())
        return false;
    frameNumber = found->second->frameNumber.load();
    return true;
}

uint64_t FrameContext::NextSerial() {
    static std::atomic<uint64_t> next{1};
    // Relaxed order is enough, since only uniqueness matters.
    return next.fetch_add(1, std::memory_order_relaxed);
}

FrameContext &CurrentFrame() {
    FrameContext *installed = t_installedFrame;
    return installed ? *installed : t_ownFrame;
}

bool FrameContextInstalled() {
    return t_installedFrame != nullptr;
}

FrameContextScope::FrameContextScope(FrameContext &context) : m_previous(t_installedFrame) {
    t_installedFrame = &context;
}

FrameContextScope::~FrameContextScope() {
    t_installedFrame = m_previous;
}
