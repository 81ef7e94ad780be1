#pragma once

#include "core/BoundingSphere.h"
#include "core/Vector3D.h"

class CullVisitor;

// An object that projects a picture onto the terrain through a texture unit
// of its own while a tile draws (projective texturing). The terrain binds
// the projectors its view's cull pass collected; the objects live above it.
class ITerrainProjector {
public:
    // Render thread, around one tile's draw call. `unit` is 1 or more.
    virtual void BindProjection(int unit, const kmt::Vector3D &tileCentre,
                                const BoundingSphere &tileBounds) = 0;
    virtual void UnbindProjection(int unit) = 0;

protected:
    ~ITerrainProjector() = default;
};

// The cull pass whose projectors the terrain draw of the calling render
// thread binds, installed by the window for that draw; scopes nest.
class TerrainProjectorScope {
public:
    explicit TerrainProjectorScope(const CullVisitor &visitor);
    ~TerrainProjectorScope();
    TerrainProjectorScope(const TerrainProjectorScope &) = delete;
    TerrainProjectorScope &operator=(const TerrainProjectorScope &) = delete;

private:
    const CullVisitor *m_previous;
};

// Null outside a terrain draw.
const CullVisitor *CurrentTerrainProjectors();
