#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/CLockable.h"
#include "core/Matrix4D.h"
#include "core/Matrix4F.h"
#include "core/Ray.h"
#include "core/Vector3D.h"
#include "scene/CullVisitor.h"
#include "scene/IDrawable.h"
#include "scene/MyGUID.h"

class CEntityProxy;
class Intersect2DCircleVisitor;
class Intersect2DPolygonVisitor;
class Intersect3DBoxVisitor;
class Intersect3DFrustumVisitor;
class IntersectRayVisitor;
class IntersectSphereVisitor;
class IntersectViewRayVisitor;
class CMemoryStream;
class CSceneEntity;
class CSceneLayer;
class CSceneModel;
class CSceneNode;
struct LayerGroup;

// One primitive of an entity's model, drawn on its own when the entity is
// near (sorted and, when transparent, drawn back to front).
class CSceneSubEntity : public IDrawable {
public:
    CSceneSubEntity(const kmt::Vector3D &center, double radius, CSceneEntity *entity,
                    uint32_t primitive);
    CSceneSubEntity(const CSceneSubEntity &) = default;
    CSceneSubEntity &operator=(const CSceneSubEntity &) = default;
    ~CSceneSubEntity() = default;

    void Draw() override;
    // The distance from the eye to the primitive's sphere.
    void ComputeDepth();
    bool IsTransparent() const;
    bool TextureAvailable() const;

    const kmt::Vector3D &GetCenter() const { return m_center; }
    double GetRadius() const { return m_radius; }
    CSceneEntity *GetEntity() const { return m_entity; }
    uint32_t GetPrimitiveIndex() const { return m_primitive; }

private:
    kmt::Vector3D m_center;
    double m_radius;
    CSceneEntity *m_entity;
    uint32_t m_primitive;
};

// One placed instance of a scene layer's shared model: a building, a water
// surface or a billboard. Index pages create entities and let them read
// their record; the nodes own them and the layer registers them by GUID.
// Aligned to a cache line, so that what the cull pass reads of it (the
// lock and the fields after it) lies on two lines, not three.
class alignas(64) CSceneEntity : public IDrawable, public CLockable {
public:
    enum ModelType : uint8_t { kBuilding = 1, kWater = 2, kBillboard = 3 };
    // Bytes of a whole entity record.
    static constexpr int32_t kRecordBytes = 165;
    // The fade-in after the model arrives, milliseconds.
    static constexpr uint32_t kFadeInMs = 400;

    explicit CSceneEntity(CSceneLayer *layer = nullptr);
    virtual ~CSceneEntity();
    // Entities alive in the process (the statistics display shows it).
    static int32_t LiveCount();
    CSceneEntity(const CSceneEntity &) = delete;
    CSceneEntity &operator=(const CSceneEntity &) = delete;

    // Reads the entity record; the bytes read (165 for a whole record, 0
    // for page version 0, fewer for a record cut short, whose later fields
    // keep their values).
    int32_t Read(CMemoryStream &stream, uint8_t version);
    // Attaches the model when the layer has it, else lets the layer ask for
    // it. Render thread.
    void LoadResource();
    // The local frame at the entity and the drawing matrix.
    void UpdateTransform();
    // Hands the drawing matrix, relative to the render origin, to the
    // current effect.
    void ApplyTransform();

    kmt::Matrix4F GetRSMatrix() const;
    void SetRSMatrix(const kmt::Matrix4F &matrix);
    kmt::Matrix4F getRealRsMatrixEP() const;
    kmt::Matrix4F GetRSMatrixEP() override;
    kmt::Vector3D World2Local(const kmt::Vector3D &world) const;
    // The entity's transform where it is drawn (a bound proxy's rotation,
    // scale and world position included) and its model's vertices (x, y, z
    // floats); the vertex count, 0 without a model.
    virtual int32_t GetVBPointer(kmt::Matrix4D &matrix, float *&vertices);
    bool IsVisible(uint8_t mask) const;
    // Where the entity is drawn, as the picks place its model's vertices:
    // the rotation and scale (a bound proxy's included) and the world
    // translation (the proxy's position when bound). False without a model.
    bool GetPickPlacement(kmt::Vector3D &translation, kmt::Matrix4F &rs);

    // The picks of the entity's model where it is drawn, under the entity's
    // lock; false while it has no model. The rays give the world distance
    // and the hit triangle's normal turned with the entity. The view ray
    // snaps and records the entity's proxy by itself.
    bool HitTest(Intersect2DCircleVisitor &v);
    bool HitTest(Intersect2DPolygonVisitor &v);
    bool HitTest(Intersect3DBoxVisitor &v);
    bool HitTest(IntersectSphereVisitor &v);
    bool HitTest(Intersect3DFrustumVisitor &v);
    bool HitTest(IntersectRayVisitor &v, float &distance, kmt::Vector3D &normal);
    bool HitTest(const kmt::Ray &ray, float &distance, kmt::Vector3D &normal, float limit);
    bool HitTest(IntersectViewRayVisitor &v);
    uint32_t GetColor() const;
    // The fade-in factor, 0 to 1; ends the fade-in once it reaches 1.
    float alpha();
    void SetProxy(CEntityProxy *proxy);
    // The node that owns the entity, told of every change of where the
    // entity is drawn (its picks keep the placed spheres).
    void SetNode(CSceneNode *node) { m_node = node; }
    // Where the entity is drawn changed (its own frame, or its proxy's
    // position, turn or scale).
    void PlacementChanged();

    void Draw() override;
    void DrawFull();
    uint32_t OcclusionQuery() override;
    // The model was evicted: drop it and its parts; the next cull asks again.
    void OnLostModel();
    // Occlusion: a building is queried again this long after its last
    // query; until then a result of at most kHiddenSamples hides it beyond
    // kNearDistance.
    static constexpr uint32_t kOcclusionIntervalMs = 2000;
    static constexpr uint32_t kHiddenSamples = 1;
    static constexpr float kNearDistance = 400.0f;
    // Billboards nearer than this blend with what is behind them.
    static constexpr float kBillboardBlendDistance = 800.0f;
    // Entities smaller on the screen (radius over distance) are not drawn.
    static constexpr float kScreenSizeLimit = 0.01f;

    // The per-view cull step: masks, frustum, distance and screen size, the
    // model request and the occlusion bookkeeping; true when the entity
    // joined the visitor's frame entities. `inside` is not consulted.
    bool Cull(CullVisitor *visitor, bool inside);
    // The same step for a caller that has classified the entity's sphere
    // against the view already (0 outside, 1 crossing, 2 inside) with the
    // radius given; a radius that changed since is classified again.
    bool CullClassified(CullVisitor *visitor, int classification, float radius);
    // What the cull step reads of the entity besides its sphere, copied by
    // the node that owns it under the entity's lock and kept until the
    // entity tells the node it changed (a change of the sphere or the proxy
    // calls PlacementChanged, of anything else here CullStateChanged, after
    // it is made): a step taken from the copy touches neither the entity's
    // lock nor its lines.
    struct CullState {
        // Null while the entity has no model: past the tests of its sphere
        // it takes its own step, which asks for the model.
        CSceneModel *model = nullptr;
        LayerGroup *group = nullptr;
        int32_t occlusionTime = 0;
        uint32_t occlusionResult = 0;
        ModelType modelType = kBuilding;
        // A near building with parts is filed part by part.
        bool hasParts = false;
        // The entity takes its own step every frame: a bound proxy (its mask
        // and colour are the proxy's, read live), no group or no layer.
        bool ownStep = true;
    };
    // The sphere and the state the node copies, under the entity's lock.
    void GetCullState(kmt::Vector3D &center, float &radius, CullState &state) const;
    // The cull step from the node's copy, for the node's caller holding the
    // node's lock inside the layer's item lock: `center` and `radius` are the
    // copied sphere, `classification` its place in the view, `visibleDistance`
    // the layer's. Reads nothing of the entity itself. Only an entity plainly
    // bound for the opaque queue is kept from the copy (that queue is ordered
    // by effect, not distance, and the draw measures its own distance); the
    // others, which the far-to-near queues order by the sort distance their
    // step stores, take their own step (CullClassified).
    bool CullFromState(CullVisitor &visitor, const CullState &state, const kmt::Vector3D &center,
                       float radius, int classification, float visibleDistance);
    // Files the entity (or, near, its parts) into the visitor's queues and
    // stamps its model as in use; nothing without a model.
    void Schedule(uint32_t frame, CullVisitor &visitor);
    // What a query stores: the samples it counted and when (0 for water).
    void SetOcclusionResult(uint32_t samples, int32_t time);

    CSceneLayer *GetLayer() const { return m_layer; }
    const MyGUID &GetID() const { return m_guid; }
    // The model the entity shows; 0 ends the model requests for it.
    uint64_t GetModelID() const { return m_modelId.load(); }
    void SetModelID(uint64_t id) { m_modelId.store(id); }
    ModelType GetModelType() const { return m_modelType; }
    uint64_t GetGroupID() const;
    LayerGroup *GetGroup() const { return m_group; }
    double GetRadius() const { return m_radius; }
    float radius() const { return m_radius; }
    void setRadius(float radius);
    const kmt::Vector3D &GetCenterEP() const { return m_center; }
    // The sphere around the entity where it is drawn: the record's sphere,
    // moved, turned and scaled with a bound proxy.
    void GetPlacedSphere(kmt::Vector3D &center, double &radius) const;
    const kmt::Vector3D &GetRecordCenter() const { return m_recordCenter; }
    const kmt::Vector3D &GetTranslate() const { return m_translate; }
    CSceneModel *getModel() const;
    CEntityProxy *getEntityProxy() const;
    void setEntityProxy(CEntityProxy *proxy) { SetProxy(proxy); }
    std::vector<CSceneSubEntity> getSubEntities() const;
    int32_t GetModelRefCount() const { return m_modelRefCount; }
    uint32_t GetLoadTime() const { return m_loadTime; }
    // The eye distance the cull keeps (the model request's priority).
    float GetEyeDistance() const { return m_sortDistance; }

private:
    int ColorAlphaByte(float fade) const;
    // Where the cull step found the entity belongs (under the entity's
    // lock, with the model it has), for the scheduling to file it without
    // visiting it again.
    CullVisitor::FrameQueue FrameQueueFor(const CSceneModel &model) const;
    // The real RS matrix, through the proxy when bound, with the
    // translation relative to the render origin.
    kmt::Matrix4F DrawingMatrix();
    // The eye distance to the entity's sphere in the pass drawing it.
    float DrawDistance() const;
    // Tells the owning node that what CullState copies changed (under the
    // entity's lock, after the change).
    void CullStateChanged();

    // What the cull pass and the scheduling read of every entity in view
    // comes first, next to the lock, so that a frame over many entities
    // touches two cache lines of each rather than four.
    CSceneLayer *m_layer;
    CEntityProxy *m_proxy = nullptr;
    LayerGroup *m_group = nullptr;
    CSceneModel *m_model = nullptr;
    ModelType m_modelType = kBuilding;
    float m_radius = 0.0f;
    kmt::Vector3D m_center;
    CSceneNode *m_node = nullptr;
    MyGUID m_guid;
    std::atomic<uint64_t> m_modelId{0};
    int32_t m_modelRefCount = 1;
    kmt::Vector3D m_recordCenter;
    kmt::Matrix4F m_rsMatrix{true};
    kmt::Matrix4F m_realRsMatrix{true};
    kmt::Vector3D m_translate;
    kmt::Vector3D m_worldTranslate;
    uint32_t m_loadTime = 0;
    std::vector<CSceneSubEntity> m_subEntities;
};

// Asks for the two cache lines that CSceneEntity::Cull and Schedule read
// (the lock and the fields after it, up to the centre), for a loop over many
// entities to issue ahead of its visits.
inline void PrefetchCullLines(const CSceneEntity *entity) {
    const char *bytes = reinterpret_cast<const char *>(entity);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
}
