/*
 * Generates a regular test city as a quadtree of index pages and a set of models, computed from
 * cell coordinates and ids so that the same request gives the same bytes. Page and Model answer
 * single ids; WriteTo registers a scene layer and then stores all pages and models in one batch.
 * Leaf pages name their models by scene id and index, so the layer must be registered before any
 * blob is built. The furnished setting changes both the placed objects and the models, and the two
 * sides have to agree on sizes.
 */
#include "CityGenerator.h"

#include <cmath>
#include <cstring>

#include "platform/dataengine/BlobBytes.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "platform/quintor/CQuintor.h"
#include "render/TextureFormat.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/SceneBlobs.h"

namespace {

using Bytes = BlobBytes;

// Plain cities: 5 shared tower models unless distinct ones were asked for.
constexpr uint32_t kSharedTowers = 5;
// Furnished cities: 8 buildings, then the water surface and the tree.
constexpr uint32_t kBuildingModels = 8;
// Buildings take indices 1 to 8, water 9 and the tree 10. ModelCount returns the tree's index as
// the total for a furnished city, so the tree has to stay last.
constexpr uint32_t kWaterModel = kBuildingModels + 1;
constexpr uint32_t kTreeModel = kBuildingModels + 2;
// The river: this many columns wide; a water surface covers its width and
// a leaf's rows.
constexpr uint32_t kRiverColumns = 4;
// Used for the water's mesh and for its bounding sphere in the page; the object itself is placed
// at z = 0.
constexpr float kWaterLevel = 0.3f;
// The record's reference count: above 1 the model is shared and keeps its
// own frame.
constexpr int32_t kSharedModel = 2;
// A side of the generated textures (texels); every mip level repeats the
// same 4 x 4 block.
constexpr int kTextureSide = 16;

// A primitive of the model blob: its vertices with one normal each and,
// when textured, its own embedded texture and coordinates.
struct Primitive {
    uint8_t rgba[4] = {255, 255, 255, 255};
    // Also decides in AppendTo whether the texture and the coordinates are written at all.
    uint64_t textureId = 0;         // 0: untextured (type 0)
    std::vector<uint8_t> texture;   // embedded block
    std::vector<float> positions;   // x, y, z per vertex
    std::vector<float> normals;     // x, y, z per vertex
    std::vector<float> coordinates; // s, t per vertex when textured

    // Adds the triangles a b c and a c d, so the corners must go round the quad in order, with a
    // to c as the shared diagonal. Width and height are texture repeats, not metres. Coordinates
    // are added even for an untextured primitive.
    void Quad(const float a[3], const float b[3], const float c[3], const float d[3],
              const float normal[3], float width, float height) {
        const float *corners[6] = {a, b, c, a, c, d};
        const float st[6][2] = {{0, 0}, {width, 0},      {width, height},
                                {0, 0}, {width, height}, {0, height}};
        for (int i = 0; i < 6; ++i) {
            positions.insert(positions.end(), corners[i], corners[i] + 3);
            normals.insert(normals.end(), normal, normal + 3);
            coordinates.insert(coordinates.end(), st[i], st[i] + 2);
        }
    }
    // Writes colour, optional texture, positions, normals and optional coordinates in that order;
    // the format has no field names, so the order is the format.
    void AppendTo(Bytes &out) const {
        for (uint8_t c : rgba)
            out.Put(c);
        const bool textured = textureId != 0;
        out.Put(uint8_t(textured ? 1 : 0));
        if (textured) {
            constexpr uint8_t kRepeatS = 1;
            out.Put(textureId).Put(kRepeatS).Put(int32_t(texture.size())).Append(texture);
        }
        const int32_t n = int32_t(positions.size() / 3);
        out.Put(n);
        for (float v : positions)
            out.Put(v);
        out.Put(int32_t(normals.size() / 3));
        for (float v : normals)
            out.Put(v);
        // The flag is repeated in front of the coordinates, but no count follows it. They must
        // therefore hold exactly two values for each vertex counted above.
        out.Put(uint8_t(textured ? 1 : 0));
        if (textured)
            for (float v : coordinates)
                out.Put(v);
    }
};

// The primitive count is a single byte, so a model can hold at most 255 of them.
std::vector<uint8_t> ModelBytes(uint8_t type, const std::vector<Primitive> &primitives) {
    Bytes out;
    out.Put(CSceneModel::kVersion).Put(type).Put(uint8_t(0)); // no model-wide textures
    out.Put(uint8_t(primitives.size()));
    for (const Primitive &primitive : primitives)
        primitive.AppendTo(out);
    return out.Take();
}

// Keeps the top 5, 6 and 5 bits of channels in the range 0 to 255; a larger value would spill into
// its neighbour. (50, 70, 100) becomes 6, 17 and 12, packed as 0x322C.
uint16_t Rgb565(int r, int g, int b) {
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// An embedded DXT1 texture whose every 4 x 4 block is `first` with `rows`
// of 2-bit indices picking `second` (index 1). `first` must be the larger
// colour, or DXT1 reads the block as one with transparency.
std::vector<uint8_t> PatternTexture(uint16_t first, uint16_t second, const uint8_t rows[4]) {
    Bytes out;
    out.Put(CQuintor::kEmbeddedDXT1).Put(int32_t(kTextureSide)).Put(int32_t(kTextureSide));
    const size_t chain = TextureDataBytes(kTextureSide, kTextureSide, kTextureDXT1);
    // A DXT1 block is 8 bytes, two 16-bit colours and four rows of indices, so chain / 8 is the
    // number of blocks in the data.
    for (size_t block = 0; block < chain / 8; ++block) {
        out.Put(first).Put(second);
        for (int r = 0; r < 4; ++r)
            out.Put(rows[r]);
    }
    return out.Take();
}

// Relies on unsigned arithmetic wrapping. The shifts fold high bits into the low ones, which
// matters because the remainder by 8 in BuildingModel looks only at the lowest three.
uint32_t Hash(uint32_t a, uint32_t b) {
    uint32_t h = a * 73856093u ^ b * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

} // namespace

CityGenerator::CityGenerator(uint32_t sceneId, int side, double originX, double originY)
    : m_sceneId(sceneId), m_side(side), m_originX(originX), m_originY(originY) {
    // Finds the smallest depth whose leaves, kLeafSide cells on a side, cover the city: four
    // leaves across need depth 2.
    while ((kLeafSide << m_depth) < side)
        ++m_depth;
}

// A count of 0 means the shared towers, and then the triangle number is ignored too. A furnished
// city uses neither value.
void CityGenerator::DistinctModels(uint32_t count, int triangles) {
    m_models = count;
    m_triangles = triangles;
}

uint32_t CityGenerator::ModelCount() const {
    if (m_furnished)
        return kTreeModel;
    return m_models ? m_models : kSharedTowers;
}

// Numbers the nodes level by level from 1, row by row within a level. Before a level lie (4^level
// - 1) / 3 nodes, so level 2 starts at 6, and its cell x = 3, y = 1 gets 6 + 4 + 3 = 13.
uint32_t CityGenerator::NodeId(int level, uint32_t x, uint32_t y) {
    return 1 + uint32_t(((uint64_t(1) << (2 * level)) - 1) / 3) + (y << level) + x;
}

// Reverses NodeId by looking for the level whose range holds the id. For 13 that is level 2 with
// offset 7, giving x = 7 & 3 = 3 and y = 7 >> 2 = 1. Id 0 and ids past the deepest level return
// false and leave x and y untouched.
bool CityGenerator::Decode(uint32_t id, int &level, uint32_t &x, uint32_t &y) const {
    for (level = 0; level <= m_depth; ++level) {
        const uint32_t base = NodeId(level, 0, 0);
        const uint32_t count = 1u << (2 * level);
        // The first comparison guards the subtraction, which would wrap for an id below the base.
        if (id >= base && id - base < count) {
            x = (id - base) & ((1u << level) - 1);
            y = (id - base) >> level;
            return true;
        }
    }
    return false;
}

bool CityGenerator::IsLeaf(uint32_t id) const {
    int level = 0;
    uint32_t x = 0, y = 0;
    // The level counts only once Decode has succeeded; after a failure it stands one past the
    // depth.
    return Decode(id, level, x, y) && level == m_depth;
}

// With a side of 64 the river takes columns 30 to 33 and trees stand on every other row of columns
// 29 and 34. One water surface covers the river's width and a leaf's rows, so just the first river
// column, at each leaf's first row, carries an object.
CityGenerator::Cell CityGenerator::CellAt(uint32_t column, uint32_t row) const {
    const uint32_t river = uint32_t(m_side / 2) - kRiverColumns / 2;
    if (column >= river && column < river + kRiverColumns)
        return column == river && row % kLeafSide == 0 ? Cell::Water : Cell::Empty;
    if (column + 1 == river || column == river + kRiverColumns)
        return row % 2 == 0 ? Cell::Tree : Cell::Empty;
    return Cell::Building;
}

uint32_t CityGenerator::BuildingModel(uint32_t column, uint32_t row) const {
    return 1 + Hash(column, row) % kBuildingModels;
}

// Builds one node's page, or an empty vector for an id outside the tree. After the header come the
// object count with its objects and then the child count with its children: inner nodes have no
// objects and leaves no children.
std::vector<uint8_t> CityGenerator::Page(uint32_t id) const {
    int level = 0;
    uint32_t x = 0, y = 0;
    if (!Decode(id, level, x, y))
        return {};
    Bytes out;
    out.Put(uint8_t(1));
    for (int i = 0; i < 16; ++i)
        out.Put(uint8_t(0));
    out.Put(int32_t(1)).Put(id);
    if (level < m_depth) {
        out.Put(int32_t(0)).Put(int32_t(4));
        const double size = Extent() / double(1u << (level + 1));
        for (uint32_t q = 0; q < 4; ++q) {
            // The low bit of q picks the column and the high bit the row. Child 2 of the level 1
            // node (1, 0) is (2, 1) on level 2.
            const uint32_t cx = x * 2 + (q & 1), cy = y * 2 + (q >> 1);
            out.Put(m_originX + (cx + 0.5) * size).Put(m_originY + (cy + 0.5) * size).Put(0.0);
            // Reaches past the corners and the tallest building on them.
            out.Put(size * std::sqrt(0.5) + (m_furnished ? 90.0 : 20.0));
            out.Put(NodeId(level + 1, cx, cy));
        }
        return out.Take();
    }
    // Furnished leaves skip empty cells, so the count is known only after the loop. A zero holds
    // its place until PutAt overwrites it.
    const size_t countAt = out.Size();
    out.Put(int32_t(0));
    int32_t count = 0;
    for (int j = 0; j < kLeafSide; ++j) {
        for (int i = 0; i < kLeafSide; ++i) {
            // Counts cells rather than written objects, so an object's index does not shift when
            // cells before it are empty.
            const int index = j * kLeafSide + i;
            const uint32_t column = x * kLeafSide + uint32_t(i), row = y * kLeafSide + uint32_t(j);
            const double cellX = m_originX + column * kSpacing, cellY = m_originY + row * kSpacing;
            uint32_t model = 0;
            uint8_t type = CSceneModel::kBuilding;
            double centre[3] = {cellX, cellY, 10.0};
            double radius = 10.0;
            if (!m_furnished) {
                // Numbers the cells row by row over the whole city and deals the models out in
                // turn. With a side of 100 and 30 models, row 2, column 5 is building 205 and gets
                // model 26.
                const uint64_t building = uint64_t(row) * uint64_t(m_side) + column;
                model = m_models ? uint32_t(1 + building % m_models) : 1 + index % kSharedTowers;
            } else {
                const Cell cell = CellAt(column, row);
                if (cell == Cell::Empty)
                    continue;
                if (cell == Cell::Building) {
                    model = BuildingModel(column, row);
                    // Must give the same sizes as FurnishedModel, or buildings would be culled by
                    // a wrong sphere. Model 5 has half = 7 and height = 48, so the centre is at 24
                    // and the radius, about 26, reaches the roof's corners.
                    const double half = 6.0 + (model - 1) % 3, height = 12.0 + 9.0 * (model - 1);
                    centre[2] = height / 2;
                    radius = std::sqrt(2 * half * half + centre[2] * centre[2]);
                } else if (cell == Cell::Water) {
                    model = kWaterModel;
                    type = CSceneModel::kWater;
                    const double wide = kRiverColumns * kSpacing, tall = kLeafSide * kSpacing;
                    // The mesh starts half a cell before the object's position, so its middle is
                    // half the width minus half a cell further on.
                    centre[0] += wide / 2 - kSpacing / 2;
                    centre[1] += tall / 2 - kSpacing / 2;
                    centre[2] = kWaterLevel;
                    radius = std::hypot(wide, tall) / 2;
                } else {
                    model = kTreeModel;
                    type = CSceneModel::kBillboard;
                    centre[2] = 6.0;
                    // The tree's farthest points are 4 m out and 6 m up or down from the centre,
                    // about 7.2 m, so 8 encloses them.
                    radius = 8.0;
                }
            }
            uint8_t guid[16] = {};
            // The leaf's id and the cell's index together make the identifier unique within the
            // city and the same on each run.
            std::memcpy(guid, &id, 4);
            std::memcpy(guid + 4, &index, 4);
            guid[15] = 0x39;
            for (uint8_t b : guid)
                out.Put(b);
            out.Put(uint64_t(index % 7)); // group
            // The scene id fills the upper 32 bits and the model index the lower ones; Model takes
            // the value apart again.
            out.Put((uint64_t(m_sceneId) << 32) | model);
            out.Put(centre).Put(radius);
            // An identity rotation, followed by the position: models are built around their own
            // axis and only moved into place.
            for (double v : {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0})
                out.Put(v);
            out.Put(cellX).Put(cellY).Put(0.0);
            out.Put(type).Put(kSharedModel);
            ++count;
        }
    }
    out.Put(int32_t(0));
    out.PutAt(countAt, count);
    return out.Take();
}

// Returns an empty vector for another scene's id, for index 0 and for an index above ModelCount.
std::vector<uint8_t> CityGenerator::Model(uint64_t id) const {
    const uint64_t index = id & 0xFFFFFFFFu;
    if ((id >> 32) != m_sceneId || index == 0 || index > ModelCount())
        return {};
    return m_furnished ? FurnishedModel(uint32_t(index)) : TowerModel(uint32_t(index));
}

std::vector<uint8_t> CityGenerator::TowerModel(uint32_t index) const {
    // Random triangles within 8 m of the axis, 30 m high.
    Primitive tower;
    const int triangles = m_models ? m_triangles : 1;
    tower.positions.resize(size_t(triangles) * 9);
    // Seeding from the index makes a model come out the same whenever it is asked for, while
    // different indices give different shapes.
    uint32_t state = index * 2654435761u;
    for (size_t i = 0; i < tower.positions.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so unit stays below 1. Every third value is a
        // height from 0 to 30, the others run from -8 to 8.
        const float unit = float(state >> 8) / float(1u << 24);
        tower.positions[i] = i % 3 == 2 ? unit * 30.0f : unit * 16.0f - 8.0f;
    }
    for (size_t v = 0; v < tower.positions.size() / 3; ++v)
        tower.normals.insert(tower.normals.end(), {0.0f, 0.0f, 1.0f});
    return ModelBytes(CSceneModel::kBuilding, {tower});
}

// Expects an index that Model has already checked: 9 is water, 10 the tree, and anything else is
// treated as a building.
std::vector<uint8_t> CityGenerator::FurnishedModel(uint32_t index) const {
    const uint64_t textureBase = uint64_t(m_sceneId) << 32;
    if (index == kWaterModel) {
        // The river's surface over a leaf's rows, from the cell's corner.
        Primitive water;
        water.rgba[0] = 40, water.rgba[1] = 90, water.rgba[2] = 160;
        const float h = float(kSpacing / 2), wide = float(kRiverColumns * kSpacing) - h,
                    tall = float(kLeafSide * kSpacing) - h, z = kWaterLevel;
        const float a[3] = {-h, -h, z}, b[3] = {wide, -h, z}, c[3] = {wide, tall, z},
                    d[3] = {-h, tall, z}, up[3] = {0, 0, 1};
        water.Quad(a, b, c, d, up, 1, 1);
        water.coordinates.clear();
        return ModelBytes(CSceneModel::kWater, {water});
    }
    if (index == kTreeModel) {
        // Two crossed quads 8 m wide and 12 m high: a crown over a trunk.
        static const uint8_t kCrown[4] = {0x00, 0x14, 0x14, 0x00};
        Primitive tree;
        // Building textures use 0x101 to 0x108 in the same scene, so 0x200 cannot collide with
        // them.
        tree.textureId = textureBase | 0x200;
        tree.texture = PatternTexture(Rgb565(70, 150, 60), Rgb565(30, 90, 30), kCrown);
        const float a[3] = {-4, 0, 0}, b[3] = {4, 0, 0}, c[3] = {4, 0, 12}, d[3] = {-4, 0, 12};
        const float e[3] = {0, -4, 0}, f[3] = {0, 4, 0}, g[3] = {0, 4, 12}, k[3] = {0, -4, 12};
        const float south[3] = {0, -1, 0}, west[3] = {-1, 0, 0};
        // Two repeats over 8 m and three over 12 m keep the pattern square, at 4 m a repeat.
        tree.Quad(a, b, c, d, south, 2, 3);
        tree.Quad(e, f, g, k, west, 2, 3);
        return ModelBytes(CSceneModel::kBillboard, {tree});
    }
    // A box building: walls of windows (a window every 3 m across and up)
    // and a flat grey roof. Index 1 to 8: 6 to 8 m from its axis to a wall,
    // 12 to 75 m high, its walls in one of four colours.
    const uint32_t k = index - 1;
    // Page repeats these formulas for the bounding sphere, so change both together.
    const float half = 6.0f + float(k % 3), height = 12.0f + 9.0f * float(k);
    static const int kWalls[4][3] = {
        {225, 210, 180}, {200, 190, 200}, {235, 225, 215}, {210, 180, 150}};
    const int *wall = kWalls[k % 4];
    static const uint8_t kWindows[4] = {0x00, 0x14, 0x14, 0x00};
    Primitive walls;
    walls.textureId = textureBase | (0x100 + index);
    walls.texture =
        PatternTexture(Rgb565(wall[0], wall[1], wall[2]), Rgb565(50, 70, 100), kWindows);
    // The corners run counterclockwise from the south-west as seen from above, and outward[w]
    // belongs to the wall from corner w to the next.
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    const float outward[4][3] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    // One texture repeat holds 4 windows of 3 m.
    const float across = 2 * half / 12.0f, up = height / 12.0f;
    // The remainder closes the ring, from the last corner back to the first. The smallest
    // building, 12 m wide and high, gets exactly one repeat, so 4 x 4 windows on a wall; a 14 m
    // wall ends partway through a window.
    for (int w = 0; w < 4; ++w) {
        const float *p = corners[w], *q = corners[(w + 1) % 4];
        const float a[3] = {p[0], p[1], 0}, b[3] = {q[0], q[1], 0}, c[3] = {q[0], q[1], height},
                    d[3] = {p[0], p[1], height};
        walls.Quad(a, b, c, d, outward[w], across, up);
    }
    // The roof is a primitive of its own because colour and texture apply to a whole primitive.
    Primitive roof;
    roof.rgba[0] = roof.rgba[1] = roof.rgba[2] = 150;
    const float a[3] = {-half, -half, height}, b[3] = {half, -half, height},
                c[3] = {half, half, height}, d[3] = {-half, half, height}, top[3] = {0, 0, 1};
    roof.Quad(a, b, c, d, top, 1, 1);
    roof.coordinates.clear();
    return ModelBytes(CSceneModel::kBuilding, {walls, roof});
}

// Registers the layer and then writes its blobs, returning false with a message in `error` if
// either step fails.
bool CityGenerator::WriteTo(KelvoranWriter &writer, const std::wstring &name,
                            const std::wstring &password, const std::string &wkt,
                            std::string &error) const {
    SCENEINFO scene;
    const wchar_t *guid = L"5ce0e000-0000-4000-8000-00000000c17e";
    std::wcsncpy(scene.guid, guid, 36);
    scene.centerX = m_originX + Extent() / 2;
    scene.centerY = m_originY + Extent() / 2;
    scene.wkt.assign(wkt.begin(), wkt.end());
    uint32_t id = 0;
    const long code = writer.AddSceneLayer(name, password, scene, id);
    if (code != 0) {
        error = "the scene layer was not registered (" + std::to_string(code) + ")";
        return false;
    }
    // Model ids and page keys carry the scene id the store gave out.
    CityGenerator city(*this);
    // Only the copy gets the new id, so this generator goes on answering for the scene id it was
    // built with.
    city.m_sceneId = id;
    return city.WriteBlobs(writer, error);
}

// Puts all pages and models into one batch, so a failure part of the way is rolled back instead of
// leaving a partial city. The loops stop at the first failed write.
bool CityGenerator::WriteBlobs(KelvoranWriter &writer, std::string &error) const {
    if (!writer.BeginBatch()) {
        error = "the store refused a batch";
        return false;
    }
    bool written = true;
    // Starts at 1 and includes NodeCount because NodeId gives the root the id 1.
    for (uint32_t node = 1; node <= NodeCount() && written; ++node) {
        const std::vector<uint8_t> page = Page(node);
        const std::vector<uint8_t> blob =
            BlobEnvelope::Make(BlobEnvelope::kSpatialIndex, page.data(), page.size(), true);
        written = writer.PutBlob(kelvoran::BlobTable::SpatialIndex, SceneIndexKey(m_sceneId, node),
                                 blob.data(), blob.size());
    }
    for (uint32_t index = 1; index <= ModelCount() && written; ++index) {
        const uint64_t model = (uint64_t(m_sceneId) << 32) | index;
        const std::vector<uint8_t> bytes = Model(model);
        const std::vector<uint8_t> blob =
            BlobEnvelope::Make(BlobEnvelope::kModel, bytes.data(), bytes.size(), true);
        // The key is the same value that the leaf records carry, which is how a reader gets from
        // an object to its model.
        written = writer.PutBlob(kelvoran::BlobTable::Model, model, blob.data(), blob.size());
    }
    // The commit is tried only when every write succeeded, and a failed commit is rolled back as
    // well.
    if (!written || !writer.CommitBatch()) {
        writer.RollbackBatch();
        error = "a page or model could not be written";
        return false;
    }
    return true;
}
