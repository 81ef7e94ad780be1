#include "scene/TerrainProjector.h"

namespace {
// Each window draws on a render thread of its own.
thread_local const CullVisitor *t_projectors = nullptr;
} // namespace

TerrainProjectorScope::TerrainProjectorScope(const CullVisitor &visitor)
    : m_previous(t_projectors) {
    t_projectors = &visitor;
}

TerrainProjectorScope::~TerrainProjectorScope() {
    t_projectors = m_previous;
}

const CullVisitor *CurrentTerrainProjectors() {
    return t_projectors;
}
