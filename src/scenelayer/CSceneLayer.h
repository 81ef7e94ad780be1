#pragma once

#include "core/Export.h"
#include <cstdint>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/PendingRequestCounter.h"
#include "core/Vector3D.h"
#include "platform/sync/CriticalSection.h"
#include "scene/CInfoTreeItem.h"
#include "scene/ManagedObject.h"
#include "scene/MyGUID.h"

class CEntityProxy;
class Intersect2DCircleVisitor;
class Intersect2DPolygonVisitor;
class Intersect3DBoxVisitor;
class Intersect3DFrustumVisitor;
class IntersectRayVisitor;
class IntersectSphereVisitor;
class IntersectViewRayVisitor;
class RayCollisionVistor;
class CMemoryStream;
class CSceneEntity;
class CSceneModel;
class CSceneNode;
class CSceneRoute;
class IRouteCameraWindow;
class Kelvoran;
struct SCENEINFO;

// One group of a layer's entities with its visibility byte.
struct LayerGroup {
    uint64_t id = 0;
    // Set by the host under the layer's group lock, read by the cull pass
    // under an entity's or node's lock: atomic so neither waits on the other.
    std::atomic<uint8_t> visibility{255};
};

// 0 lets the memory monitor evict the layer's models; any other value keeps
// every loaded model.
enum zkResourceManagePolicy : int32_t { zkResourceManageAuto = 0, zkResourceManageKeep = 1 };
// Which proxies a list asks for; every kind lists the edited ones.
enum zkEntityListType : int32_t { zkEntityListModified = 0, zkEntityListAll = 1 };

// A city scene served by the data engine, bound into the information tree.
// Its id is the scene's GUID. It owns everything paged in for the scene:
// the spatial index, the entities' proxies, the shared models, the groups.
//
// Locks (see scene/SceneLock.h): the item lock (the layer's own CLockable)
// comes first; then a node's lock; then the entity, group or status lock;
// the model lock is never held together with the entity lock. Every path
// that frees nodes or entities (page release, reset, destruction) holds the
// item lock, and so do the readers of pages, so nothing is freed while a
// cull pass or a loader is inside it.
class ORBELUNE_API CSceneLayer : public CInfoTreeItem, public ManagedObject {
public:
    static constexpr uint8_t kType = 33;
    // File states: 1 open, 2 closed, 0 opened again after a close.
    static constexpr uint8_t kReopened = 0;
    static constexpr uint8_t kOpen = 1;
    static constexpr uint8_t kClosed = 2;
    static constexpr uint8_t kBlockVersion = 2;

    // Registers the scene with the current window's data engine and builds
    // its coordinate system; null (the engine's code in `result`) when the
    // engine refuses it, or when the coordinate system cannot be made.
    static CSceneLayer *Create(const std::wstring &layerInfo, const std::wstring &password,
                               long &result);
    // A layer from its project block; never null: a scene that cannot be
    // registered gives an unconnected layer with the saved settings and one
    // load-error entry.
    static CSceneLayer *Load(const MyGUID &guid, CMemoryStream &stream, long &result);

    // Only the test builds this directly; sceneInfo may be null (unconnected).
    CSceneLayer(const MyGUID &guid, uint32_t sceneId, SCENEINFO *sceneInfo,
                const std::wstring &layerInfo, const std::wstring &password);
    explicit CSceneLayer(const MyGUID &sceneGuid);
    ~CSceneLayer() override;
    CSceneLayer(const CSceneLayer &) = delete;
    CSceneLayer &operator=(const CSceneLayer &) = delete;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    void Release() override;

    // The block after the tree-item part; bytes read / written.
    int32_t Load(CMemoryStream &stream, uint8_t blockVersion);
    int32_t Save(CMemoryStream &stream);

    // Registers the scene again (a layer loaded unconnected); the engine's
    // code, 0 on success.
    long Connect();
    bool IsConnected() const;
    uint32_t GetSceneID() const { return m_sceneId; }
    void SetSceneID(uint32_t id) { m_sceneId = id; }
    SCENEINFO *GetSceneInfo() const;
    std::wstring GetLayerInfo() const;
    std::wstring GetPasswd() const;
    CSceneNode *GetRootNode() const { return m_root; }

    // The entities a query finds, reported as their proxies (made on
    // demand): volume queries append the proxies' ids, the ray family
    // records hits. Walks the loaded nodes under the layer's lock; a layer
    // sharing no visible-mask bit with the visitor finds nothing.
    void PickEntityProxy(Intersect2DCircleVisitor &visitor);
    void PickEntityProxy(Intersect2DPolygonVisitor &visitor);
    void PickEntityProxy(Intersect3DBoxVisitor &visitor);
    void PickEntityProxy(Intersect3DFrustumVisitor &visitor);
    void PickEntityProxy(IntersectSphereVisitor &visitor);
    void PickEntityProxy(IntersectRayVisitor &visitor);
    void PickEntityProxy(IntersectViewRayVisitor &visitor);
    // The camera's collision rays against the entities.
    void CollideEntities(RayCollisionVistor &visitor);
    // The scene centre at height 0 in world coordinates; zero unconnected.
    kmt::Vector3D GetCenterEP() const;
    // Flies the current window's camera to a point of the scene, looking
    // along a direction, both in the scene's coordinates.
    bool FlyToSpot(double x, double y, double z, double dx, double dy, double dz);
    // Plays the scene's route of that id in the current window: a route
    // fetched before is played again (a paused current one resumes), any
    // other is fetched from the data engine first and kept. False when it
    // cannot be fetched or read, or cannot play.
    bool Play(uint64_t routeId);
    // Pause and Stop act on the current window's scene route, whichever
    // layer it came from; false when it has none.
    bool Pause();
    bool Stop();

    uint8_t Open();
    uint8_t Close();
    uint8_t GetZkFileStatus() const;
    uint8_t SetZkFileStatus(uint8_t status);
    // The older names of the file status.
    uint8_t GetState() const { return GetZkFileStatus(); }
    void SetState(uint8_t state) { SetZkFileStatus(state); }

    bool HasVisibleMask() const override { return true; }
    void SetVisibleMask(uint8_t mask) override { m_visibleMask = mask; }
    uint8_t GetVisibleMask() const override { return m_visibleMask; }
    double GetVisibleDistance() const;
    void SetVisibleDistance(double distance);
    zkResourceManagePolicy GetResourceManagePolicy() const;
    void SetResourceManagePolicy(zkResourceManagePolicy policy);

    // Created with visibility 255 when missing; the layer owns it.
    LayerGroup *GetGroup(uint64_t id);
    uint8_t GetGroupVisiability(uint64_t id);
    void SetGroupVisiability(uint64_t id, uint8_t visibility);

    // False when an entity of that GUID is registered (the node keeps its
    // own); binds an existing proxy.
    bool AddEntity(CSceneEntity *entity);
    bool RemoveEntity(const MyGUID &guid);
    // Unregisters only when `entity` is the one registered under its GUID.
    bool RemoveEntityIfRegistered(CSceneEntity *entity);
    CSceneEntity *GetEntity(const MyGUID &guid) const;
    // The proxy of that GUID, made when missing; loads the root's page first
    // so that the proxy binds at once. Null when the root failed to load.
    CEntityProxy *GetEntityProxy(const MyGUID &guid);
    int32_t GetEntityProxyList(std::list<std::string> &ids, zkEntityListType kind);

    CSceneModel *GetModel(CSceneEntity *entity);
    // Takes the model over; false (the caller keeps and deletes it) when the
    // id is registered already.
    bool AddModel(uint64_t id, CSceneModel *model);
    bool IsModelLoaded(uint64_t id) const;
    bool RemoveModel(CSceneModel *model);

    // Drops every node below the root, every entity, proxy and model; the
    // next cull pass requests the root again.
    void Reset();

    // A part is keyed by its entity GUID; true even when the layer has no
    // such entity (text that is no GUID reads as the zero GUID).
    bool FindPart(const std::string &key, Object *&part) override;

    // The deferred release deletes the layer; the memory monitor never does.
    void OnCleanUp() override {}
    bool CanCleanUp() override;
    bool IsReleased() const;
    uint32_t GetReleaseFrame() const;

    // Counts the layer's live loader requests.
    PendingRequestCounter &GetPendingRequests() { return m_pendingRequests; }

    // Nodes of the index by id, for requests that name a node by id. Kept
    // by the nodes themselves; resolve only under the item lock.
    void RegisterNode(CSceneNode *node);
    void UnregisterNode(CSceneNode *node);
    CSceneNode *FindNode(uint32_t id) const;
    // Frees a node that a page release or reset drops (under the item lock);
    // a node the memory monitor has claimed is parked instead, and freed by
    // its own OnCleanUp.
    void DisposeNode(CSceneNode *node);
    bool TakeParkedNode(CSceneNode *node);
    // Nodes the memory monitor holds outside its locks: the layer is not
    // deleted while there are any.
    void AddNodeClaim() { ++m_nodeClaims; }
    void RemoveNodeClaim() { --m_nodeClaims; }

    // The layer will not unregister its scene: another layer holds it.
    void ForgetRegistration();
    // The data engine the layer registered with; null unconnected. Loader
    // threads read it: any window's loader may serve this layer's requests,
    // and its pages and models live in this engine's store, not
    // necessarily in the loader's own window's.
    Kelvoran *GetEngine() const { return m_engine.load(); }
    // The layer's data engine, or `fallback` while it has none.
    Kelvoran *GetEngineOr(Kelvoran *fallback) const {
        Kelvoran *engine = m_engine.load();
        return engine ? engine : fallback;
    }
    // Counts.
    size_t GetEntityCount() const;
    size_t GetProxyCount() const;
    size_t GetModelCount() const;
    size_t GetGroupCount() const;

protected:
    // The synchronous load of the root's page for GetEntityProxy: takes the
    // root from 0 to 1 itself, or waits while a loader holds it in 1.
    bool EnsureRootLoaded();
    // Under the window's navigation lock: makes the stored route the
    // window's current one and plays it.
    static bool PlayStoredRoute(IRouteCameraWindow *window, CSceneRoute *route);
    // Takes the routes out of the map (under the item lock); the caller
    // stops and deletes them after leaving it, as their deletion takes the
    // navigation lock of the window they played in.
    std::vector<CSceneRoute *> TakeRoutes();
    // The first release's work under the item lock.
    void ReleaseLocked();

    PendingRequestCounter m_pendingRequests;
    SCENEINFO *m_sceneInfo = nullptr;
    std::wstring m_layerInfo;
    std::wstring m_password;
    uint32_t m_sceneId = 0;
    // Read by the memory monitor and the deferred release without the item
    // lock (the monitor asks under its queue's lock, which comes after it).
    std::atomic<uint32_t> m_releaseFrame{0};
    // Read lock-free by every entity the cull pass tests; written under the
    // item lock.
    std::atomic<double> m_visibleDistance{5000.0};
    uint8_t m_visibleMask = 255;
    CSceneNode *m_root = nullptr;
    zkResourceManagePolicy m_policy = zkResourceManageAuto;
    std::atomic<Kelvoran *> m_engine{nullptr};
    std::atomic<bool> m_released{false};

    mutable platform::CriticalSection m_groupLock;
    std::map<uint64_t, std::unique_ptr<LayerGroup>> m_groups;
    mutable platform::CriticalSection m_entityLock;
    std::map<MyGUID, CSceneEntity *> m_entities;
    std::map<MyGUID, CEntityProxy *> m_proxies;
    mutable platform::CriticalSection m_modelLock;
    std::unordered_map<uint64_t, CSceneModel *> m_models;
    std::map<uint64_t, CSceneRoute *> m_routes;
    mutable platform::CriticalSection m_statusLock;
    uint8_t m_fileStatus = kOpen;
    // A leaf lock: nothing is taken while it is held.
    mutable platform::CriticalSection m_nodeMapLock;
    std::unordered_map<uint32_t, CSceneNode *> m_nodes;
    std::vector<CSceneNode *> m_parkedNodes;
    std::atomic<int32_t> m_nodeClaims{0};
};
