#include "core/FrameValues.h"

namespace {

thread_local FrameContext t_ownFrame;
thread_local FrameContext *t_installedFrame = nullptr;

} // namespace

FrameContext &CurrentFrame() {
    FrameContext *installed = t_installedFrame;
    return installed ? *installed : t_ownFrame;
}

FrameContextScope::FrameContextScope(FrameContext &context) : m_previous(t_installedFrame) {
    t_installedFrame = &context;
}

FrameContextScope::~FrameContextScope() {
    t_installedFrame = m_previous;
}
