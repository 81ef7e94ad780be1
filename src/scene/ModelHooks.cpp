/*
 * Holds one process-wide hooks pointer, swapped atomically; Install takes no ownership of the
 * hooks.
 */
#include "scene/ModelHooks.h"

#include <atomic>

namespace ModelHooks {
namespace {

std::atomic<const IModelHooks *> g_hooks{nullptr};

} // namespace

void Install(const IModelHooks *hooks) {
    g_hooks.store(hooks);
}

const IModelHooks *Installed() {
    return g_hooks.load();
}

} // namespace ModelHooks
