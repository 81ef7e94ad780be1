/*
 * Each step takes one queued model request, fetches and unpacks the model blob, builds the model
 * and offers it to the layer that asked for it. The entity is looked up by GUID for each use,
 * because it may be freed between them. The scene's loading flag is tested after the fetch and
 * again after the unpacking, so a stop ends the step without touching the entity. A model that
 * cannot be fetched, unpacked or read costs the entity its model id.
 */
#include "scenelayer/SceneModelLoader.h"

#include <exception>
#include <memory>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/Kelvoran.h"
#include "render/LoaderScene.h"
#include "render/LoaderState.h"
#include "render/RequestQueues.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/SceneBlobs.h"
#include "scenelayer/SceneRequestData.h"

namespace {

// Runs `use` on the layer's entity of that GUID while no page release can
// free it (under the layer's item lock); nothing when it is not registered.
template <class Use> void WithEntity(CSceneLayer &layer, const MyGUID &guid, Use use) {
    ScopedLock item(layer);
    if (CSceneEntity *entity = layer.GetEntity(guid))
        use(*entity);
}

} // namespace

SceneModelLoader::SceneModelLoader() {
    m_model.reserve(kInitialBufferBytes);
}

void SceneModelLoader::Step(ILoaderScene &scene) {
    if (!PassMemoryGuard())
        return;
    // The request is owned until the step returns. The layer counts it as pending all that time,
    // which keeps the plain layer pointer below valid.
    std::unique_ptr<RequestData> request = TakeRequest(ModelRequestQueue, scene);
    if (!request)
        return;
    const auto *modelRequest = dynamic_cast<const ModelRequestData *>(request.get());
    CSceneLayer *layer = modelRequest ? modelRequest->GetLayer() : nullptr;
    if (!layer)
        return;
    const MyGUID entityId = modelRequest->GetEntityID();
    // The entity is looked up, never kept: a page release may free it while
    // the model is fetched.
    uint64_t id = 0;
    int32_t modelRefCount = 0;
    WithEntity(*layer, entityId, [&](CSceneEntity &entity) {
        id = entity.GetModelID();
        modelRefCount = entity.GetModelRefCount();
    });
    // Several entities can share one model, so an earlier request may already have loaded it. An
    // id of 0 means the entity is gone or has no model to load.
    if (id == 0 || layer->IsModelLoaded(id))
        return;
    // With the id at 0, a later request for this entity ends at the id test above and fetches
    // nothing.
    const auto dropModel = [&] {
        WithEntity(*layer, entityId, [](CSceneEntity &entity) { entity.SetModelID(0); });
    };
    FILEHANDLE handle;
    const bool fetched =
        FetchSceneBlob(layer->GetEngineOr(scene.GetKelvoran()), handle,
                       [&](Kelvoran &engine, FILEHANDLE &h) { return engine.getModel(h, id); });
    // This test comes before the fetch result is looked at, so a fetch cut short by a stop is
    // neither counted nor taken for a failure, and the entity keeps its id.
    if (!scene.IsLoading())
        return;
    ++m_count;
    if (!fetched) {
        g_reportLog.Error(L"RequestModel: %I64x", static_cast<unsigned long long>(id));
        dropModel();
        return;
    }
    try {
        if (!UnpackSceneBlob(handle.data(), handle.length(), m_model, nullptr,
                             kMaxModelUnpackedBytes)) {
            // A damaged blob stays damaged: fetching it every frame again
            // would only repeat the failure.
            g_reportLog.Error(L"RequestModel: %I64x", static_cast<unsigned long long>(id));
            dropModel();
            return;
        }
        if (!scene.IsLoading())
            return;
        CMemoryStream stream(m_model.data(), static_cast<int32_t>(m_model.size()));
        uint8_t version = 0, type = 0;
        stream.ReadValue(version);
        stream.ReadValue(type);
        std::unique_ptr<CSceneModel> model(CSceneModel::Create(type, layer, id));
        if (!model)
            return;
        // The callback holds a reference to the scene, so it is removed straight after the read,
        // before the layer can take over the model.
        model->SetStagingWait([&scene] { return scene.IsLoading(); });
        const bool read = model->Read(stream, version);
        model->SetStagingWait({});
        if (!read) {
            dropModel();
            g_reportLog.Error(L"ReadModel : %I64x", static_cast<unsigned long long>(id));
            return;
        }
        // A model of one entity is baked into that entity's frame.
        if (modelRefCount == 1)
            WithEntity(*layer, entityId,
                       [&](CSceneEntity &entity) { model->MakeIdentityTransform(entity); });
        model->Stamp(scene.GetFrameContext());
        // Ownership passes only when the layer accepts the model; otherwise the unique_ptr frees
        // it at the end of the block.
        if (layer->AddModel(id, model.get()))
            model.release();
    } catch (const std::exception &) {
        uint64_t totalFree = 0, reserved = 0, image = 0, mapped = 0, privateBytes = 0;
        const uint64_t largest =
            GetVirtualMemoryStatus(totalFree, reserved, image, mapped, privateBytes);
        // A shift by 20 divides by 1048576, so 52428800 is logged as 50. The entity keeps its
        // model id on this path, unlike after a failed read.
        g_reportLog.Info(L"RequestModel Exception: %I64x\tFree : %d\tCommitPrivate : %d",
                         static_cast<unsigned long long>(id), int(largest >> 20),
                         int(privateBytes >> 20));
        g_loaderMemoryException.store(true);
    }
}

void SceneModelLoader::OnExit() {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(m_model);
    LogFile perf(kLogModuleWord, L"Perf", 0, LogFormatPlain, 0);
    perf.Info(L"LoadModels: %d", int(m_count));
    g_reportLog.Info(L"RequestModelsThread exit.");
}
