/*
 * Ties one scene registered with the data engine to its node tree, entities, proxies, models,
 * groups and routes. Create or the static Load registers the scene, InsertSceneLayer puts the
 * layer into the tree, and Release only marks it and ends its registration; deletion waits until
 * CanCleanUp agrees. Pages register their entities here by GUID, and entities then fetch or
 * request their shared models. Locks are taken in one order: a window's route lock, the layer's
 * item lock, then the entity, model or group lock. A proxy's own lock comes before the entity
 * lock, so proxies are bound after the entity lock is let go.
 */
#include "scenelayer/CSceneLayer.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "core/ProjectedCoordinates.h"
#include "platform/dataengine/Kelvoran.h"
#include "scene/CGroup.h"
#include "scene/CInformationTree.h"
#include "scene/CMemoryStream.h"
#include "scene/EntryGuard.h"
#include "scene/NodeVisitor.h"
#include "scene/ObjectRegistry.h"
#include "scene/ResPacker.h"
#include "scene/RouteCameraWindow.h"
#include "scene/SceneFlightWindow.h"
#include "scene/SceneLock.h"
#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/CSceneRoute.h"
#include "render/RequestQueues.h"
#include "scenelayer/SceneBlobs.h"
#include "scenelayer/SceneRequestData.h"

namespace {

// The id of the index's root node.
constexpr uint32_t kRootNodeId = 1;
// How long the host's synchronous root load waits for a loader that holds
// the root's page.
constexpr auto kRootLoadWait = std::chrono::seconds(30);

Kelvoran *CurrentEngine() {
    ISceneWindow *window = SceneWindows::Current();
    return window ? window->GetKelvoran() : nullptr;
}

// WKT is ASCII; anything else cannot name a coordinate system.
std::string NarrowAscii(const std::wstring &text) {
    std::string out;
    out.reserve(text.size());
    // A zero or a character from 128 up turns into a question mark, so the length is kept and the
    // later parse rejects the text instead of reading a shortened one. The test against zero also
    // covers platforms where wchar_t is signed.
    for (wchar_t c : text)
        out.push_back(c > 0 && c < 128 ? char(c) : '?');
    return out;
}

// A stored count of characters may hold zeros: the text ends at the first.
std::wstring UpToZero(std::wstring text) {
    const size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos)
        text.resize(zero);
    return text;
}

struct Registration {
    SCENEINFO *info = nullptr;
    MyGUID guid;
};

// Registers the scene and its coordinate system. A record whose GUID or
// coordinate system cannot be taken is unregistered again.
bool Register(Kelvoran *engine, const std::wstring &layerInfo, const std::wstring &password,
              long &result, Registration &out) {
    // Without an engine, or when the engine throws, result keeps what the caller put there.
    // Callers therefore cannot read success from result alone and go by the return value.
    if (!engine)
        return false;
    SCENEINFO *info = nullptr;
    try {
        info = engine->registerSceneLayer(layerInfo, password, result);
    } catch (const std::exception &) {
        return false;
    }
    if (!info || kelvoran::IsFailure(result))
        return false;
    MyGUID guid;
    // The length is bounded by the array, so a GUID that fills the whole field without a
    // terminating zero is still read within it.
    const std::wstring guidText(info->guid, wcsnlen(info->guid, std::size(info->guid)));
    const std::string wkt = NarrowAscii(info->wkt);
    const uint32_t sceneId = info->sceneId;
    if (!MyGUID::Parse(NarrowAscii(guidText), guid) || !CreatePCS(sceneId, wkt.c_str())) {
        // The engine has already taken the scene here, and no layer will exist to unregister it
        // later, so it is done before failing.
        engine->unregisterSceneLayer(sceneId);
        return false;
    }
    out.info = info;
    out.guid = guid;
    return true;
}

} // namespace

long CSceneLayer::accept(NodeVisitor &visitor) {
    // A released layer stays out of the reclaim queue: only the deferred
    // release deletes it.
    if (!IsReleased())
        Active(g_frameNumber().load());
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CSceneLayer &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}

// Gives a layer that belongs to no tree yet, or nullptr with a failing result. When Register fails
// while result still looks like success, for instance because there is no current window, result
// becomes kFail, so the two never disagree.
CSceneLayer *CSceneLayer::Create(const std::wstring &layerInfo, const std::wstring &password,
                                 long &result) {
    Kelvoran *engine = CurrentEngine();
    Registration registration;
    if (!Register(engine, layerInfo, password, result, registration)) {
        if (!kelvoran::IsFailure(result))
            result = SceneResult::kFail;
        return nullptr;
    }
    auto *layer = new CSceneLayer(registration.guid, registration.info->sceneId,
                                  registration.info, layerInfo, password);
    layer->m_engine = engine;
    return layer;
}

// A null sceneInfo makes an unconnected layer: it keeps its info and password so that Connect can
// register it later. The root node exists in either case, so the other methods need not expect a
// missing root after construction.
CSceneLayer::CSceneLayer(const MyGUID &guid, uint32_t sceneId, SCENEINFO *sceneInfo,
                         const std::wstring &layerInfo, const std::wstring &password)
    : CInfoTreeItem(guid), m_sceneInfo(sceneInfo), m_layerInfo(layerInfo), m_password(password),
      m_sceneId(sceneId) {
    m_root = new CSceneNode(kRootNodeId, nullptr, this);
    ScopedLock status(&m_statusLock);
    m_fileStatus = kOpen;
}

CSceneLayer::CSceneLayer(const MyGUID &sceneGuid)
    : CSceneLayer(sceneGuid, 0, nullptr, std::wstring(), std::wstring()) {}

// The order follows the raw pointers between the objects. Proxies go first, while the entities
// they are bound to still exist; the nodes then take their entities with them; the models go last,
// because entities point at them.
CSceneLayer::~CSceneLayer() {
    DetachQueue();
    {
        ScopedLock entities(&m_entityLock);
        for (auto &[guid, proxy] : m_proxies)
            delete proxy;
        m_proxies.clear();
    }
    delete m_root;
    m_root = nullptr;
    for (CSceneNode *node : m_parkedNodes)
        delete node;
    m_parkedNodes.clear();
    {
        ScopedLock models(&m_modelLock);
        for (auto &[id, model] : m_models) {
            model->DetachQueue();
            delete model;
        }
        m_models.clear();
    }
    for (CSceneRoute *route : TakeRoutes())
        route->Discard();
}

// Returns 0 on success and a nonzero value otherwise. A failing engine code is passed on; if the
// engine reported 0 but its GUID could not be parsed, the caller gets 1, and without an engine the
// initial 1 comes back. Registering happens before the item lock is taken, so a slow engine does
// not hold up the layer.
long CSceneLayer::Connect() {
    Kelvoran *engine = CurrentEngine();
    long result = 1;
    Registration registration;
    if (!Register(engine, m_layerInfo, m_password, result, registration))
        return kelvoran::IsFailure(result) ? result : (result == 0 ? 1 : result);
    ScopedLock item(*this);
    m_sceneId = registration.info->sceneId;
    m_sceneInfo = registration.info;
    m_engine = engine;
    // A root left as failed would make EnsureRootLoaded refuse for good; back in this state its
    // page can be fetched under the new registration.
    m_root->SetState(CSceneNode::kNotLoaded);
    return 0;
}

bool CSceneLayer::IsConnected() const {
    ScopedLock item(*this);
    return m_sceneInfo != nullptr;
}

SCENEINFO *CSceneLayer::GetSceneInfo() const {
    ScopedLock item(*this);
    return m_sceneInfo;
}

std::wstring CSceneLayer::GetLayerInfo() const {
    ScopedLock item(*this);
    return m_layerInfo;
}

std::wstring CSceneLayer::GetPasswd() const {
    ScopedLock item(*this);
    return m_password;
}

kmt::Vector3D CSceneLayer::GetCenterEP() const {
    ScopedLock item(*this);
    if (!m_sceneInfo)
        return kmt::Vector3D();
    kmt::Vector3D center(m_sceneInfo->centerX, m_sceneInfo->centerY, 0.0);
    ProjectedToWorld(center, m_sceneId);
    return center;
}

// The direction is found by converting two points and subtracting, because an offset in projected
// coordinates has no fixed direction in world space. A zero offset leaves a zero vector, which is
// passed on without normalizing since it has no length to divide by.
bool CSceneLayer::FlyToSpot(double x, double y, double z, double dx, double dy, double dz) {
    kmt::Vector3D point(x, y, z), ahead(x + dx, y + dy, z + dz);
    ProjectedToWorld(point, m_sceneId);
    ProjectedToWorld(ahead, m_sceneId);
    kmt::Vector3D direction = ahead - point;
    if (direction.Length() > 0)
        direction.Normalize();
    if (auto *window = dynamic_cast<ISceneFlightWindow *>(SceneWindows::Current()))
        window->FlyToSpot(point, direction);
    return true;
}

// Looks for a stored route, fetches it without locks if there is none, then locks again and stores
// it. What was true before the fetch may have changed, so the release flag and the map are both
// checked again afterwards.
bool CSceneLayer::Play(uint64_t routeId) {
    const auto id = static_cast<unsigned long long>(routeId);
    const auto scene = static_cast<unsigned long long>(m_sceneId);
    try {
        g_reportLog.InfoA("Play SceneRoute : %I64x, sceneId: %I64x", id, scene);
        IRouteCameraWindow *window = dynamic_cast<IRouteCameraWindow *>(SceneWindows::Current());
        {
            // The route lock comes before the item lock here and in the second half below; two
            // threads taking them in opposite orders could wait for each other. Without a window
            // there is no route lock to take.
            std::optional<ScopedLock> navigation;
            if (window)
                navigation.emplace(&window->RouteLock());
            ScopedLock item(*this);
            auto found = m_routes.find(routeId);
            if (found != m_routes.end()) {
                g_reportLog.InfoA("Exist SceneRoute: %I64x, sceneId: %I64x", id, scene);
                return PlayStoredRoute(window, found->second);
            }
        }
        // Fetched without a lock: the data engine may take its time.
        g_reportLog.InfoA("RequestSceneRoute: %I64x, sceneId: %I64x", id, scene);
        Kelvoran *engine = GetEngineOr(CurrentEngine());
        // Owns the route until the map does, so an early return or an exception discards it. It is
        // declared before the locks below and is therefore destroyed after them: a route that is
        // not kept is discarded with neither lock held.
        std::unique_ptr<CSceneRoute, RouteDiscard> fetched(
            RequestSceneRoute(engine, routeId, m_sceneId));
        if (!fetched) {
            g_reportLog.InfoA("RequestSceneRoute Failed: %I64x, sceneId: %I64x", id, scene);
            return false;
        }
        g_reportLog.InfoA("RequestSceneRoute Success: %I64x, sceneId: %I64x", id, scene);
        fetched->SetID(routeId);
        fetched->SetSceneLayer(this);
        std::optional<ScopedLock> navigation;
        if (window)
            navigation.emplace(&window->RouteLock());
        ScopedLock item(*this);
        // A released layer keeps no routes.
        if (m_released)
            return false;
        // Another call may have fetched the same route meanwhile: the first
        // one kept plays.
        auto [stored, added] = m_routes.emplace(routeId, fetched.get());
        // When another call stored the route first, emplace leaves that one in place and ours
        // stays with fetched, which discards it. Releasing it regardless would leak the second
        // copy.
        if (added)
            fetched.release();
        return PlayStoredRoute(window, stored->second);
    } catch (const std::exception &) {
        return false;
    }
}

// The caller holds the item lock and, when there is a window, its route lock. If the window's
// current route is this one and paused, it resumes. If it is this one in another state, or a
// different route, it is stopped before this one plays.
bool CSceneLayer::PlayStoredRoute(IRouteCameraWindow *window, CSceneRoute *route) {
    if (CSceneRoute *current = window ? window->GetCurrentSceneRoute() : nullptr) {
        if (current == route && route->GetPlayStatus() == CSceneRoute::kPaused)
            return route->Play();
        // The playing route starts again from its beginning.
        current->Stop();
    }
    return route->Play();
}

// Acts on the route the current window follows, without looking in this layer's own routes. The
// route lock is held from reading the pointer until the call on it ends, so the window cannot
// switch routes in between.
bool CSceneLayer::Pause() {
    auto *window = dynamic_cast<IRouteCameraWindow *>(SceneWindows::Current());
    if (!window)
        return false;
    ScopedLock navigation(&window->RouteLock());
    CSceneRoute *route = window->GetCurrentSceneRoute();
    return route && route->Pause();
}

bool CSceneLayer::Stop() {
    auto *window = dynamic_cast<IRouteCameraWindow *>(SceneWindows::Current());
    if (!window)
        return false;
    ScopedLock navigation(&window->RouteLock());
    CSceneRoute *route = window->GetCurrentSceneRoute();
    return route && route->Stop();
}

// Empties the map under the item lock and hands over ownership, so the caller can discard the
// routes after the lock is gone. A second call gets an empty list, so no route is discarded twice.
std::vector<CSceneRoute *> CSceneLayer::TakeRoutes() {
    ScopedLock item(*this);
    std::vector<CSceneRoute *> routes;
    for (auto &[id, route] : m_routes)
        routes.push_back(route);
    m_routes.clear();
    return routes;
}

// Only a closed layer changes, to kReopened; a layer still in kOpen stays there, so the returned
// value tells a first opening from a later one.
uint8_t CSceneLayer::Open() {
    ScopedLock status(&m_statusLock);
    if (m_fileStatus == kClosed)
        m_fileStatus = kReopened;
    return m_fileStatus;
}

uint8_t CSceneLayer::Close() {
    ScopedLock status(&m_statusLock);
    m_fileStatus = kClosed;
    return m_fileStatus;
}

uint8_t CSceneLayer::GetZkFileStatus() const {
    ScopedLock status(&m_statusLock);
    return m_fileStatus;
}

uint8_t CSceneLayer::SetZkFileStatus(uint8_t value) {
    ScopedLock status(&m_statusLock);
    m_fileStatus = value;
    return m_fileStatus;
}

double CSceneLayer::GetVisibleDistance() const {
    return m_visibleDistance.load(std::memory_order_relaxed);
}

void CSceneLayer::SetVisibleDistance(double distance) {
    ScopedLock item(*this);
    m_visibleDistance = distance;
}

zkResourceManagePolicy CSceneLayer::GetResourceManagePolicy() const {
    ScopedLock item(*this);
    return m_policy;
}

void CSceneLayer::SetResourceManagePolicy(zkResourceManagePolicy policy) {
    ScopedLock item(*this);
    m_policy = policy;
}

// Creates a group with visibility 255 the first time its id is asked for, so the result is never
// null, and even a query makes the group count and be saved. Entities keep the pointer: each group
// has its own allocation, so it does not move when the map grows.
LayerGroup *CSceneLayer::GetGroup(uint64_t id) {
    ScopedLock groups(&m_groupLock);
    std::unique_ptr<LayerGroup> &group = m_groups[id];
    if (!group)
        group.reset(new LayerGroup{id, 255});
    return group.get();
}

uint8_t CSceneLayer::GetGroupVisiability(uint64_t id) {
    ScopedLock item(*this);
    return GetGroup(id)->visibility.load(std::memory_order_relaxed);
}

void CSceneLayer::SetGroupVisiability(uint64_t id, uint8_t visibility) {
    ScopedLock groups(&m_groupLock);
    // GetGroup takes the group lock again while it is held here, so this needs a lock that its own
    // thread may enter twice.
    GetGroup(id)->visibility.store(visibility, std::memory_order_relaxed);
}

size_t CSceneLayer::GetGroupCount() const {
    ScopedLock groups(&m_groupLock);
    return m_groups.size();
}

// False for null or for a GUID already registered; the first entity then stays and the new one is
// not bound. A proxy may be older than its entity, made by a host's request or by Load before the
// page arrived, and this is where the two meet.
bool CSceneLayer::AddEntity(CSceneEntity *entity) {
    if (!entity)
        return false;
    CEntityProxy *proxy = nullptr;
    {
        ScopedLock entities(&m_entityLock);
        if (!m_entities.emplace(entity->GetID(), entity).second)
            return false;
        auto found = m_proxies.find(entity->GetID());
        if (found != m_proxies.end())
            proxy = found->second;
    }
    // Bound outside the entity lock: a proxy that binds itself takes its own
    // lock before the entity lock.
    if (proxy)
        proxy->Active(entity);
    return true;
}

bool CSceneLayer::RemoveEntity(const MyGUID &guid) {
    CSceneEntity *entity = nullptr;
    {
        ScopedLock entities(&m_entityLock);
        auto found = m_entities.find(guid);
        if (found == m_entities.end())
            return false;
        entity = found->second;
    }
    return RemoveEntityIfRegistered(entity);
}

// Compares the pointer as well as the GUID: an entity that AddEntity refused as a duplicate has
// the GUID of the registered one and must not take it out. The proxy stays in the map, so when the
// page is read again AddEntity binds it to the new entity.
bool CSceneLayer::RemoveEntityIfRegistered(CSceneEntity *entity) {
    CEntityProxy *proxy = nullptr;
    {
        ScopedLock entities(&m_entityLock);
        auto found = m_entities.find(entity->GetID());
        if (found == m_entities.end() || found->second != entity)
            return false;
        m_entities.erase(found);
        auto bound = m_proxies.find(entity->GetID());
        if (bound != m_proxies.end())
            proxy = bound->second;
    }
    if (proxy)
        proxy->Unbind(entity);
    return true;
}

// The lock covers only the lookup. A caller that goes on to use the entity holds the item lock
// meanwhile, as RemoveModel does, so that no page release frees it.
CSceneEntity *CSceneLayer::GetEntity(const MyGUID &guid) const {
    ScopedLock entities(&m_entityLock);
    auto found = m_entities.find(guid);
    return found == m_entities.end() ? nullptr : found->second;
}

size_t CSceneLayer::GetEntityCount() const {
    ScopedLock entities(&m_entityLock);
    return m_entities.size();
}

size_t CSceneLayer::GetProxyCount() const {
    ScopedLock entities(&m_entityLock);
    return m_proxies.size();
}

// False means the root's page is damaged. True does not promise a loaded root: it is also returned
// when the fetch failed and the root went back to not loaded, or when the wait ran out. Callers
// must cope with entities that are not there yet.
bool CSceneLayer::EnsureRootLoaded() {
    // A steady clock keeps the wait at its length even when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + kRootLoadWait;
    for (;;) {
        {
            ScopedLock item(*this);
            switch (m_root->GetState()) {
            case CSceneNode::kLoaded:
                return true;
            case CSceneNode::kFailed:
                return false;
            default:
                break;
            }
            // The exchange succeeds for one thread only, so the page is never read twice at once.
            // Losing it means a loader already has the page, and the loop goes on to wait.
            if (m_root->ExchangeState(CSceneNode::kNotLoaded, CSceneNode::kLoading)) {
                const bool loaded = LoadSceneNodeIndex(GetEngineOr(CurrentEngine()),
                                                       m_root, m_sceneId);
                // A damaged page failed the root; a fetch that failed leaves
                // it to the loader.
                m_root->ExchangeState(CSceneNode::kLoading,
                                      loaded ? CSceneNode::kLoaded : CSceneNode::kNotLoaded);
                return m_root->GetState() != CSceneNode::kFailed;
            }
        }
        // A loader holds the root's page: wait for it without the item lock,
        // which it needs to read the page.
        if (std::chrono::steady_clock::now() > deadline)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Returns the one proxy for the GUID, making it if needed, even when no entity has that GUID yet;
// AddEntity binds it once one arrives. Null only when the root's page is damaged.
CEntityProxy *CSceneLayer::GetEntityProxy(const MyGUID &guid) {
    if (!EnsureRootLoaded())
        return nullptr;
    CSceneEntity *entity = nullptr;
    CEntityProxy *proxy = nullptr;
    {
        ScopedLock item(*this);
        {
            ScopedLock entities(&m_entityLock);
            auto known = m_proxies.find(guid);
            if (known != m_proxies.end() && known->second)
                return known->second;
        }
        // Made outside the entity lock: a new proxy binds itself, taking its
        // own lock before the entity lock.
        std::unique_ptr<CEntityProxy> made = std::make_unique<CEntityProxy>(this, guid);
        {
            ScopedLock entities(&m_entityLock);
            // The map is looked at again because the entity lock was free while the proxy was
            // being made. If the slot was filled meanwhile, the inner lock ends before made is
            // destroyed, so our spare proxy also unbinds outside the entity lock.
            CEntityProxy *&slot = m_proxies[guid];
            if (slot)
                return slot; // a proxy record loaded meanwhile; ours unbinds as it goes
            slot = made.release();
            proxy = slot;
            auto found = m_entities.find(guid);
            if (found != m_entities.end())
                entity = found->second;
        }
        // Bound under the item lock (no page release frees the entity) and
        // outside the entity lock.
        if (entity)
            proxy->Active(entity);
    }
    return proxy;
}

int32_t CSceneLayer::GetEntityProxyList(std::list<std::string> &ids, zkEntityListType) {
    ids.clear();
    ScopedLock item(*this);
    ScopedLock entities(&m_entityLock);
    // Lists only changed proxies, the same ones Save writes; untouched ones can be made again from
    // their GUID.
    for (const auto &[guid, proxy] : m_proxies)
        if (proxy && proxy->IsDirty())
            ids.push_back(proxy->GetID());
    return int32_t(ids.size());
}

// Gives the loaded model or queues a request for it and returns null, so the entity asks again on
// a later cull. A model id of 0 ends this: neither lookup nor request.
CSceneModel *CSceneLayer::GetModel(CSceneEntity *entity) {
    if (!entity || entity->GetModelID() == 0)
        return nullptr;
    const uint64_t id = entity->GetModelID();
    {
        ScopedLock models(&m_modelLock);
        auto found = m_models.find(id);
        if (found != m_models.end()) {
            // Joining the users under the model lock pairs with RemoveModel, which erases the
            // model and copies its users under the same lock. An entity either joins in time to be
            // told of the loss, or no longer finds the model.
            found->second->AddUser(entity->GetID());
            return found->second;
        }
    }
    const double distance = entity->GetEyeDistance();
    // Asking first avoids building a request that the queue would turn down for its distance.
    if (ModelRequestQueue.WouldAccept(distance))
        ModelRequestQueue.Push(distance, new ModelRequestData(this, entity->GetID()));
    return nullptr;
}

// The first model stored under an id wins. A false return leaves the refused model with the
// caller, while a stored one is deleted by the layer.
bool CSceneLayer::AddModel(uint64_t id, CSceneModel *model) {
    if (!model)
        return false;
    ScopedLock models(&m_modelLock);
    return m_models.emplace(id, model).second;
}

bool CSceneLayer::IsModelLoaded(uint64_t id) const {
    ScopedLock models(&m_modelLock);
    return m_models.count(id) != 0;
}

size_t CSceneLayer::GetModelCount() const {
    ScopedLock models(&m_modelLock);
    return m_models.size();
}

// Takes the model out and makes its entities drop it, but does not delete it: after true, that is
// left to the caller. False, also under any policy but the automatic one, means the layer still
// has the model or never had this one.
bool CSceneLayer::RemoveModel(CSceneModel *model) {
    if (!model || GetResourceManagePolicy() != zkResourceManageAuto)
        return false;
    std::vector<MyGUID> users;
    {
        ScopedLock models(&m_modelLock);
        auto found = m_models.find(model->GetID());
        if (found == m_models.end() || found->second != model)
            return false;
        m_models.erase(found);
        users = model->GetUsers();
    }
    // The model lock is let go first: it is never held with the entity lock.
    ScopedLock item(*this);
    // Users are kept as GUIDs, not pointers, so an entity that has left since is simply not found.
    // The item lock keeps the ones found alive during the call.
    for (const MyGUID &guid : users)
        if (CSceneEntity *entity = GetEntity(guid))
            entity->OnLostModel();
    return true;
}

// Returns the layer to its state before any page was read, while its registration, settings,
// groups and routes stay. Changed proxies go as well, so a Save right after this writes none.
void CSceneLayer::Reset() {
    ScopedLock item(*this);
    if (!m_root)
        return;
    // Under the root's lock, as a page reader of the root would be.
    m_root->Release();
    {
        ScopedLock entities(&m_entityLock);
        for (auto &[guid, proxy] : m_proxies)
            delete proxy;
        m_proxies.clear();
        m_entities.clear();
    }
    std::unordered_map<uint64_t, CSceneModel *> models;
    {
        // Swapping the map out lets the models be deleted without holding the model lock.
        ScopedLock modelLock(&m_modelLock);
        models.swap(m_models);
    }
    for (auto &[id, model] : models) {
        model->DetachQueue();
        delete model;
    }
    m_root->SetCleanup(false);
    m_root->SetState(CSceneNode::kNotLoaded);
}

void CSceneLayer::Release() {
    {
        ScopedLock item(*this);
        if (m_released)
            return;
        ReleaseLocked();
    }
    // Every route ends (a playing one tells its window it stopped); a window
    // following one lets go of it on its next frame. Nothing here may take a
    // window's navigation lock: the deferred release holds the scene lock.
    for (CSceneRoute *route : TakeRoutes())
        route->Discard();
}

void CSceneLayer::ReleaseLocked() {
    // The frame is stored before the flag because CanCleanUp reads them without the item lock. In
    // the other order it could see a released layer with an old frame, say 0 at frame 500, and
    // allow the deletion at once.
    m_releaseFrame = g_frameNumber().load();
    m_released = true;
    // The deferred release is the one deleter: the memory monitor forgets the
    // layer now.
    DetachQueue();
    // Skipped for a layer that never connected, and after ForgetRegistration, which clears the
    // engine because the registration belongs to another layer. An exception from the engine must
    // not keep the release from finishing.
    if (Kelvoran *engine = m_engine.load(); engine && m_sceneInfo) {
        try {
            engine->unregisterSceneLayer(m_sceneId);
        } catch (const std::exception &) {
        }
    }
}

void CSceneLayer::ForgetRegistration() {
    ScopedLock item(*this);
    m_engine = nullptr;
}

bool CSceneLayer::IsReleased() const {
    return m_released.load();
}

uint32_t CSceneLayer::GetReleaseFrame() const {
    return m_releaseFrame.load();
}

bool CSceneLayer::CanCleanUp() {
    // Released at frame 100, the layer can go from frame 103 on, since 102 gives a difference of
    // only 2. The unsigned subtraction stays right when the counter wraps: released at 4294967295,
    // frame 2 gives 3. Open requests and claimed nodes hold it back for longer, as they still
    // point into the layer.
    return m_released && m_pendingRequests.IsIdle() && m_nodeClaims.load() == 0 &&
           uint32_t(g_frameNumber().load() - m_releaseFrame.load()) > 2;
}

void CSceneLayer::RegisterNode(CSceneNode *node) {
    ScopedLock nodes(&m_nodeMapLock);
    // A later node with the same id replaces the earlier one. That is why UnregisterNode compares
    // the pointer: the earlier node, leaving afterwards, must not remove its successor.
    m_nodes[node->GetID()] = node;
}

void CSceneLayer::UnregisterNode(CSceneNode *node) {
    ScopedLock nodes(&m_nodeMapLock);
    auto found = m_nodes.find(node->GetID());
    if (found != m_nodes.end() && found->second == node)
        m_nodes.erase(found);
}

void CSceneLayer::DisposeNode(CSceneNode *node) {
    // Out of the queue first: from then on the monitor cannot claim it, and
    // a claim made before shows.
    node->DetachQueue();
    if (!node->IsClaimed()) {
        delete node;
        return;
    }
    // A claimed node cannot be deleted under its claimant, so it is emptied, made impossible to
    // find by id, and parked. TakeParkedNode then passes it on, or the layer's destructor deletes
    // it.
    node->Release();
    UnregisterNode(node);
    ScopedLock nodes(&m_nodeMapLock);
    m_parkedNodes.push_back(node);
}

// True gives the node to the caller, who now has to delete it. The pointer is only compared, never
// followed, so asking about a node that is already gone does no harm.
bool CSceneLayer::TakeParkedNode(CSceneNode *node) {
    ScopedLock nodes(&m_nodeMapLock);
    auto found = std::find(m_parkedNodes.begin(), m_parkedNodes.end(), node);
    if (found == m_parkedNodes.end())
        return false;
    m_parkedNodes.erase(found);
    return true;
}

CSceneNode *CSceneLayer::FindNode(uint32_t id) const {
    ScopedLock nodes(&m_nodeMapLock);
    auto found = m_nodes.find(id);
    return found == m_nodes.end() ? nullptr : found->second;
}

bool CSceneLayer::FindPart(const std::string &key, Object *&part) {
    MyGUID guid;
    MyGUID::Parse(key, guid); // text that is no GUID reads as the zero GUID
    // The result is in part, which is null when the root's page is damaged; the return value is
    // true either way.
    part = GetEntityProxy(guid);
    return true;
}

// Returns the bytes written. The two strings vary in length, so they are measured by the stream
// position. The order must match the reading side: the static Load takes the version and the
// strings, the member Load everything after them.
int32_t CSceneLayer::Save(CMemoryStream &stream) {
    ScopedLock item(*this);
    int32_t bytes = stream.WriteValue(kBlockVersion);
    const int32_t start = stream.Tell();
    stream.WriteWString(ResPacker::instance().GetFile(m_layerInfo, L""));
    stream.WriteWString(m_password);
    bytes += stream.Tell() - start;
    // Collected first because saving a proxy under the entity lock would break the lock order. The
    // item lock keeps the pointers valid, as Reset and Load hold it when they delete proxies. The
    // count written is the list's size, so it matches the records even if a proxy changes
    // meanwhile.
    std::vector<CEntityProxy *> dirty;
    {
        ScopedLock entities(&m_entityLock);
        for (const auto &[guid, proxy] : m_proxies)
            if (proxy && proxy->IsDirty())
                dirty.push_back(proxy);
    }
    bytes += stream.WriteValue(int32_t(dirty.size()));
    for (CEntityProxy *proxy : dirty)
        bytes += proxy->Save(stream);
    bytes += stream.WriteValue(m_visibleMask);
    bytes += stream.WriteValue(m_visibleDistance.load());
    ScopedLock groups(&m_groupLock);
    bytes += stream.WriteValue(int32_t(m_groups.size()));
    for (const auto &[id, group] : m_groups) {
        bytes += stream.WriteValue(id);
        bytes += stream.WriteValue(group->visibility.load(std::memory_order_relaxed));
    }
    return bytes;
}

int32_t CSceneLayer::Load(CMemoryStream &stream, uint8_t blockVersion) {
    ScopedLock item(*this);
    const int32_t start = stream.Tell();
    int32_t proxies = 0;
    stream.ReadValue(proxies);
    for (int32_t i = 0; i < proxies; ++i) {
        CEntityProxy *proxy = CEntityProxy::Load(stream, this);
        // A proxy record that cannot be read leaves the rest of the block
        // unplaced: the settings after it keep their values.
        if (!proxy)
            return stream.Tell() - start;
        CEntityProxy *replaced = nullptr;
        {
            ScopedLock entities(&m_entityLock);
            CEntityProxy *&slot = m_proxies[proxy->GetGUID()];
            replaced = slot;
            slot = proxy;
        }
        // The replaced proxy lets go of its entity, and the new one binds it
        // (outside the entity lock: proxy before entity).
        if (replaced) {
            replaced->Unbind(replaced->GetEntity());
            delete replaced;
            proxy->Active();
        }
    }
    stream.ReadValue(m_visibleMask);
    // Version 0 blocks end with the mask, version 1 adds the visible distance and version 2 the
    // groups. What an older block lacks keeps its present value.
    if (blockVersion >= 1) {
        double distance = m_visibleDistance.load();
        stream.ReadValue(distance);
        m_visibleDistance.store(distance);
    }
    if (blockVersion >= 2) {
        int32_t count = 0;
        stream.ReadValue(count);
        // A group takes 9 bytes, 8 for the id and 1 for the visibility. A count too large for the
        // stream therefore ends early: with a count of 5 and 20 bytes left, two groups are read
        // and the last 2 bytes stay.
        for (int32_t i = 0; i < count && stream.Remaining() >= 9; ++i) {
            uint64_t id = 0;
            uint8_t visibility = 255;
            stream.ReadValue(id);
            stream.ReadValue(visibility);
            SetGroupVisiability(id, visibility);
        }
    }
    return stream.Tell() - start;
}

// Never returns null. If the scene cannot be registered, result keeps the failure and an
// unconnected layer with the given guid takes its place; otherwise the GUID is the one from the
// registration. The saved settings are read in both cases.
CSceneLayer *CSceneLayer::Load(const MyGUID &guid, CMemoryStream &stream, long &result) {
    uint8_t version = 0;
    stream.ReadValue(version);
    std::wstring layerInfo = UpToZero(stream.ReadWString());
    const std::wstring password = UpToZero(stream.ReadWString());
    if (layerInfo.find(ResPacker::kPlaceholder) != std::wstring::npos)
        layerInfo = ResPacker::instance().GetFile(layerInfo, L"");
    CSceneLayer *layer = Create(layerInfo, password, result);
    if (!layer) {
        // The project keeps the layer; the host may connect it later.
        ResPacker::instance().AddErrorInfo(kType, layerInfo, int32_t(result));
        layer = new CSceneLayer(guid, 0, nullptr, layerInfo, password);
    }
    layer->Load(stream, version);
    return layer;
}

// The tree's factory of scene layers, defined with the layer.
CSceneLayer *CInformationTree::CreateSceneLayer(const HWND &hWnd, long &code,
                                                const std::wstring &password,
                                                const std::wstring &layerInfo,
                                                const std::string &groupId) {
    // Checked before registering, so that a wrong group id costs no registration. InsertSceneLayer
    // checks again under the scene lock, since the group may be gone by then. A refused window
    // call also gives false and so the same code.
    const bool groupFound = GuardedWindowCall(hWnd, false, [&](ISceneWindow &) {
        CGroup *group = nullptr;
        return GetGroup(groupId, group);
    });
    if (!groupFound) {
        code = SceneResult::kNoSuchGroup;
        return nullptr;
    }
    CSceneLayer *layer = CSceneLayer::Create(layerInfo, password, code);
    if (!layer)
        return nullptr;
    return InsertSceneLayer(hWnd, code, layer, groupId);
}

// The tree's insertion of a new scene layer, defined with the layer.
CSceneLayer *CInformationTree::InsertSceneLayer(const HWND &hWnd, long &code, CSceneLayer *layer,
                                                const std::string &groupId) {
    // Takes over the layer whatever the outcome: it ends up in the tree, in the deferred release
    // or deleted. After a null return the caller must not touch it again.
    if (!layer)
        return nullptr;
    // Null alone cannot tell a window call that never ran from a refusal inside it. In the second
    // case the layer is already queued for release, and deleting it below would free it twice.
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
                // The scene's registration is the first layer's: releasing
                // the refused copy must not take it away.
                layer->ForgetRegistration();
            } else {
                InsertInfoTreeItem2Group(groupId, layer);
                code = SceneResult::kOk;
                return layer;
            }
            // The refused layer dies on the render thread like every tree
            // object: its registrations may be in use by a frame.
            window.GetObjectRegistry().DeferRelease(id, layer);
            return nullptr;
        });
    if (!taken)
        delete layer; // refused: never indexed, never seen by a render thread
    return inserted;
}
