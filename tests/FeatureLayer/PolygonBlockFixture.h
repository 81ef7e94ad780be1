#pragma once

#include "BlockPublishing.h"
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FeatureLayer/CFeatureBlockPolygon2D.h"
#include "FeatureLayer/CFeatureBlockPolygon3D.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/MathConstants.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "support/PolygonFeatureRecords.h"

namespace polytest {

constexpr double kDegree = kmt::math::kPi / 180.0;
// Metres of one degree of latitude on the engine's sphere.
constexpr double kMetresPerDegree = CCoordSystem::kEarthRadius * kDegree;

using testpoly::Ring;
using testpoly::TestFeature;

// The closed square of side `side` degrees with its south-west corner at
// (longitude, latitude), counter-clockwise.
inline Ring Square(double longitude, double latitude, double side) {
    return {{longitude, latitude},
            {longitude + side, latitude},
            {longitude + side, latitude + side},
            {longitude, latitude + side},
            {longitude, latitude}};
}

inline StyleValuePtr Constant(const wchar_t *text) {
    return StyleValuePtr(new CStyleValue(platform::_variant_t(text)));
}

// A value that is each feature's VALUE text.
inline StyleValuePtr FromField() {
    auto *value = new CStyleValue(std::wstring(L"VALUE"));
    value->m_pfnEvaluate = [](StyleAttributeMap &attributes, CStyleValue &self) {
        self.m_vtResult = attributes[L"VALUE"];
    };
    return StyleValuePtr(value);
}

inline kmt::Vector3D World(double longitude, double latitude, double altitude) {
    kmt::Vector3D p(altitude, latitude * kDegree, longitude * kDegree);
    GeodeticToWorld(p);
    return p;
}

// A geographic layer with a polygon style and blocks made from records.
class PolygonLayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_info.sourceKind = 0;
        m_info.geographic = 1;
        m_layer.SetFeatureInfo(&m_info);
        m_layer.SetFields({{L"VALUE", FieldText}});
        // Far enough that every default window holds the features.
        PublishEyePosition(World(10.0, 45.0, 100000.0));
    }

    CFeatureStylePolygon2D &UseFlatStyle(AltitudeMode mode = AltitudeAbsolute) {
        auto style = std::make_unique<CFeatureStylePolygon2D>();
        style->m_eAltitudeMode = mode;
        CFeatureStylePolygon2D &result = *style;
        m_layer.SetLayerStyle(std::move(style));
        return result;
    }
    CFeatureStylePolygon3D &UseExtrudedStyle(AltitudeMode mode = AltitudeAbsolute) {
        auto style = std::make_unique<CFeatureStylePolygon3D>();
        style->m_eAltitudeMode = mode;
        CFeatureStylePolygon3D &result = *style;
        m_layer.SetLayerStyle(std::move(style));
        return result;
    }

    // The block of the style's kind, owned by the caller; null when none.
    template <class Block = CFeatureBlockPolygon2D>
    std::unique_ptr<Block> Build(const std::vector<TestFeature> &features, int64_t id = 1) {
        const std::vector<uint8_t> record = testpoly::MakeFeatureRecord(features);
        CFeatureBlock *block =
            CFeatureBlock::Create(nullptr, id, &m_layer, record.data(), int32_t(record.size()));
        auto *typed = dynamic_cast<Block *>(block);
        if (block && !typed)
            delete block;
        return std::unique_ptr<Block>(typed);
    }
    // The same block handed to the layer (which owns it), for picks and focus.
    template <class Block = CFeatureBlockPolygon2D>
    Block *Load(const std::vector<TestFeature> &features, int64_t id = 1) {
        std::unique_ptr<Block> block = Build<Block>(features, id);
        if (!block || !test::PublishBlock(m_layer, *block))
            return nullptr;
        return block.release();
    }

    FEATUREINFO m_info;
    CFeatureLayer m_layer;
};

} // namespace polytest
