#include "terrain/TerrainKinds.h"

#include "scene/CMemoryStream.h"
#include "scene/LayerRecordCodec.h"
#include "scene/MyGUID.h"
#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"
#include "terrain/CImageryLayer.h"
#include "terrain/CTerrainManager.h"

namespace {

// The imagery layer's record inside a project file. A layer read back joins
// the terrain of the window that reads the project, and its list when it is
// connected and shown.
class ImageryLayerRecordCodec : public ILayerRecordCodec {
public:
    void Save(CInfoTreeItem &layer, CMemoryStream &stream) override {
        static_cast<CImageryLayer &>(layer).Save(stream);
    }

    CInfoTreeItem *Load(const std::string &storedId, CMemoryStream &stream, long &error) override {
        int bytesRead = 0;
        CImageryLayer *layer = CImageryLayer::Load(stream, bytesRead);
        if (!layer) {
            error = SceneResult::kFail;
            return nullptr;
        }
        // The saved id keeps the layer's identity (and its tile cache key)
        // across a save and a load.
        MyGUID guid;
        if (MyGUID::Parse(storedId, guid))
            layer->SetGUID(guid);
        ISceneWindow *window = SceneWindows::Current();
        if (CTerrainManager *terrain = window ? window->GetTerrainManager() : nullptr) {
            if (layer->IsConnected() && layer->GetVisibleMask() != 0)
                terrain->AddImageryLayer(layer);
            else
                layer->SetTerrainManager(terrain);
        }
        return layer;
    }
};

} // namespace

void RegisterTerrainKinds() {
    static ImageryLayerRecordCodec imagery;
    LayerRecordCodecs::Register(CImageryLayer::kType, &imagery);
}
