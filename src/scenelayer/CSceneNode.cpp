#include "scenelayer/CSceneNode.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>

#include "core/CCoordSystem.h"
#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "render/RequestQueues.h"
#include "scene/CMemoryStream.h"
#include "scene/CullVisitor.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/SceneRequestData.h"

namespace {

std::atomic<int32_t> g_liveNodes{0};

} // namespace

CSceneNode::CSceneNode(uint32_t id, CSceneNode *parent, CSceneLayer *layer)
    : m_id(id), m_layer(layer), m_parent(parent), m_radius(FLT_MAX), m_eyeDistance(FLT_MAX) {
    ++g_liveNodes;
    if (m_layer)
        m_layer->RegisterNode(this);
}

CSceneNode::CSceneNode(uint32_t id, const kmt::Vector3D &center, double radius, CSceneNode *parent,
                       CSceneLayer *layer)
    : m_id(id), m_layer(layer), m_parent(parent), m_center(center),
      m_radius(static_cast<float>(radius)), m_eyeDistance(FLT_MAX) {
    ++g_liveNodes;
    if (m_layer)
        m_layer->RegisterNode(this);
}

CSceneNode::~CSceneNode() {
    Release();
    if (m_layer)
        m_layer->UnregisterNode(this);
    --g_liveNodes;
}

bool CSceneNode::ExchangeState(uint8_t from, uint8_t to) {
    ScopedLock lock(*this);
    if (m_state != from)
        return false;
    m_state = to;
    return true;
}

bool CSceneNode::IsInFrustum(bool &inside) {
    // The visit stamp takes the reclaim queue's lock, which comes after the
    // node's: it is set once the node's lock is let go.
    bool stamp = false;
    const bool pass = TestInFrustum(inside, stamp);
    if (stamp)
        Active(g_frameNumber().load());
    return pass;
}

bool CSceneNode::TestInFrustum(bool &inside, bool &stamp) {
    ScopedLock lock(*this);
    if (!inside) {
        const int where = ClassifySphereInView(m_center, m_radius);
        if (where == 0)
            return false;
        if (where == 2)
            inside = true;
    }
    const float d = FloatDistanceTo(g_eyePosition()[0]);
    m_eyeDistance = d;
    // Too small on the screen to matter: neither stamped nor requested.
    if (m_radius / std::max(d - m_radius, 30.0f) < 0.01f)
        return false;
    stamp = m_cleanupAllowed.load();
    if (m_state == kLoaded)
        return true;
    if (m_state == kNotLoaded && m_layer && SceneNodeRequestQueue.WouldAccept(d))
        SceneNodeRequestQueue.Push(d, new SceneNodeRequestData(m_layer, m_id));
    return false;
}

float CSceneNode::FloatDistanceTo(const kmt::Vector3D &eye) const {
    const float dx = float(eye.x - m_center.x), dy = float(eye.y - m_center.y),
                dz = float(eye.z - m_center.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int32_t CSceneNode::LiveCount() {
    return g_liveNodes.load();
}

uint8_t CSceneNode::GetState() const {
    ScopedLock lock(*this);
    return m_state;
}

void CSceneNode::SetState(uint8_t state) {
    ScopedLock lock(*this);
    m_state = state;
}

void CSceneNode::SetCleanup(bool allowed) {
    ScopedLock lock(*this);
    m_cleanupAllowed = allowed;
}

bool CSceneNode::CanCleanUp() {
    if (!m_cleanupAllowed.load())
        return false;
    if (m_layer && !m_claimed.exchange(true))
        m_layer->AddNodeClaim();
    return true;
}

std::vector<CSceneNode *> CSceneNode::GetChildList() const {
    ScopedLock lock(*this);
    return m_children;
}

std::vector<CSceneEntity *> CSceneNode::GetEntitylist() const {
    ScopedLock lock(*this);
    return m_entities;
}

void CSceneNode::RefreshCullCopies() {
    // Both counts are read before the copies: a change while they are read
    // makes the next visit read them again. A change the counts miss this
    // frame (the host setting a proxy, a loader's baking a radius, on their
    // own threads and under the entity's lock) is seen on the next: the step
    // then ran as if the change had come just after it. What could make a
    // copy unsafe to follow, a model deleted while a copy names it, cannot
    // happen unseen: a model is deleted only after each of its entities was
    // told (OnLostModel, which counts) under the layer's item lock, and the
    // cull walk holds that lock from this check through the steps.
    const uint64_t placement = m_placement.load(std::memory_order_acquire);
    const uint64_t states = m_cullStateChanges.load(std::memory_order_acquire);
    if (m_cullSpheresRead && m_cullPlacement == placement && m_cullStateCount == states &&
        m_cullSpheres.size() == m_entities.size())
        return;
    m_cullSpheres.resize(m_entities.size());
    m_cullStates.resize(m_entities.size());
    // Node before entity, as the lock order has it.
    for (size_t i = 0; i < m_entities.size(); ++i)
        m_entities[i]->GetCullState(m_cullSpheres[i].center, m_cullSpheres[i].radius,
                                    m_cullStates[i]);
    m_cullPlacement = placement;
    m_cullStateCount = states;
    m_cullSpheresRead = true;
}

void CSceneNode::CullEntitiesWhileLocked(CullVisitor &visitor) {
    const CullingView *view = g_cullingView();
    if (!view || m_entities.empty() || !m_layer)
        return;
    // The layer's mask and range hold for the whole frame; an entity's own
    // step would read the same values.
    if ((m_layer->GetVisibleMask() & visitor.GetViewMask()) == 0)
        return;
    const float visibleDistance = float(m_layer->GetVisibleDistance());
    RefreshCullCopies();
    // The entities in view and how (crossing or inside), then their steps.
    // Most take theirs from the copies. The entities that take their own
    // every frame lie apart on the heap, so their lines are asked for as
    // soon as they are found in view, and a page's few hundred entities fit
    // the cache meanwhile.
    struct InView {
        uint32_t index;
        int classification;
    };
    thread_local std::vector<InView> inView;
    inView.clear();
    for (size_t i = 0; i < m_cullSpheres.size(); ++i) {
        const CullSphere &sphere = m_cullSpheres[i];
        if (const int c = view->ClassifySphere(sphere.center, sphere.radius)) {
            if (m_cullStates[i].ownStep)
                PrefetchCullLines(m_entities[i]);
            inView.push_back({uint32_t(i), c});
        }
    }
    for (const InView &entry : inView) {
        const CullSphere &sphere = m_cullSpheres[entry.index];
        m_entities[entry.index]->CullFromState(visitor, m_cullStates[entry.index], sphere.center,
                                               sphere.radius, entry.classification,
                                               visibleDistance);
    }
}

std::shared_ptr<const CSceneNode::PickIndex> CSceneNode::GetPickIndex() {
    // Read before the lists and the spheres: a change while they are read
    // leaves the index stale, and the next pick makes it again.
    const uint64_t placement = m_placement.load(std::memory_order_acquire);
    std::vector<CSceneEntity *> entities;
    std::vector<ChildSphere> children;
    std::shared_ptr<PickIndex> made;
    {
        ScopedLock lock(*this);
        if (m_pickIndex && m_pickPlacement == placement)
            return m_pickIndex;
        made = std::make_shared<PickIndex>();
        entities = m_entities;
        children.reserve(m_children.size());
        for (CSceneNode *child : m_children)
            children.push_back(
                {child, child->m_center, double(child->m_radius), uint32_t(children.size())});
    }
    // Polygons test children with 1% room on the ground (circles with none).
    std::vector<PickBlocks::Member> members;
    std::vector<uint32_t> order;
    for (const ChildSphere &child : children)
        members.push_back({child.center, child.radius, 1.01 * child.radius});
    made->childBlocks.Group(members, order);
    made->children.reserve(children.size());
    for (uint32_t i : order)
        made->children.push_back(children[i]);
    // The entity locks are taken with the node's let go.
    std::vector<PickSphere> placed;
    placed.reserve(entities.size());
    for (CSceneEntity *entity : entities) {
        PickSphere sphere{entity, {}, 0.0, uint32_t(placed.size())};
        entity->GetPlacedSphere(sphere.center, sphere.radius);
        placed.push_back(sphere);
    }
    members.clear();
    for (const PickSphere &sphere : placed)
        members.push_back({sphere.center, sphere.radius, EntityPickRadius(sphere.radius)});
    made->entityBlocks.Group(members, order);
    made->entities.reserve(placed.size());
    for (uint32_t i : order)
        made->entities.push_back(placed[i]);
    ScopedLock lock(*this);
    m_pickIndex = made;
    m_pickPlacement = placement;
    return made;
}

void CSceneNode::RemoveChild(CSceneNode *child) {
    ScopedLock lock(*this);
    auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found != m_children.end())
        m_children.erase(found);
    PlacementChanged();
}

void CSceneNode::Release() {
    ScopedLock lock(*this);
    for (CSceneEntity *entity : m_entities) {
        if (m_layer)
            m_layer->RemoveEntityIfRegistered(entity);
        delete entity;
    }
    m_entities.clear();
    m_pickIndex.reset();
    // A page paged out gives its room back.
    std::vector<CullSphere>().swap(m_cullSpheres);
    std::vector<CSceneEntity::CullState>().swap(m_cullStates);
    m_cullSpheresRead = false;
    PlacementChanged();
    for (CSceneNode *child : m_children) {
        if (m_layer)
            m_layer->DisposeNode(child);
        else
            delete child;
    }
    m_children.clear();
}

void CSceneNode::OnCleanUp() {
    std::unique_ptr<ScopedLock> layerLock;
    if (m_layer) {
        layerLock = std::make_unique<ScopedLock>(*m_layer);
        const bool claimed = m_claimed.exchange(false);
        // Released while the monitor held it: this call frees it.
        if (m_layer->TakeParkedNode(this)) {
            CSceneLayer *layer = m_layer;
            delete this;
            if (claimed)
                layer->RemoveNodeClaim();
            return;
        }
        if (claimed)
            m_layer->RemoveNodeClaim();
    }
    ScopedLock lock(*this);
    if (!m_cleanupAllowed)
        return;
    Release();
    m_cleanupAllowed = false;
    m_state = kNotLoaded;
}

bool CSceneNode::ReadNode(CMemoryStream &stream, SceneNodeMap &nodes, uint8_t version,
                          const std::function<bool()> &running) {
    ScopedLock lock(*this);
    // Both parts are read even when the entities end early: the child count
    // then finds no bytes and no child is made.
    const bool entities = ReadEntities(stream, version, running);
    const bool children = ReadChildren(stream, nodes, running);
    m_state = kLoaded;
    return entities && children;
}

namespace {

bool StillRunning(const std::function<bool()> &running) {
    return !running || running();
}

} // namespace

bool CSceneNode::ReadEntities(CMemoryStream &stream, uint8_t version,
                              const std::function<bool()> &running) {
    int32_t count = 0;
    if (!stream.ReadValue(count))
        return false;
    // Version-0 entities read nothing, so the data bounds how many a count
    // may make (one byte each): a hostile count allocates no more than that.
    const int32_t limit = version == 0 ? stream.Remaining() : INT32_MAX;
    const int32_t expected = version == 0 ? 0 : CSceneEntity::kRecordBytes;
    bool whole = count >= 0 && count <= limit;
    for (int32_t i = 0; i < std::min(count, limit); ++i) {
        if (stream.Remaining() <= 0 || !StillRunning(running))
            return false;
        auto *entity = new CSceneEntity(m_layer);
        entity->SetNode(this);
        m_entities.push_back(entity);
        PlacementChanged();
        // A record cut by the end of the data keeps the fields it got.
        whole = entity->Read(stream, version) == expected && whole;
        // A refused duplicate stays with the node, unregistered.
        if (m_layer)
            m_layer->AddEntity(entity);
    }
    return whole;
}

bool CSceneNode::ReadChildren(CMemoryStream &stream, SceneNodeMap &nodes,
                              const std::function<bool()> &running) {
    int32_t count = 0;
    if (!stream.ReadValue(count) || count < 0)
        return false;
    const uint32_t sceneId = m_layer ? m_layer->GetSceneID() : 0;
    for (int32_t i = 0; i < count; ++i) {
        // Only whole child records make children: a cut one would make a
        // node of an id and a sphere the data never held.
        if (stream.Remaining() < kChildRecordBytes || !StillRunning(running))
            return false;
        double x = 0, y = 0, z = 0, radius = 0;
        uint32_t id = 0;
        stream.ReadValue(x);
        stream.ReadValue(y);
        stream.ReadValue(z);
        stream.ReadValue(radius);
        stream.ReadValue(id);
        kmt::Vector3D center(x, y, z);
        ProjectedToWorld(center, sceneId);
        auto *child = new CSceneNode(id, center, radius, this, m_layer);
        m_children.push_back(child);
        PlacementChanged();
        nodes[id] = child;
    }
    return true;
}
