#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/CLockable.h"
#include "core/Vector3D.h"
#include "scene/ManagedObject.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/PickBlocks.h"

class CMemoryStream;
class CullVisitor;
class CSceneLayer;
class CSceneNode;

// Node id to node, for one index page: the requested node and the nodes its
// records create.
using SceneNodeMap = std::map<uint32_t, CSceneNode *>;

// One node of a scene layer's paged spatial index: a bounding sphere, the
// entities placed in it and its children. A page of the index fills a node
// and some of its descendants at once; the node whose page the loader read
// may be paged out again as a whole.
class CSceneNode : public ManagedObject, public CLockable {
public:
    // Load states.
    static constexpr uint8_t kNotLoaded = 0;
    static constexpr uint8_t kLoading = 1;
    static constexpr uint8_t kLoaded = 2;
    static constexpr uint8_t kFailed = 4;
    // Bytes of one child record: x, y, z and radius as doubles, the id.
    static constexpr int32_t kChildRecordBytes = 36;

    // The root of a layer: no parent's sphere limits it.
    CSceneNode(uint32_t id, CSceneNode *parent, CSceneLayer *layer);
    CSceneNode(uint32_t id, const kmt::Vector3D &center, double radius, CSceneNode *parent,
               CSceneLayer *layer);
    // Releases the entities and children.
    ~CSceneNode() override;
    CSceneNode(const CSceneNode &) = delete;
    CSceneNode &operator=(const CSceneNode &) = delete;

    // The cull pass's test of a node it reaches: false when the node is
    // outside the view, too small on the screen, or not loaded (a node not
    // loaded and near enough is requested, nearest first). A node wholly
    // inside sets `inside`, so that its children skip the view test.
    bool IsInFrustum(bool &inside);
    float GetEyeDistance() const { return m_eyeDistance; }

    // Reads one node record at the stream's position: its entities, then its
    // children, which enter `nodes` under their ids. What was read is kept
    // and the state set to loaded however the record ends: entities are read
    // while data remains (a cut last one keeps the fields it got), children
    // while a whole child record remains, and both loops stop after the
    // current entity or child once `running` (when given) answers false.
    // True when the record was read to its end with `running` still set;
    // false tells the page's reader that nothing after it can be placed.
    bool ReadNode(CMemoryStream &stream, SceneNodeMap &nodes, uint8_t version,
                  const std::function<bool()> &running = {});

    uint32_t GetID() const { return m_id; }
    CSceneLayer *GetLayer() const { return m_layer; }
    CSceneNode *GetParent() const { return m_parent; }
    const kmt::Vector3D &GetCenter() const { return m_center; }
    float GetRadius() const { return m_radius; }
    uint8_t GetState() const;
    void SetState(uint8_t state);
    // Allows the memory monitor to page the node out (set for the node whose
    // page a loader read).
    void SetCleanup(bool allowed);
    // Copies of the lists, taken under the node's lock.
    std::vector<CSceneNode *> GetChildList() const;
    std::vector<CSceneEntity *> GetEntitylist() const;
    // The lists themselves, for a caller that holds the node's lock: the cull
    // pass walks them in place instead of copying them on every visit.
    const std::vector<CSceneNode *> &ChildrenWhileLocked() const { return m_children; }
    const std::vector<CSceneEntity *> &EntitiesWhileLocked() const { return m_entities; }
    // The cull pass's visit of the node's entities, for a caller that holds
    // the node's lock: each takes its cull step (CSceneEntity::Cull), except
    // those whose sphere lies outside the view, which fail it untouched.
    void CullEntitiesWhileLocked(CullVisitor &visitor);
    // What the volume picks test first, kept between picks: each child's
    // sphere, and each entity's sphere where it is drawn (moved, turned and
    // scaled with a bound proxy). A pick would otherwise take a lock per
    // child and two per entity of every node it reaches (a page holds about
    // a thousand of each), where an index queried with a box looks at a few
    // hundred at most. Both lists are grouped in blocks of near spheres
    // (PickBlocks); `place` is the position in the node's own list, the
    // order picks report in.
    struct PickSphere {
        CSceneEntity *entity;
        kmt::Vector3D center;
        double radius;
        uint32_t place;
    };
    struct ChildSphere {
        CSceneNode *node;
        kmt::Vector3D center;
        double radius;
        uint32_t place;
    };
    struct PickIndex {
        std::vector<ChildSphere> children;
        PickBlocks childBlocks;
        std::vector<PickSphere> entities;
        PickBlocks entityBlocks;
    };
    // Made again after an entity of the node moved or changed its proxy, or
    // a list changed. The caller holds the layer's item lock, so what it
    // names stays alive.
    std::shared_ptr<const PickIndex> GetPickIndex();
    // An entity of the node changed where it is drawn (no lock taken: the
    // entity and its proxy call it under their own locks).
    void PlacementChanged() { m_placement.fetch_add(1, std::memory_order_acq_rel); }
    // What an entity of the node copies for the cull pass changed (its
    // model, occlusion result, ...); no lock taken, as above.
    void CullStateChanged() { m_cullStateChanges.fetch_add(1, std::memory_order_acq_rel); }

    // Removes the first occurrence; the child is not deleted.
    void RemoveChild(CSceneNode *child);
    // Deletes the entities and the children; the state is kept. Entities
    // leave the layer's registry only when registered as themselves.
    void Release();
    // Moves the node from `from` to `to` atomically; false when it was not
    // in `from`.
    bool ExchangeState(uint8_t from, uint8_t to);

    // Pages the node out when it may: releases what its page made and goes
    // back to not loaded. Takes the layer's item lock first, so no cull pass
    // or page reader is inside the nodes it frees.
    void OnCleanUp() override;
    // Called by the memory monitor under its queue's lock right before it
    // takes the node out: a true answer claims the node, so a page release
    // or reset that reaches it before its OnCleanUp parks it instead of
    // freeing it.
    bool CanCleanUp() override;
    bool IsClaimed() const { return m_claimed.load(); }

    // Nodes alive in the process.
    static int32_t LiveCount();

private:
    float FloatDistanceTo(const kmt::Vector3D &eye) const;
    bool TestInFrustum(bool &inside, bool &stamp);
    bool ReadEntities(CMemoryStream &stream, uint8_t version, const std::function<bool()> &running);
    bool ReadChildren(CMemoryStream &stream, SceneNodeMap &nodes,
                      const std::function<bool()> &running);

    uint32_t m_id;
    CSceneLayer *m_layer;
    CSceneNode *m_parent;
    // Read by the memory monitor under its queue's lock, so without the
    // node's lock (which comes before the queue's).
    std::atomic<bool> m_cleanupAllowed{false};
    kmt::Vector3D m_center;
    float m_radius;
    float m_eyeDistance;
    std::vector<CSceneEntity *> m_entities;
    std::vector<CSceneNode *> m_children;
    uint8_t m_state = kNotLoaded;
    std::atomic<bool> m_claimed{false};
    // Counts changes of the entities' placements and of the lists; the
    // pick index was made at m_pickPlacement.
    std::atomic<uint64_t> m_placement{0};
    std::shared_ptr<const PickIndex> m_pickIndex;
    uint64_t m_pickPlacement = 0;
    // The entities' spheres as their cull steps test them, and beside them
    // what else the steps read (CSceneEntity::CullState), in list order,
    // read at placement count m_cullPlacement and state count
    // m_cullStateCount: the cull pass classifies the entities from one array
    // instead of visiting every entity out of view, and takes the steps of
    // most of those in view from the second. Used under the node's lock.
    struct CullSphere {
        kmt::Vector3D center;
        float radius;
    };
    std::vector<CullSphere> m_cullSpheres;
    std::vector<CSceneEntity::CullState> m_cullStates;
    std::atomic<uint64_t> m_cullStateChanges{0};
    uint64_t m_cullPlacement = 0;
    uint64_t m_cullStateCount = 0;
    bool m_cullSpheresRead = false;
    // Reads the copies again when a count moved since they were read.
    void RefreshCullCopies();
};
