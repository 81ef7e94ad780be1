#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/ForwardingKelvoran.h"
#include "support/ModelBlobs.h"

namespace test {

// A data engine serving one generated city scene: side x side buildings
// 20 m apart, in a quadtree whose leaves hold 16 x 16 buildings (256
// entities) and whose inner nodes hold none. Every index page is built from
// its key when it is fetched: nothing lies on disk, so the city may be far
// larger than memory. The buildings share 5 models, or with DistinctModels
// each of n models (each built from its id when fetched) serves every n-th
// building.
class GeneratedCity : public ForwardingKelvoran {
public:
    static constexpr uint32_t kSceneId = 4242;
    static constexpr double kSpacing = 20.0;
    static constexpr int kLeafSide = 16;
    // South-west corner of the city in UTM 50N.
    static constexpr double kOriginX = 400000.0;
    static constexpr double kOriginY = 4380000.0;

    GeneratedCity(int side, std::string wkt, bool compress = false)
        : ForwardingKelvoran(nullptr), m_side(side), m_wkt(std::move(wkt)), m_compress(compress) {
        while ((kLeafSide << m_depth) < side)
            ++m_depth;
    }

    // Building i of the city (row by row) uses model 1 + i % count, of
    // `triangles` triangles.
    void DistinctModels(uint32_t count, int triangles) {
        m_models = count;
        m_triangles = triangles;
        m_modelServes = std::vector<std::atomic<uint8_t>>(count);
    }
    uint64_t ModelsServed() const { return m_modelsServed.load(); }
    // Models fetched more than once: paged out and asked for again.
    uint64_t ModelsServedAgain() const { return m_modelsServedAgain.load(); }

    int Depth() const { return m_depth; }
    double Extent() const { return m_side * kSpacing; }
    uint64_t LeafPagesServed() const { return m_leafPages.load(); }
    uint64_t PagesServed() const { return m_pages.load(); }

    SCENEINFO *registerSceneLayer(const std::wstring &, const std::wstring &,
                                  long &result) override {
        m_info.sceneId = kSceneId;
        const wchar_t *guid = L"5ce0e000-0000-4000-8000-000000000039";
        std::wcsncpy(m_info.guid, guid, 36);
        m_info.centerX = kOriginX + Extent() / 2;
        m_info.centerY = kOriginY + Extent() / 2;
        m_info.wkt.assign(m_wkt.begin(), m_wkt.end());
        result = 0;
        return &m_info;
    }
    bool unregisterSceneLayer(uint32_t) override { return true; }

    bool getSpatialIndex(FILEHANDLE &handle, uint64_t key) override {
        std::vector<uint8_t> page = Page(uint32_t(key));
        if (page.empty())
            return false;
        handle.Assign(BlobEnvelope::Make(BlobEnvelope::kSpatialIndex, page.data(), page.size(),
                                         m_compress));
        return true;
    }

    bool getModel(FILEHANDLE &handle, uint64_t id) override {
        const uint64_t index = id & 0xFFFFFFFFu;
        if ((id >> 32) != kSceneId || index == 0 || index > m_modelServes.size())
            return false;
        if (m_modelServes[index - 1].fetch_add(1) == 1)
            ++m_modelsServedAgain;
        ++m_modelsServed;
        // A tower of random triangles within 8 m of its axis, 30 m high.
        ModelBlob model;
        model.primitives.resize(1);
        std::vector<float> &positions = model.primitives[0].positions;
        positions.resize(size_t(m_triangles) * 9);
        uint32_t state = uint32_t(index) * 2654435761u;
        for (size_t i = 0; i < positions.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            const float unit = float(state >> 8) / float(1u << 24);
            positions[i] = i % 3 == 2 ? unit * 30.0f : unit * 16.0f - 8.0f;
        }
        const std::vector<uint8_t> bytes = model.Bytes();
        handle.Assign(BlobEnvelope::Make(BlobEnvelope::kModel, bytes.data(), bytes.size(), false));
        return true;
    }

    // Node ids: 1 for the root, then level by level, row by row.
    static uint32_t NodeId(int level, uint32_t x, uint32_t y) {
        return 1 + uint32_t(((uint64_t(1) << (2 * level)) - 1) / 3) + (y << level) + x;
    }
    bool Decode(uint32_t id, int &level, uint32_t &x, uint32_t &y) const {
        for (level = 0; level <= m_depth; ++level) {
            const uint32_t base = NodeId(level, 0, 0);
            const uint32_t count = 1u << (2 * level);
            if (id >= base && id - base < count) {
                x = (id - base) & ((1u << level) - 1);
                y = (id - base) >> level;
                return true;
            }
        }
        return false;
    }
    // The page of a node: its record alone (entities for a leaf, children
    // for an inner node).
    std::vector<uint8_t> Page(uint32_t id) {
        int level = 0;
        uint32_t x = 0, y = 0;
        if (!Decode(id, level, x, y))
            return {};
        ++m_pages;
        std::vector<uint8_t> out;
        Put(out, uint8_t(1));
        out.resize(out.size() + 16, 0);
        Put(out, int32_t(1));
        Put(out, id);
        if (level == m_depth) {
            ++m_leafPages;
            Put(out, int32_t(kLeafSide * kLeafSide));
            for (int j = 0; j < kLeafSide; ++j)
                for (int i = 0; i < kLeafSide; ++i)
                    PutEntity(out, id, j * kLeafSide + i,
                              ModelOf(j * kLeafSide + i, x * kLeafSide + uint32_t(i),
                                      y * kLeafSide + uint32_t(j)),
                              kOriginX + (x * kLeafSide + i) * kSpacing,
                              kOriginY + (y * kLeafSide + j) * kSpacing);
            Put(out, int32_t(0));
        } else {
            Put(out, int32_t(0));
            Put(out, int32_t(4));
            const double size = Extent() / double(1u << (level + 1));
            for (uint32_t q = 0; q < 4; ++q) {
                const uint32_t cx = x * 2 + (q & 1), cy = y * 2 + (q >> 1);
                Put(out, kOriginX + (cx + 0.5) * size);
                Put(out, kOriginY + (cy + 0.5) * size);
                Put(out, 0.0);
                Put(out, size * std::sqrt(0.5) + 20.0);
                Put(out, NodeId(level + 1, cx, cy));
            }
        }
        return out;
    }

private:
    template <class T> static void Put(std::vector<uint8_t> &out, const T &value) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
        out.insert(out.end(), bytes, bytes + sizeof(T));
    }
    // The model of the leaf's building `index` at (column, row) of the city.
    uint64_t ModelOf(int index, uint32_t column, uint32_t row) const {
        if (m_modelServes.empty())
            return (uint64_t(kSceneId) << 32) | uint64_t(1 + index % 5);
        const uint64_t building = uint64_t(row) * uint64_t(m_side) + column;
        return (uint64_t(kSceneId) << 32) | (1 + building % m_models);
    }
    static void PutEntity(std::vector<uint8_t> &out, uint32_t leaf, int index, uint64_t model,
                          double x, double y) {
        uint8_t guid[16] = {};
        std::memcpy(guid, &leaf, 4);
        std::memcpy(guid + 4, &index, 4);
        guid[15] = 0x39;
        out.insert(out.end(), guid, guid + 16);
        Put(out, uint64_t(index % 7));                          // group
        Put(out, model);
        Put(out, x);
        Put(out, y);
        Put(out, 10.0);
        Put(out, 10.0);
        for (double v : {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0})
            Put(out, v);
        Put(out, x);
        Put(out, y);
        Put(out, 0.0);
        Put(out, uint8_t(1));
        Put(out, int32_t(2));
    }

    int m_side;
    int m_depth = 0;
    std::string m_wkt;
    bool m_compress;
    SCENEINFO m_info;
    std::atomic<uint64_t> m_pages{0};
    std::atomic<uint64_t> m_leafPages{0};
    uint32_t m_models = 0;
    int m_triangles = 0;
    std::vector<std::atomic<uint8_t>> m_modelServes;
    std::atomic<uint64_t> m_modelsServed{0};
    std::atomic<uint64_t> m_modelsServedAgain{0};
};

} // namespace test
