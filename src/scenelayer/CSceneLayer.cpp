#include "scenelayer/CSceneLayer.h"

#include "scene/CGroup.h"
#include "scene/CInformationTree.h"
#include "scene/EntryGuard.h"
#include "scene/NodeVisitor.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneLock.h"
#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneModel.h"

long CSceneLayer::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CSceneLayer &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}

CSceneLayer::CSceneLayer(const MyGUID &sceneGuid) : CInfoTreeItem(sceneGuid) {}

CSceneLayer::~CSceneLayer() = default;

bool CSceneLayer::IsModelLoaded(uint64_t id) const {
    ScopedLock lock(&m_modelLock);
    return m_models.count(id) != 0;
}

bool CSceneLayer::AddModel(uint64_t id, CSceneModel *model) {
    if (!model)
        return false;
    ScopedLock lock(&m_modelLock);
    if (m_models.count(id))
        return false;
    m_models[id].reset(model);
    return true;
}

bool CSceneLayer::FindPart(const std::string &key, Object *&part) {
    MyGUID guid;
    MyGUID::Parse(key, guid); // text that is no GUID reads as the zero GUID
    part = GetEntityProxy(guid);
    return true;
}

// The tree's insertion of a new scene layer, defined with the layer.
CSceneLayer *CInformationTree::InsertSceneLayer(const HWND &hWnd, long &code, CSceneLayer *layer,
                                                const std::string &groupId) {
    if (!layer)
        return nullptr;
    bool taken = false;
    CSceneLayer *inserted =
        GuardedWindowCall(hWnd, nullptr, [&](ISceneWindow &window) -> CSceneLayer * {
            taken = true;
            ScopedLock lock(&SceneLock());
            const std::string id = layer->GetID();
            CGroup *group;
            CInfoTreeItem *existing;
            if (!GetGroup(groupId, group)) {
                code = SceneResult::kNoSuchGroup;
            } else if (GetInfoTreeItem(id, existing)) {
                code = SceneResult::kDuplicateId;
            } else {
                InsertInfoTreeItem2Group(groupId, layer);
                code = SceneResult::kOk;
                return layer;
            }
            // The refused layer dies on the render thread like every tree
            // object: its registrations may be in use by a frame. The queue
            // refuses a second entry under the same id, in which case nothing
            // has seen the layer yet.
            if (!window.GetObjectRegistry().DeferRelease(id, layer))
                delete layer;
            return nullptr;
        });
    if (!taken)
        delete layer; // refused: never indexed, never seen by a render thread
    return inserted;
}
