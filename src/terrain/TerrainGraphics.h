#pragma once

#include <cstdint>
#include <memory>

#include "core/BoundingSphere.h"
#include "core/Vector3D.h"
#include "terrain/TileMeshLayout.h"

class Atmosphere;
class CTexture;

// One draw-list entry as the draw pass hands it to the graphics side: the
// vertex grid of the tile whose vertices are used, which of the six index
// lists, where the tile sits relative to the drawing eye, and its texture.
struct TerrainTileDraw {
    const float *vertices = nullptr; // 289 x 3 floats relative to the tile origin
    int indexList = tile_mesh::kHalf0;
    kmt::Vector3D originFromEye; // tile origin minus the drawing eye (doubles)
    kmt::Vector3D tileOrigin;
    BoundingSphere tileBounds;
    float textureMatrix[16] = {};    // GL column order, complete
    CTexture *tileTexture = nullptr; // the owner tile's image, or null for the world image
    uint32_t worldTexture = 0;
};

// The GL side of the terrain mesh, one per engine (its buffers belong to that
// window's context). The mesh itself never touches GL, so it also runs where
// there is no context.
class ITerrainGraphics {
public:
    virtual ~ITerrainGraphics() = default;
    // Render thread, context current: the shared texture coordinates and the
    // six element buffers.
    virtual void CreateSharedBuffers() = 0;
    virtual void ReleaseSharedBuffers() = 0;
    // The window's atmosphere, whose ground program (when bound) takes each
    // tile's origin; null for none.
    virtual void SetAtmosphere(Atmosphere *) {}
    // Around the entries of one draw pass.
    virtual void BeginTiles(bool wireframe, bool depthWrites) = 0;
    virtual void DrawTile(const TerrainTileDraw &tile) = 0;
    virtual void EndTiles() = 0;

    // The visibility ranking of tile requests: samples-passed queries over
    // tiles drawn without colour or depth writes. Begin answers false when
    // the driver has no occlusion queries; then nothing is measured.
    static constexpr int kVisibilityQueries = 600;
    virtual bool BeginVisibilityPass() { return false; }
    virtual void MeasureTile(int /*query*/, const TerrainTileDraw & /*tile*/) {}
    // Pops the pass's state and flushes the queries.
    virtual void EndVisibilityPass() {}
    // Waits for the query's result.
    virtual uint32_t VisibleSamples(int /*query*/) { return 0; }
};

// Issues nothing: the mesh of a window without a GL context (tests, tools).
class HeadlessTerrainGraphics final : public ITerrainGraphics {
public:
    void CreateSharedBuffers() override {}
    void ReleaseSharedBuffers() override {}
    void BeginTiles(bool, bool) override {}
    void DrawTile(const TerrainTileDraw &) override {}
    void EndTiles() override {}
};

// Draws through the window's current GL context (fixed function, client
// arrays, element buffers when the driver has them).
std::unique_ptr<ITerrainGraphics> MakeOpenGLTerrainGraphics();
