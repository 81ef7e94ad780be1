#include "scene/IOverlayDrawable.h"

#include <atomic>

namespace {

// Drawables are made on the host and loader threads.
std::atomic<uint64_t> g_nextCreationSerial{1};

} // namespace

IOverlayDrawable::IOverlayDrawable() : m_creationSerial(g_nextCreationSerial++) {}

IOverlayDrawable::IOverlayDrawable(const IOverlayDrawable &) : IOverlayDrawable() {}
