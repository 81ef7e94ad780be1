#include "scenelayer/SceneNodeLoader.h"

#include <memory>

#include "core/LogFile.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/Kelvoran.h"
#include "render/LoaderScene.h"
#include "render/LoaderState.h"
#include "render/RequestQueues.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/SceneBlobs.h"
#include "scenelayer/SceneRequestData.h"

SceneNodeLoader::SceneNodeLoader() {
    m_page.reserve(kInitialBufferBytes);
}

void SceneNodeLoader::OnStart() {
    g_reportLog.Info(L"RequestSceneNodeIdxThreadCallback started.");
}

void SceneNodeLoader::Step(ILoaderScene &scene) {
    std::unique_ptr<RequestData> request = TakeRequest(SceneNodeRequestQueue, scene);
    if (!request)
        return;
    if (!scene.IsLoading())
        return;
    const auto *nodeRequest = dynamic_cast<const SceneNodeRequestData *>(request.get());
    CSceneNode *node = nodeRequest ? nodeRequest->GetNode() : nullptr;
    if (!node || node->GetState() != CSceneNode::kNotLoaded)
        return;
    node->SetState(CSceneNode::kLoading);
    const uint32_t sceneId = node->GetLayer() ? node->GetLayer()->GetSceneID() : 0;
    const uint64_t key = SceneIndexKey(sceneId, node->GetID());
    FILEHANDLE handle;
    const bool fetched =
        FetchSceneBlob(scene.GetKelvoran(), handle, [&](Kelvoran &engine, FILEHANDLE &h) {
            return engine.getSpatialIndex(h, key);
        });
    // Stopped while fetching: the node may be requested again after the
    // loaders resume (another window's layer may own it).
    if (!scene.IsLoading()) {
        node->SetState(CSceneNode::kNotLoaded);
        return;
    }
    if (!fetched) {
        node->SetState(CSceneNode::kFailed);
        g_reportLog.Info(L"RequestIdxError: %d", int(node->GetID()));
        return;
    }
    if (!UnpackSceneBlob(handle.data(), handle.length(), m_page)) {
        node->SetState(CSceneNode::kFailed);
        g_reportLog.Error(L"UnCompress sid: %I64x", static_cast<unsigned long long>(key));
        return;
    }
    if (!scene.IsLoading()) {
        node->SetState(CSceneNode::kNotLoaded);
        return;
    }
    const IndexPageResult result = ReadSceneIndexPage(m_page.data(), m_page.size(), *node,
                                                      [&] { StampLoaderActivity(scene); });
    if (result != IndexPageResult::Read) {
        // The rest of a page that names a node it has not made cannot be
        // placed; reading on would take record bytes for node ids.
        node->SetState(CSceneNode::kFailed);
        g_reportLog.Error(result == IndexPageResult::UnknownNode
                              ? L"ReadIdx: unknown node in sid: %I64x"
                              : L"ReadIdx: damaged page sid: %I64x",
                          static_cast<unsigned long long>(key));
        return;
    }
    node->SetCleanup(true);
}

void SceneNodeLoader::OnExit() {
    std::vector<uint8_t>().swap(m_page);
    g_reportLog.Info(L"RequestSceneNodeIdxThread exit.");
}
