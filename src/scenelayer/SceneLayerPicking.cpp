#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/CBoundingBox.h"
#include "core/CCoordSystem.h"
#include "core/GeometryKernelsF.h"
#include "core/GeometryQueries.h"
#include "core/Sphere.h"
#include "core/SphereF.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "picking/PickKernels.h"
#include "picking/RayCollisionVistor.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/PickBlocks.h"

// How the query visitors see a scene layer: its loaded spatial index is
// walked depth first, whole nodes and single entities are pruned by their
// spheres, and the survivors are tested on their model's triangles placed
// where the entity is drawn (a bound proxy's rotation, scale and position
// included). Entities found are reported as their proxies.

using kmt::Vector3D;

namespace {

// Depth first over the loaded nodes, children in reverse list order; nodes
// still being filled by the loader are passed over. The root always passes.
template <class NodeTest, class EntityVisit>
void WalkLoaded(CSceneLayer &layer, NodeTest nodeTest, EntityVisit visitEntity,
                CSceneNode **current = nullptr) {
    CSceneNode *root = layer.GetRootNode();
    if (!root)
        return;
    std::vector<CSceneNode *> stack{root};
    while (!stack.empty()) {
        CSceneNode *node = stack.back();
        stack.pop_back();
        if (node->GetState() != CSceneNode::kLoaded)
            continue;
        if (node != root && !nodeTest(*node))
            continue;
        for (CSceneNode *child : node->GetChildList())
            stack.push_back(child);
        if (current)
            *current = node;
        for (CSceneEntity *entity : node->GetEntitylist())
            visitEntity(*entity);
    }
}

// The proxy a found entity is reported as. An entity found once keeps its
// proxy bound, and under the layer's item lock (held by every pick) the
// bound proxy is the one the layer files under the entity's GUID: reading
// it spares the search among all the layer's proxies that each find would
// otherwise cost.
CEntityProxy *FoundProxy(CSceneLayer &layer, CSceneEntity &entity) {
    if (CEntityProxy *bound = entity.getEntityProxy())
        return bound;
    return layer.GetEntityProxy(entity.GetID());
}

void RecordProxy(CSceneLayer &layer, IntersectVisitor &visitor, CSceneEntity &entity) {
    if (CEntityProxy *proxy = FoundProxy(layer, entity))
        visitor.hitIds.push_back(proxy->GetID());
}

// The entity's sphere where it is drawn (moved with a bound proxy).
struct EntitySphere {
    Vector3D center;
    double radius = 0.0;
    explicit EntitySphere(const CSceneEntity &entity) { entity.GetPlacedSphere(center, radius); }
    explicit EntitySphere(const CSceneNode::PickSphere &placed)
        : center(placed.center), radius(placed.radius) {}
    double PickRadius() const { return EntityPickRadius(radius); }
};

// A child's sphere as its parent's pick index keeps it.
struct NodeSphere {
    const CSceneNode::ChildSphere &child;
    const Vector3D &GetCenter() const { return child.center; }
    double GetRadius() const { return child.radius; }
};

// The volume queries: the loaded nodes depth first (children in reverse
// list order), children and entities tested first by the spheres their node
// keeps, so no lock is taken for the many left out, and whole blocks of
// those spheres passed over when the block's sphere is missed (`chooseBlocks`
// picks the blocks worth testing member by member); entities then by their
// masks and their model, in the node's list order.
template <class Visitor, class BlockChoice, class NodeTest, class EntityTest>
void PickVolume(CSceneLayer &layer, Visitor &visitor, BlockChoice chooseBlocks, NodeTest nodeTest,
                EntityTest entityTest) {
    ScopedLock lock(layer);
    if ((layer.GetVisibleMask() & visitor.visibleMask) == 0)
        return;
    CSceneNode *root = layer.GetRootNode();
    if (!root)
        return;
    struct KeptEntity {
        const CSceneNode::PickSphere *sphere;
        int verdict;
    };
    std::vector<uint32_t> blocks;
    std::vector<const CSceneNode::ChildSphere *> children;
    std::vector<KeptEntity> entities;
    std::vector<CSceneNode *> stack{root};
    while (!stack.empty()) {
        CSceneNode *node = stack.back();
        stack.pop_back();
        if (node->GetState() != CSceneNode::kLoaded)
            continue;
        const std::shared_ptr<const CSceneNode::PickIndex> index = node->GetPickIndex();
        children.clear();
        chooseBlocks(index->childBlocks, blocks);
        for (uint32_t k : blocks)
            for (uint32_t i = index->childBlocks.Begin(k); i < index->childBlocks.End(k); ++i)
                if (nodeTest(NodeSphere{index->children[i]}))
                    children.push_back(&index->children[i]);
        std::sort(children.begin(), children.end(),
                  [](const auto *a, const auto *b) { return a->place < b->place; });
        for (const CSceneNode::ChildSphere *child : children)
            stack.push_back(child->node);
        entities.clear();
        chooseBlocks(index->entityBlocks, blocks);
        for (uint32_t k : blocks)
            for (uint32_t i = index->entityBlocks.Begin(k); i < index->entityBlocks.End(k); ++i) {
                const CSceneNode::PickSphere &placed = index->entities[i];
                // 0 out, 1 test the model, 2 wholly inside
                if (const int verdict = entityTest(EntitySphere(placed)))
                    entities.push_back({&placed, verdict});
            }
        std::sort(entities.begin(), entities.end(), [](const KeptEntity &a, const KeptEntity &b) {
            return a.sphere->place < b.sphere->place;
        });
        for (const KeptEntity &kept : entities) {
            CSceneEntity &entity = *kept.sphere->entity;
            if (!entity.IsVisible(visitor.visibleMask))
                continue;
            if (kept.verdict == 2 || entity.HitTest(visitor))
                RecordProxy(layer, visitor, entity);
        }
    }
}

// Squared chord between a ground-projected centre and the query's centre.
double GroundChordSq(const Vector3D &center, const Vector3D &queryCenter) {
    return DistanceSquared(ProjectToGround(center), queryCenter);
}

// Whether the chord from the ground projection of p to q surely exceeds the
// reach: it is at least their straight distance less p's height, and that
// costs no trigonometry, which the projection spends on every entity of a
// visited node otherwise.
bool SurelyBeyondOnGround(const Vector3D &p, const Vector3D &q, double reach) {
    const double height = std::fabs(p.Length() - CCoordSystem::kEarthRadius);
    return Distance(p, q) - height > reach + 1e-6;
}

} // namespace

void CSceneLayer::PickEntityProxy(Intersect2DCircleVisitor &v) {
    PickVolume(
        *this, v,
        [&](const PickBlocks &blocks, std::vector<uint32_t> &out) {
            blocks.NearOnGround(v.center, v.radius, out);
        },
        [&](const NodeSphere &node) {
            Vector3D direction = node.GetCenter();
            direction.Normalize();
            const double reach = node.GetRadius() + v.radius;
            return direction.Dot(v.centerDirection) >= 0.0 &&
                   !SurelyBeyondOnGround(node.GetCenter(), v.center, reach) &&
                   GroundChordSq(node.GetCenter(), v.center) <= reach * reach;
        },
        [&](const EntitySphere &sphere) {
            const double reach = v.radius + sphere.PickRadius();
            if (SurelyBeyondOnGround(sphere.center, v.center, reach))
                return 0;
            const double s2 = GroundChordSq(sphere.center, v.center);
            if (reach * reach < s2)
                return 0;
            const double inner = v.radius - sphere.radius;
            return inner > 0.0 && inner * inner >= s2 ? 2 : 1;
        });
}

void CSceneLayer::PickEntityProxy(Intersect2DPolygonVisitor &v) {
    if (!v.valid)
        return;
    // The ring's box in longitude and latitude: an entity whose sphere lies
    // wholly beside it has no vertex inside and no edge across.
    double lon0 = DBL_MAX, lon1 = -DBL_MAX, lat0 = DBL_MAX, lat1 = -DBL_MAX;
    for (const kmt::Vector2D &p : v.ring) {
        lon0 = std::min(lon0, p.x);
        lon1 = std::max(lon1, p.x);
        lat0 = std::min(lat0, p.y);
        lat1 = std::max(lat1, p.y);
    }
    auto besideRing = [&](const Vector3D &c, double radius) {
        const double length = c.Length();
        if (length <= 0.0)
            return false;
        const double lat = std::asin(c.z / length), lon = std::atan2(c.y, c.x);
        // Angles the sphere spans on the ground, with room for rounding.
        const double dLat = 1.01 * radius / CCoordSystem::kEarthRadius;
        const double cosLat = std::cos(std::min(std::fabs(lat) + dLat, 1.5));
        const double dLon = dLat / cosLat;
        if (std::fabs(lon) + dLon >= std::numbers::pi)
            return false; // across ±180°: its vertices' longitudes wrap
        return lat + dLat < lat0 || lat - dLat > lat1 || lon + dLon < lon0 || lon - dLon > lon1;
    };
    PickVolume(
        *this, v,
        [&](const PickBlocks &blocks, std::vector<uint32_t> &out) {
            blocks.NearOnGround(v.center, v.radius, out);
        },
        [&](const NodeSphere &node) {
            Vector3D direction = node.GetCenter();
            direction.Normalize();
            const double reach = 1.01 * node.GetRadius() + v.radius;
            return direction.Dot(v.centerDirection) >= 0.0 &&
                   !SurelyBeyondOnGround(node.GetCenter(), v.center, reach) &&
                   GroundChordSq(node.GetCenter(), v.center) <= reach * reach;
        },
        [&](const EntitySphere &sphere) {
            const double reach = v.radius + sphere.PickRadius();
            if (SurelyBeyondOnGround(sphere.center, v.center, reach))
                return 0;
            if (reach * reach < GroundChordSq(sphere.center, v.center))
                return 0;
            return besideRing(sphere.center, sphere.radius) ? 0 : 1;
        });
}

void CSceneLayer::PickEntityProxy(Intersect3DBoxVisitor &v) {
    auto meets = [&](const Vector3D &center, double radius) {
        const Vector3D c = v.ToBoxFrame(center);
        return BoxIntersectsSphereF(SphereF{{float(c.x), float(c.y), float(c.z)}, float(radius)},
                                    v.box);
    };
    // A block's sphere in double precision, with room for the rounding of
    // its members' single-precision tests.
    auto blockMeets = [&](const Vector3D &center, double radius) {
        const Vector3D c = v.ToBoxFrame(center);
        const double p[3] = {c.x, c.y, c.z};
        double e2 = 0.0, scale = radius;
        for (int i = 0; i < 3; ++i) {
            const double lo = double(v.box.center[i]) - v.box.extents[i];
            const double hi = double(v.box.center[i]) + v.box.extents[i];
            const double e = p[i] < lo ? p[i] - lo : (p[i] > hi ? p[i] - hi : 0.0);
            e2 += e * e;
            scale += std::fabs(p[i]) + std::fabs(lo) + std::fabs(hi);
        }
        const double reach = radius + 1e-5 * scale + 1e-3;
        return !(e2 > reach * reach);
    };
    PickVolume(
        *this, v,
        [&](const PickBlocks &blocks, std::vector<uint32_t> &out) {
            blocks.Accepted(blockMeets, out);
        },
        [&](const NodeSphere &node) { return meets(node.GetCenter(), node.GetRadius()); },
        [&](const EntitySphere &sphere) { return meets(sphere.center, sphere.radius) ? 1 : 0; });
}

void CSceneLayer::PickEntityProxy(Intersect3DFrustumVisitor &v) {
    auto meets = [&](const Vector3D &center, double radius) {
        const Vector3D c = center - v.apex;
        return FrustumIntersectsSphereF(SphereF{{float(c.x), float(c.y), float(c.z)}, float(radius)},
                                        v.frustum) != 0;
    };
    // A block's sphere grown by the rounding its members' single-precision
    // tests and its own may make (the planes' distances are of the size of
    // the centre's distance from the apex or of the far distance).
    auto blockMeets = [&](const Vector3D &center, double radius) {
        const double scale =
            Distance(center, v.apex) + radius + std::fabs(double(v.frustum.farDistance));
        return meets(center, radius + 1e-4 * scale + 1e-3);
    };
    PickVolume(
        *this, v,
        [&](const PickBlocks &blocks, std::vector<uint32_t> &out) {
            blocks.Accepted(blockMeets, out);
        },
        [&](const NodeSphere &node) { return meets(node.GetCenter(), node.GetRadius()); },
        [&](const EntitySphere &sphere) { return meets(sphere.center, sphere.radius) ? 1 : 0; });
}

void CSceneLayer::PickEntityProxy(IntersectSphereVisitor &v) {
    const Sphere &q = v.sphere;
    PickVolume(
        *this, v,
        [&](const PickBlocks &blocks, std::vector<uint32_t> &out) {
            blocks.MeetingSphere(q.center, q.radius, out);
        },
        [&](const NodeSphere &node) {
            return Distance(node.GetCenter(), q.center) <= node.GetRadius() + q.radius;
        },
        [&](const EntitySphere &sphere) {
            return Distance(sphere.center, q.center) > sphere.radius + q.radius ? 0 : 1;
        });
}

void CSceneLayer::PickEntityProxy(IntersectRayVisitor &v) {
    ScopedLock lock(*this);
    if ((GetVisibleMask() & v.visibleMask) == 0)
        return;
    struct Hit {
        CSceneEntity *entity;
        float distance;
        Vector3D normal;
    };
    std::vector<Hit> found;
    WalkLoaded(
        *this,
        [&](CSceneNode &node) {
            return RayIntersectsSphere(v.ray.origin, v.ray.direction, node.GetCenter(),
                                       1.01 * node.GetRadius());
        },
        [&](CSceneEntity &entity) {
            if (!entity.IsVisible(v.visibleMask))
                return;
            const EntitySphere sphere(entity);
            const double r = sphere.PickRadius();
            if (!RayIntersectsSphere(v.ray.origin, v.ray.direction, sphere.center, r))
                return;
            if (v.NearestMode() && v.nearest < DistanceF(v.ray.origin, sphere.center) - r)
                return;
            float distance = FLT_MAX;
            Vector3D normal;
            if (entity.HitTest(v, distance, normal)) {
                found.push_back({&entity, distance, normal});
                v.nearest = std::min(v.nearest, distance);
            }
        });
    std::stable_sort(found.begin(), found.end(),
                     [](const Hit &a, const Hit &b) { return a.distance < b.distance; });
    for (const Hit &hit : found) {
        CEntityProxy *proxy = FoundProxy(*this, *hit.entity);
        if (!proxy)
            continue;
        if (v.NearestMode()) {
            v.SetNearestHit(proxy, hit.distance, hit.normal);
            break;
        }
        v.AddHit(proxy, hit.distance);
    }
}

void CSceneLayer::PickEntityProxy(IntersectViewRayVisitor &v) {
    ScopedLock lock(*this);
    if ((GetVisibleMask() & v.visibleMask) == 0)
        return;
    WalkLoaded(
        *this,
        [&](CSceneNode &node) {
            if (!RayIntersectsSphere(v.ray.origin, v.ray.direction, node.GetCenter(), node.GetRadius()))
                return false;
            const float d = DistanceF(v.ray.origin, node.GetCenter()) - node.GetRadius();
            return !(d > 0.0f && v.nearest < d * d);
        },
        [&](CSceneEntity &entity) { entity.HitTest(v); });
}

void CSceneLayer::CollideEntities(RayCollisionVistor &v) {
    ScopedLock lock(*this);
    CSceneNode *root = GetRootNode();
    if (!root)
        return;
    Vector3D up = v.ray.origin;
    up.Normalize();
    const Vector3D d = v.ray.direction;
    Vector3D side = d ^ up;
    side.Normalize();
    const kmt::Ray rays[2] = {
        kmt::Ray(v.ray.origin - side * v.halfWidth + up * v.upperExtent, d),
        kmt::Ray(v.ray.origin + side * v.halfWidth + up * v.upperExtent, d)};
    const float reach = float(v.reach);
    CSceneNode *current = nullptr;
    // The nearest acceptable hit of every candidate: the first found can lie
    // behind a nearer wall.
    WalkLoaded(
        *this,
        [&](CSceneNode &node) {
            for (const kmt::Ray &ray : rays) {
                const Sphere::RayHit hit = Sphere(node.GetRadius(), node.GetCenter()).IntersectRay(ray);
                if (hit.hit && hit.distance < reach)
                    return true;
            }
            return false;
        },
        [&](CSceneEntity &entity) {
            const EntitySphere sphere(entity);
            for (const kmt::Ray &ray : rays) {
                const Sphere::RayHit near = Sphere(sphere.radius, sphere.center).IntersectRay(ray);
                if (!near.hit || near.distance >= reach)
                    continue;
                float distance = FLT_MAX;
                Vector3D normal;
                if (entity.HitTest(ray, distance, normal, reach) && normal.Dot(d) < 0.0 &&
                    distance < reach && distance < v.Result().distance)
                    v.Accept(distance, normal, current);
            }
        },
        &current);
}

long Intersect2DCircleVisitor::apply(CSceneLayer &node) {
    node.PickEntityProxy(*this);
    return 0;
}

long Intersect2DPolygonVisitor::apply(CSceneLayer &node) {
    if (!valid)
        return 1;
    node.PickEntityProxy(*this);
    return 0;
}

long Intersect3DBoxVisitor::apply(CSceneLayer &node) {
    node.PickEntityProxy(*this);
    return 0;
}

long Intersect3DFrustumVisitor::apply(CSceneLayer &node) {
    node.PickEntityProxy(*this);
    return 0;
}

long IntersectSphereVisitor::apply(CSceneLayer &node) {
    node.PickEntityProxy(*this);
    return 0;
}

long IntersectRayVisitor::apply(CSceneLayer &node) {
    if (!Picks(kPickSceneLayers))
        return 1;
    node.PickEntityProxy(*this);
    return 0;
}

long IntersectViewRayVisitor::apply(CSceneLayer &node) {
    if (!Picks(kPickSceneLayers))
        return 1;
    node.PickEntityProxy(*this);
    return 0;
}

long RayCollisionVistor::apply(CSceneLayer &node) {
    node.CollideEntities(*this);
    return 0;
}
