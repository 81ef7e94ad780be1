#include "scene/SharedQuadric.h"

#include <atomic>

namespace {
// Set once on a render thread, read by every window's render thread.
std::atomic<GLUquadric *> g_quadric{nullptr};
} // namespace

GLUquadric *SharedQuadric::Get() {
    return g_quadric.load();
}

void SharedQuadric::Set(GLUquadric *quadric) {
    g_quadric.store(quadric);
}
