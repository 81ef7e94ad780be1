#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KelvoranWriter;

// A generated city scene: side x side cells 20 m apart, in a quadtree whose
// leaves hold 16 x 16 cells and whose inner nodes hold no entity. Every
// index page and model is built from its id when asked for, so the city may
// be far larger than memory.
//
// A plain city has a tower of random triangles in every cell; its buildings
// share 5 models, or with DistinctModels each of n models serves every n-th
// building. A furnished city (the demo's) has box buildings of 8 shared
// models with window-textured walls, a river of water surfaces through it
// and trees (billboards) along both banks.
class CityGenerator {
public:
    static constexpr double kSpacing = 20.0;
    static constexpr int kLeafSide = 16;

    // (originX, originY): the south-west corner in the scene's projection.
    CityGenerator(uint32_t sceneId, int side, double originX, double originY);

    // Building i of a plain city (row by row) uses model 1 + i % count, of
    // `triangles` triangles.
    void DistinctModels(uint32_t count, int triangles);
    void Furnish() { m_furnished = true; }

    uint32_t SceneId() const { return m_sceneId; }
    int Depth() const { return m_depth; }
    double Extent() const { return m_side * kSpacing; }
    double OriginX() const { return m_originX; }
    double OriginY() const { return m_originY; }
    // Model indices run from 1 to ModelCount (the id's low 32 bits).
    uint32_t ModelCount() const;

    // Node ids: 1 for the root, then level by level, row by row.
    static uint32_t NodeId(int level, uint32_t x, uint32_t y);
    uint32_t NodeCount() const { return NodeId(m_depth + 1, 0, 0) - 1; }
    bool Decode(uint32_t id, int &level, uint32_t &x, uint32_t &y) const;
    bool IsLeaf(uint32_t id) const;

    // The unpacked page of a node: its record alone (entities for a leaf,
    // children for an inner node); empty for an id of no node.
    std::vector<uint8_t> Page(uint32_t id) const;
    // The unpacked model blob of an id (scene id in the high 32 bits);
    // empty for an id of no model.
    std::vector<uint8_t> Model(uint64_t id) const;

    // Registers the scene under `name` and writes every page and model into
    // the store in one batch, under the scene id the store gives out. False
    // with a message when a write fails.
    bool WriteTo(KelvoranWriter &writer, const std::wstring &name, const std::wstring &password,
                 const std::string &wkt, std::string &error) const;

private:
    bool WriteBlobs(KelvoranWriter &writer, std::string &error) const;
    // What stands in a cell of a furnished city.
    enum class Cell { Building, Water, Tree, Empty };
    Cell CellAt(uint32_t column, uint32_t row) const;
    // Model index (1-based) of the building in cell (column, row).
    uint32_t BuildingModel(uint32_t column, uint32_t row) const;
    std::vector<uint8_t> TowerModel(uint32_t index) const;
    std::vector<uint8_t> FurnishedModel(uint32_t index) const;

    uint32_t m_sceneId;
    int m_side;
    int m_depth = 0;
    double m_originX, m_originY;
    bool m_furnished = false;
    uint32_t m_models = 0;
    int m_triangles = 0;
};
