/*
 * Connects feature layers to the scene's registries: a codec that saves and loads their
 * project-file record, and a factory function for each block kind. RegisterFeatureLayerKinds has
 * to run before a project with feature layers is read or a block is built through the registry.
 */
#include "FeatureLayer/FeatureLayerKinds.h"

#include "FeatureLayer/CFeatureBlockImageLabel.h"
#include "FeatureLayer/CFeatureBlockLine.h"
#include "FeatureLayer/CFeatureBlockPolygon2D.h"
#include "FeatureLayer/CFeatureBlockPolygon3D.h"
#include "FeatureLayer/CFeatureBlockRenderablePrimitive.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/FeatureBlockKinds.h"
#include "scene/CMemoryStream.h"
#include "scene/LayerRecordCodec.h"
#include "scene/MyGUID.h"
#include "scene/SceneWindow.h"

namespace {

// The feature layer's record inside a project file: its source, password,
// projection, style and visible mask. A layer read back belongs to the
// window that reads the project.
class FeatureLayerRecordCodec : public ILayerRecordCodec {
public:
    void Save(CInfoTreeItem &layer, CMemoryStream &stream) override {
        // The unchecked cast holds because the codec is registered under CFeatureLayer::kType
        // alone.
        static_cast<CFeatureLayer &>(layer).Save(stream);
    }

    CInfoTreeItem *Load(const std::string &storedId, CMemoryStream &stream, long &error) override {
        CFeatureLayer *layer = CFeatureLayer::Load(SceneWindows::Current(), stream, error);
        if (!layer)
            return nullptr;
        MyGUID guid;
        // An id that does not parse is no error: the layer keeps the GUID it already has.
        if (MyGUID::Parse(storedId, guid))
            layer->SetGUID(guid);
        return layer;
    }
};

} // namespace

void RegisterFeatureLayerKinds() {
    // Static, because the registry is given a pointer to the codec, which must outlive this call.
    static FeatureLayerRecordCodec codec;
    LayerRecordCodecs::Register(CFeatureLayer::kType, &codec);
    FeatureBlockKinds::Register(CFeatureStyle::ImageLabel, &CFeatureBlockImageLabel::Make);
    FeatureBlockKinds::Register(CFeatureStyle::Polyline, &CFeatureBlockLine::Make);
    FeatureBlockKinds::Register(CFeatureStyle::Polygon2D, &CFeatureBlockPolygon2D::Make);
    FeatureBlockKinds::Register(CFeatureStyle::Polygon3D, &CFeatureBlockPolygon3D::Make);
    CFeatureBlockRenderablePrimitive::RegisterKinds();
}
