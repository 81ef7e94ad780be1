/*
 * Holds one process-wide settings pointer, swapped atomically and not owned; while it is null,
 * Current returns a default BufferStyle.
 */
#include "scene/BufferSettings.h"

#include <atomic>

namespace {
std::atomic<const IBufferSettings *> g_settings{nullptr};
} // namespace

void BufferSettings::Install(const IBufferSettings *settings) {
    g_settings.store(settings);
}

BufferStyle BufferSettings::Current() {
    const IBufferSettings *settings = g_settings.load();
    return settings ? settings->GetBufferStyle() : BufferStyle();
}
