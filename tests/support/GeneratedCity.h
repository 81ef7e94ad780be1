#pragma once

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "CityGenerator.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/ForwardingKelvoran.h"

namespace test {

// A data engine serving one generated city scene (CityGenerator's plain
// city) and counting what it served: every index page and model is built
// from its key when it is fetched, so the city may be far larger than
// memory.
class GeneratedCity : public ForwardingKelvoran {
public:
    static constexpr uint32_t kSceneId = 4242;
    static constexpr double kSpacing = CityGenerator::kSpacing;
    static constexpr int kLeafSide = CityGenerator::kLeafSide;
    // South-west corner of the city in UTM 50N.
    static constexpr double kOriginX = 400000.0;
    static constexpr double kOriginY = 4380000.0;

    GeneratedCity(int side, std::string wkt, bool compress = false)
        : ForwardingKelvoran(nullptr), m_city(kSceneId, side, kOriginX, kOriginY),
          m_wkt(std::move(wkt)), m_compress(compress) {}

    // Building i of the city (row by row) uses model 1 + i % count, of
    // `triangles` triangles.
    void DistinctModels(uint32_t count, int triangles) {
        m_city.DistinctModels(count, triangles);
        m_modelServes = std::vector<std::atomic<uint8_t>>(count);
    }
    uint64_t ModelsServed() const { return m_modelsServed.load(); }
    // Models fetched more than once: paged out and asked for again.
    uint64_t ModelsServedAgain() const { return m_modelsServedAgain.load(); }

    int Depth() const { return m_city.Depth(); }
    double Extent() const { return m_city.Extent(); }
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
        const std::vector<uint8_t> page = m_city.Page(uint32_t(key));
        if (page.empty())
            return false;
        ++m_pages;
        if (m_city.IsLeaf(uint32_t(key)))
            ++m_leafPages;
        handle.Assign(
            BlobEnvelope::Make(BlobEnvelope::kSpatialIndex, page.data(), page.size(), m_compress));
        return true;
    }

    // Serves models only after DistinctModels: the city of pages alone
    // measures the index.
    bool getModel(FILEHANDLE &handle, uint64_t id) override {
        const uint64_t index = id & 0xFFFFFFFFu;
        const std::vector<uint8_t> bytes =
            m_modelServes.empty() ? std::vector<uint8_t>() : m_city.Model(id);
        if (bytes.empty())
            return false;
        if (m_modelServes[index - 1].fetch_add(1) == 1)
            ++m_modelsServedAgain;
        ++m_modelsServed;
        handle.Assign(BlobEnvelope::Make(BlobEnvelope::kModel, bytes.data(), bytes.size(), false));
        return true;
    }

private:
    CityGenerator m_city;
    std::string m_wkt;
    bool m_compress;
    SCENEINFO m_info;
    std::atomic<uint64_t> m_pages{0};
    std::atomic<uint64_t> m_leafPages{0};
    std::vector<std::atomic<uint8_t>> m_modelServes;
    std::atomic<uint64_t> m_modelsServed{0};
    std::atomic<uint64_t> m_modelsServedAgain{0};
};

} // namespace test
