#include "core/FrameValues.h"

namespace {

thread_local FrameContext t_ownFrame;
thread_local FrameContext *t_installedFrame = nullptr;

} // namespace

uint64_t FrameContext::NextSerial() {
    static std::atomic<uint64_t> next{1};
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
