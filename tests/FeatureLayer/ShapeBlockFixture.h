#pragma once

#include "BlockPublishing.h"
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FeatureLayer/CFeatureBlockRenderablePrimitive.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/FeatureBlockKinds.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "scene/CMemoryStream.h"

namespace test {

// A shape block with its arrays and sets in reach of the tests.
class ShapeBlockProbe : public CFeatureBlockRenderablePrimitive {
public:
    using CFeatureBlockRenderablePrimitive::CFeatureBlockRenderablePrimitive;
    using CFeatureBlockRenderablePrimitive::m_focusSet;
    using CFeatureBlockRenderablePrimitive::m_indexBuffer;
    using CFeatureBlockRenderablePrimitive::m_vertexBuffer;
};

inline CFeatureBlock *MakeShapeBlockProbe(CFeatureLayer *layer, int64_t blockId, int32_t type) {
    return new ShapeBlockProbe(layer, blockId, uint8_t(type));
}

inline StyleValuePtr Constant(const wchar_t *text) {
    return StyleValuePtr(new CStyleValue(platform::_variant_t(text)));
}

// One point feature: id, longitude and latitude in degrees, altitude.
struct PointFeature {
    uint32_t id;
    double longitude;
    double latitude;
    double altitude = 0.0;
};

// A geographic layer whose shape blocks are built from point records by
// CFeatureBlock::Create, as the loader builds them.
class ShapeBlockFixture : public testing::Test {
protected:
    void SetUp() override {
        for (int32_t type = CFeatureStyle::RegularPolygon; type <= CFeatureStyle::Sphere; ++type)
            FeatureBlockKinds::Register(type, &MakeShapeBlockProbe);
        m_info.sourceKind = 0;
        m_info.geographic = 1;
        m_layer.SetFeatureInfo(&m_info);
        m_layer.SetFields({{L"NAME", FieldText}});
    }
    void TearDown() override { CFeatureBlockRenderablePrimitive::RegisterKinds(); }

    // Installs a style of the given kind; the layer takes its mode.
    template <class Style> Style &UseStyle(AltitudeMode mode = AltitudeAbsolute) {
        auto style = std::make_unique<Style>();
        style->m_eAltitudeMode = mode;
        Style &kept = *style;
        m_layer.SetLayerStyle(std::move(style));
        return kept;
    }

    static std::vector<uint8_t> Record(const std::vector<PointFeature> &features) {
        CMemoryStream stream;
        FeatureBlockRecordWriter writer(stream);
        for (const PointFeature &feature : features) {
            writer.BeginFeature(feature.id);
            writer.WriteText("f" + std::to_string(feature.id));
            writer.WriteGeometry({}, {{feature.longitude, feature.latitude, feature.altitude}});
        }
        writer.Finish();
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
    }

    std::unique_ptr<ShapeBlockProbe> Build(const std::vector<PointFeature> &features,
                                           int64_t blockId = 1, ISceneWindow *scene = nullptr) {
        const std::vector<uint8_t> record = Record(features);
        CFeatureBlock *block = CFeatureBlock::Create(scene, blockId, &m_layer, record.data(),
                                                     int32_t(record.size()));
        return std::unique_ptr<ShapeBlockProbe>(dynamic_cast<ShapeBlockProbe *>(block));
    }

    // The block handed to the layer (which then owns it), so that its
    // features have proxies.
    ShapeBlockProbe *BuildInLayer(const std::vector<PointFeature> &features, int64_t blockId = 1) {
        std::unique_ptr<ShapeBlockProbe> block = Build(features, blockId);
        if (!block || !test::PublishBlock(m_layer, *block))
            return nullptr;
        return block.release();
    }

    FEATUREINFO m_info;
    CFeatureLayer m_layer;
};

} // namespace test
