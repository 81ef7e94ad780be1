#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "platform/sync/CriticalSection.h"

class GDALDataset;
class OGRLayer;

// What a feature layer over a local OGR source keeps of it: its own OGR
// layer object, the grid's cell size and shape, and which features are
// already written into a block record (a feature spanning cells is written
// once). Every member takes the record's re-entrant lock; a block scan holds
// it throughout, so releasing the layer or changing its style waits for a
// running scan.
class LocalLayerSource {
public:
    LocalLayerSource() = default;
    // Gives the OGR layer back.
    ~LocalLayerSource();
    LocalLayerSource(const LocalLayerSource &) = delete;
    LocalLayerSource &operator=(const LocalLayerSource &) = delete;

    void ClearLoaded();
    // Forgets the written features and gives the OGR layer back.
    void Release();
    bool IsLoaded(int64_t featureId) const;
    // Block ids are kept as their low 32 bits.
    void NoteLoaded(int64_t blockId, int64_t featureId);
    void ForgetBlock(int64_t blockId);
    // (column, row) of a block id: ids run column-major.
    std::pair<int64_t, int64_t> BlockCell(int64_t blockId) const;

    platform::CriticalSection &GetLock() const { return m_lock; }

    // Written by the set-up on the host thread, read by scans under the lock.
    int32_t sourceKind = 0;
    uint8_t autoGrid = 1;
    double cellSize = 0.02;
    int32_t columns = 1;
    int32_t rows = 1;
    GDALDataset *dataSource = nullptr;
    // Owned: given back with FeatureSource::ReturnOGRDupLayer.
    OGRLayer *ogrLayer = nullptr;

private:
    mutable platform::CriticalSection m_lock;
    std::map<int32_t, int32_t> m_loadedFeatures;
};
