#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FeatureLayer/CFeatureBlockLine.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "platform/dataengine/FEATUREINFO.h"

namespace test {

// One polyline feature of a test record: its parts (longitude, latitude in
// degrees, altitude in metres) and the values its style reads.
struct LineFeature {
    uint32_t id = 1;
    std::vector<std::vector<kmt::Vector3D>> parts;
    std::wstring color = L"ff0000ff";
    double width = 0.0;
    double minDistance = 0.0;
    double maxDistance = 1e16;
    double altitude = 0.0;
};

// A polyline layer whose style reads colour, width, window and height
// offset from each feature's fields; blocks are made from records through
// the engine's block factory.
class LineLayerFixture {
public:
    LineLayerFixture();
    CFeatureStylePolyline &Style() { return *m_style; }
    CFeatureLayer &Layer() { return m_layer; }
    // Makes a block of the features (null when none is made); the layer
    // keeps it when `keep` (so its features have proxies).
    CFeatureBlockLine *Build(const std::vector<LineFeature> &features, bool keep = true,
                             ISceneWindow *scene = nullptr, int64_t blockId = 0);
    // Clamped to the ground (draped blocks) or absolute.
    void SetDraped(bool draped);

private:
    FEATUREINFO m_info;
    CFeatureLayer m_layer;
    CFeatureStylePolyline *m_style = nullptr;
};

// Points along the parallel `latitude` from `longitude` east, `step`
// degrees apart, at `altitude` metres.
std::vector<kmt::Vector3D> EastwardLine(double longitude, double latitude, int count, double step,
                                        double altitude = 0.0);

} // namespace test
