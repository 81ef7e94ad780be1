#include "scenelayer/SceneModelLoader.h"

#include <exception>
#include <memory>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/LogFile.h"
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

SceneModelLoader::SceneModelLoader() {
    m_model.reserve(kInitialBufferBytes);
}

void SceneModelLoader::Step(ILoaderScene &scene) {
    if (!PassMemoryGuard())
        return;
    std::unique_ptr<RequestData> request = TakeRequest(ModelRequestQueue, scene);
    if (!request)
        return;
    const auto *modelRequest = dynamic_cast<const ModelRequestData *>(request.get());
    CSceneEntity *entity = modelRequest ? modelRequest->GetEntity() : nullptr;
    if (!entity)
        return;
    CSceneLayer *layer = entity->GetLayer();
    const uint64_t id = entity->GetModelID();
    if (id == 0 || (layer && layer->IsModelLoaded(id)))
        return;
    FILEHANDLE handle;
    const bool fetched =
        FetchSceneBlob(scene.GetKelvoran(), handle,
                       [&](Kelvoran &engine, FILEHANDLE &h) { return engine.getModel(h, id); });
    if (!scene.IsLoading())
        return;
    ++m_count;
    if (!fetched || !layer) {
        g_reportLog.Error(L"RequestModel: %I64x", static_cast<unsigned long long>(id));
        entity->SetModelID(0);
        return;
    }
    try {
        if (!UnpackSceneBlob(handle.data(), handle.length(), m_model)) {
            // A damaged blob stays damaged: fetching it every frame again
            // would only repeat the failure.
            g_reportLog.Error(L"RequestModel: %I64x", static_cast<unsigned long long>(id));
            entity->SetModelID(0);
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
        if (!model->Read(stream, version)) {
            entity->SetModelID(0);
            g_reportLog.Error(L"ReadModel : %I64x", static_cast<unsigned long long>(id));
            return;
        }
        if (entity->GetTransformFlag() == 1)
            model->MakeIdentityTransform(*entity);
        model->Active(scene.GetFrameContext().frameNumber.load());
        if (layer->AddModel(id, model.get()))
            model.release();
    } catch (const std::exception &) {
        uint64_t totalFree = 0, reserved = 0, image = 0, mapped = 0, privateBytes = 0;
        const uint64_t largest =
            GetVirtualMemoryStatus(totalFree, reserved, image, mapped, privateBytes);
        g_reportLog.Info(L"RequestModel Exception: %I64x\tFree : %d\tCommitPrivate : %d",
                         static_cast<unsigned long long>(id), int(largest >> 20),
                         int(privateBytes >> 20));
        g_loaderMemoryException.store(true);
    }
}

void SceneModelLoader::OnExit() {
    std::vector<uint8_t>().swap(m_model);
    LogFile perf(kLogModuleWord, L"Perf", 0, LogFormatPlain, 0);
    perf.Info(L"LoadModels: %d", int(m_count));
    g_reportLog.Info(L"RequestModelsThread exit.");
}
