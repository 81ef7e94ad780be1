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

namespace {

// Sets the state of the requested node when it is still the one this loader
// took (in state 1); a node freed or made anew meanwhile is left alone.
void SettleNode(CSceneLayer &layer, uint32_t nodeId, uint8_t state) {
    ScopedLock item(layer);
    if (CSceneNode *node = layer.FindNode(nodeId))
        node->ExchangeState(CSceneNode::kLoading, state);
}

} // namespace

void SceneNodeLoader::Step(ILoaderScene &scene) {
    std::unique_ptr<RequestData> request = TakeRequest(SceneNodeRequestQueue, scene);
    if (!request)
        return;
    if (!scene.IsLoading())
        return;
    const auto *nodeRequest = dynamic_cast<const SceneNodeRequestData *>(request.get());
    CSceneLayer *layer = nodeRequest ? nodeRequest->GetLayer() : nullptr;
    if (!layer)
        return;
    const uint32_t nodeId = nodeRequest->GetNodeID();
    uint32_t sceneId = 0;
    {
        // One parse of a page: only the thread that moves the node from 0
        // to 1 reads it (a host's synchronous load of the root does the same).
        ScopedLock item(*layer);
        CSceneNode *node = layer->FindNode(nodeId);
        if (!node || !node->ExchangeState(CSceneNode::kNotLoaded, CSceneNode::kLoading))
            return;
        sceneId = layer->GetSceneID();
    }
    const uint64_t key = SceneIndexKey(sceneId, nodeId);
    FILEHANDLE handle;
    const bool fetched =
        FetchSceneBlob(layer->GetEngineOr(scene.GetKelvoran()), handle, [&](Kelvoran &engine, FILEHANDLE &h) {
            return engine.getSpatialIndex(h, key);
        });
    // Stopped while fetching: the node may be requested again after the
    // loaders resume (another window's layer may own it).
    if (!scene.IsLoading()) {
        SettleNode(*layer, nodeId, CSceneNode::kNotLoaded);
        return;
    }
    if (!fetched) {
        SettleNode(*layer, nodeId, CSceneNode::kFailed);
        g_reportLog.Info(L"RequestIdxError: %d", int(nodeId));
        return;
    }
    if (!UnpackSceneBlob(handle.data(), handle.length(), m_page)) {
        SettleNode(*layer, nodeId, CSceneNode::kFailed);
        g_reportLog.Error(L"UnCompress sid: %I64x", static_cast<unsigned long long>(key));
        return;
    }
    if (!scene.IsLoading()) {
        SettleNode(*layer, nodeId, CSceneNode::kNotLoaded);
        return;
    }
    // The page is read under the item lock: no page release or reset frees
    // the nodes it fills meanwhile, and no cull pass walks them half made.
    ScopedLock item(*layer);
    CSceneNode *node = layer->FindNode(nodeId);
    if (!node || node->GetState() != CSceneNode::kLoading)
        return;
    // A stop while the page is read ends it after the current entity or
    // child; what was read stays, the node loaded.
    const IndexPageResult result =
        ReadSceneIndexPage(m_page.data(), m_page.size(), *node, [&] { StampLoaderActivity(scene); },
                           [&] { return scene.IsLoading(); });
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
