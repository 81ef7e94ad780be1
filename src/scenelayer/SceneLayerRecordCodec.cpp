#include "scenelayer/SceneLayerKinds.h"

#include "scene/CMemoryStream.h"
#include "scene/LayerRecordCodec.h"
#include "scene/MyGUID.h"
#include "scenelayer/CSceneLayer.h"

namespace {

// The scene layer's block inside a project file. A layer whose scene cannot
// be registered is still read back, unconnected, with its saved settings.
class SceneLayerRecordCodec : public ILayerRecordCodec {
public:
    void Save(CInfoTreeItem &layer, CMemoryStream &stream) override {
        static_cast<CSceneLayer &>(layer).Save(stream);
    }

    CInfoTreeItem *Load(const std::string &storedId, CMemoryStream &stream, long &error) override {
        MyGUID guid;
        MyGUID::Parse(storedId, guid);
        long result = 0;
        CSceneLayer *layer = CSceneLayer::Load(guid, stream, result);
        // The layer keeps the saved id whether or not its scene registered.
        if (layer && !guid.IsZero())
            layer->SetGUID(guid);
        error = 0;
        return layer;
    }
};

} // namespace

void RegisterSceneLayerKinds() {
    static SceneLayerRecordCodec codec;
    LayerRecordCodecs::Register(CSceneLayer::kType, &codec);
}
