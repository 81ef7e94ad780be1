#pragma once

#include "BlockPublishing.h"
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FeatureLayer/CFeatureBlockImageLabel.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/CImageLabel.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "core/CCoordSystem.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "support/GifFixture.h"
#include "support/ImageFixture.h"
#include "support/NadirView.h"
#include "support/TempFolder.h"

namespace test {

inline StyleValuePtr ConstantValue(const std::wstring &text) {
    return StyleValuePtr(new CStyleValue(platform::_variant_t(text)));
}

inline kmt::Vector3D WorldAt(double longitudeDegrees, double latitudeDegrees, double altitude) {
    kmt::Vector3D p(altitude, latitudeDegrees * M_PI / 180.0, longitudeDegrees * M_PI / 180.0);
    GeodeticToWorld(p);
    return p;
}

// A perspective projection of a symmetric frustum, GL column order.
inline void FrustumMatrix(double halfHeight, double zNear, double zFar, double out[16]) {
    for (int i = 0; i < 16; ++i)
        out[i] = 0.0;
    out[0] = zNear / halfHeight;
    out[5] = zNear / halfHeight;
    out[10] = -(zFar + zNear) / (zFar - zNear);
    out[11] = -1.0;
    out[14] = -2.0 * zFar * zNear / (zFar - zNear);
}

// A view of an icon test: eye, forward and screen up; right follows.
inline IconView MakeIconView(const kmt::Vector3D &eye, kmt::Vector3D forward, kmt::Vector3D up,
                             int viewportHeight = 1000, double halfHeight = 0.25) {
    IconView view;
    forward.Normalize();
    up.Normalize();
    view.eye = eye;
    view.forward = forward;
    view.up = up;
    view.right = forward ^ up;
    view.renderOrigin = eye;
    view.viewport[2] = viewportHeight;
    view.viewport[3] = viewportHeight;
    FrustumMatrix(halfHeight, 1.0, 1e6, view.projection);
    view.valid = true;
    return view;
}

// A nadir camera whose model-view matrix matches its axes (screen up north,
// right east), for drawing through the current frame.
class IconTestView : public NadirView {
public:
    void LookDownFrom(const kmt::Vector3D &eye) {
        NadirView::LookDownFrom(eye);
        kmt::Vector3D down = eye * -1.0;
        down.Normalize();
        kmt::Vector3D east = kmt::Vector3D(0, 0, 1) ^ eye;
        east.Normalize();
        kmt::Vector3D north = eye ^ east;
        north.Normalize();
        const kmt::Vector3D rows[3] = {east, north, down * -1.0};
        for (int r = 0; r < 3; ++r) {
            m_viewMatrix[r] = float(rows[r].x);
            m_viewMatrix[4 + r] = float(rows[r].y);
            m_viewMatrix[8 + r] = float(rows[r].z);
        }
        m_viewMatrix[12] = m_viewMatrix[13] = m_viewMatrix[14] = 0.0f;
        m_viewMatrix[15] = 1.0f;
    }
};

// A feature layer of an image-label style and the records of its cells.
class ImageLabelLayer {
public:
    ImageLabelLayer() {
        m_info.sourceKind = 0;
        m_info.geographic = 1;
        layer.SetFeatureInfo(&m_info);
        layer.SetFields({{L"NAME", FieldText}});
        SetStyle(std::make_unique<CFeatureStyleImageLabel>());
    }
    CFeatureStyleImageLabel &Style() {
        return static_cast<CFeatureStyleImageLabel &>(*layer.GetLayerStyle());
    }
    void SetStyle(std::unique_ptr<CFeatureStyle> style) { layer.SetLayerStyle(std::move(style)); }
    void SetPicture(const std::wstring &path) { Style().m_pURL = ConstantValue(path); }

    // Features of (id, points as longitude°, latitude°, altitude).
    using Feature = std::pair<uint32_t, std::vector<kmt::Vector3D>>;
    static std::vector<uint8_t> Record(const std::vector<Feature> &features) {
        CMemoryStream stream;
        FeatureBlockRecordWriter writer(stream);
        for (const auto &[id, points] : features) {
            writer.BeginFeature(id);
            writer.WriteText("x");
            writer.WriteGeometry({}, points);
        }
        writer.Finish();
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
    }
    // The block of the features; added to the layer (which then owns it)
    // unless `keep` is false.
    CFeatureBlockImageLabel *Build(const std::vector<Feature> &features, int64_t blockId = 1,
                                   bool addToLayer = true) {
        const std::vector<uint8_t> record = Record(features);
        CFeatureBlock *block =
            CFeatureBlock::Create(nullptr, blockId, &layer, record.data(), int32_t(record.size()));
        auto *typed = dynamic_cast<CFeatureBlockImageLabel *>(block);
        if (typed && addToLayer)
            test::PublishBlock(layer, *typed);
        return typed;
    }

    CFeatureLayer layer;

private:
    FEATUREINFO m_info;
};

// Gives an icon its picture's size at once (the picture decoded on the
// calling thread) and builds its quad.
inline void SizeIcon(CImageLabel &icon) {
    icon.texture.Update(true, false);
    icon.Init();
}

} // namespace test
