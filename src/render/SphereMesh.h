#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3D.h"

// A triangulated sphere around the world origin, made by recursive
// subdivision of an octahedron with every new vertex pushed out to the
// radius. Two uses:
// - the scene's globe under the terrain (Build): a fine and a coarse vertex
//   array, drawn for near and for distant views;
// - the atmosphere's sky dome (BuildBlocks, units of 10^6 m): the final
//   triangles grouped into blocks, of which those hidden behind the planet
//   are skipped each frame.
// Triangles are nine floats (three vertices). Render thread only.
class SphereMesh {
public:
    explicit SphereMesh(float radius);

    // Subdivides `depth` times; the final triangles fill the fine array and
    // those of `keptLevel` (0 = none) the coarse array.
    void Build(int depth, int keptLevel);
    // Subdivides `depth` times and keeps the final triangles as drawing data
    // in blocks of the triangles of `blockLevel` (at most depth), all visible.
    void BuildBlocks(int depth, int keptLevel, int blockLevel);

    void DrawNear() const;
    void DrawFar() const;
    // Marks the blocks that lie wholly inside the cone of the planet's
    // silhouette (radius 6.378137) seen from the eye (units of 10^6 m
    // around the same origin); nothing without blocks.
    void UpdateHorizonCulling(const kmt::Vector3D &eyeInMegametres);
    // The same from the drawing eye of the calling thread's frame (metres).
    void UpdateHorizonCulling();
    void DrawVisibleBlocks() const;
    void Clear();

    float GetRadius() const { return m_radius; }
    int GetBlockCount() const { return static_cast<int>(m_hidden.size()); }
    bool IsBlockHidden(int block) const { return m_hidden[static_cast<size_t>(block)] != 0; }
    // Vertices of the fine and coarse arrays (x, y, z each).
    const std::vector<float> &GetFineVertices() const { return m_fine; }
    const std::vector<float> &GetCoarseVertices() const { return m_coarse; }
    // Final triangles of BuildBlocks, block k's run after block k - 1's.
    const std::vector<float> &GetBlockTriangles() const { return m_final; }
    // Triangle k of the block level (nine floats).
    const float *GetBlockTriangle(int block) const { return &m_blocks[9 * size_t(block)]; }

private:
    // Runs the passes; returns the final list.
    std::vector<float> Subdivide(int depth, int keptLevel, int blockLevel);

    float m_radius;
    int m_depth = 0;
    int m_keptLevel = 0;
    int m_blockLevel = 0;
    std::vector<float> m_final;
    std::vector<float> m_kept;
    std::vector<float> m_blocks;
    std::vector<uint8_t> m_hidden;
    std::vector<float> m_fine;
    std::vector<float> m_coarse;
};
