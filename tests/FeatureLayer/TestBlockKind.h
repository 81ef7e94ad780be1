#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/FeatureBlockKinds.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "core/CCoordSystem.h"
#include "scene/CMemoryStream.h"

namespace test {

// A block kind of the test's own: it holds every feature it is given, its
// centre on the first feature's first point and a radius of 5 m (so the
// grid's cell keeps its own sphere and square).
class PointBlock : public CFeatureBlock {
public:
    PointBlock(CFeatureLayer *layer, int64_t blockId) : CFeatureBlock(layer, blockId) {}
    bool OnCreate(FeatureGeometryMap &features) override {
        if (features.empty())
            return false;
        kmt::Vector3D point = features.begin()->second->points.front();
        CCoordSystem::SourceToWorld(point);
        m_center = point;
        m_radius = 5.0;
        return true;
    }
};

// Registers PointBlock under a FeatureType for the scope, the earlier maker
// restored afterwards.
class ScopedPointBlockKind {
public:
    static constexpr int32_t kType = CFeatureStyle::Sphere;
    ScopedPointBlockKind() : m_previous(FeatureBlockKinds::Find(kType)) {
        FeatureBlockKinds::Register(kType, &Make);
    }
    ~ScopedPointBlockKind() { FeatureBlockKinds::Register(kType, m_previous); }
    ScopedPointBlockKind(const ScopedPointBlockKind &) = delete;
    ScopedPointBlockKind &operator=(const ScopedPointBlockKind &) = delete;

    // A style of the kind with the given altitude mode (2: draped).
    static std::unique_ptr<CFeatureStyle> Style(int32_t altitudeMode) {
        auto style = std::make_unique<CFeatureStyle>(CFeatureStyle::FeatureType(kType));
        style->m_eAltitudeMode = AltitudeMode(altitudeMode);
        return style;
    }
    // A record of one point per id, at (longitude, latitude) degrees.
    static std::vector<uint8_t> Record(const std::vector<uint32_t> &ids, double longitude = 0.0,
                                       double latitude = 0.0) {
        CMemoryStream stream;
        FeatureBlockRecordWriter writer(stream);
        for (uint32_t id : ids) {
            writer.BeginFeature(id);
            writer.WriteGeometry({}, {{longitude, latitude, 0.0}});
        }
        writer.Finish();
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
    }

private:
    static CFeatureBlock *Make(CFeatureLayer *layer, int64_t blockId, int32_t) {
        return new PointBlock(layer, blockId);
    }
    FeatureBlockKinds::Maker m_previous;
};

} // namespace test
