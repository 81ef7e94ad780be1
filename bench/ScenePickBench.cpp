// Picking a loaded scene layer:
// - ray picks through 10,000 buildings of 100 triangles (1,000,000
//   triangles, each building its own model), nearest mode and the camera's
//   limited ray, against a brute-force ray/triangle loop over the same
//   placed triangles (goal: at least 50x its rate), with a plain
//   median-split BVH over the same triangles reported beside;
// - circle, box, polygon and frustum queries (intersection) over 1,000,000
//   entities against GEOS's STRtree queried with each query's bounding box
//   over the same entity boxes, followed by the same exact entity test
//   (goal: at least 1.0x its rate); the scene's index either of page-sized
//   leaves of 976 entities or with each page split into 16 nodes of 61
//   (each kind's city, about 1.1 GB, is made at its first use and kept, so
//   the two may be interleaved). Before timing, every query runs both ways
//   once and must find the same entities.
#include <benchmark/benchmark.h>

#include <geos_c.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/CCoordSystem.h"
#include "core/GeometryKernelsF.h"
#include "core/GeometryQueries.h"
#include "core/ProjectedCoordinates.h"
#include "core/SphereF.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/PickKernels.h"
#include "picking/RayCollisionVistor.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/SceneBlobs.h"
#include "support/ModelBlobs.h"
#include "support/ScenePages.h"

namespace {

using kmt::Vector3D;

constexpr uint32_t kSceneId = 41;

uint64_t ModelId(int i) {
    return (uint64_t(kSceneId) << 32) | uint64_t(i + 1);
}

// A building of 100 triangles: four walls of 3 x 4 panels (96 triangles)
// around a 20 x 20 m footprint, 30 m tall, and a roof of two panels.
std::vector<float> BuildingTriangles(float width) {
    std::vector<float> t;
    auto quad = [&](const Vector3D &a, const Vector3D &b, const Vector3D &c, const Vector3D &d) {
        for (const Vector3D *p : {&a, &b, &c, &a, &c, &d})
            t.insert(t.end(), {float(p->x), float(p->y), float(p->z)});
    };
    const double h = width * 0.5;
    const Vector3D corners[4] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    for (int w = 0; w < 4; ++w) {
        const Vector3D a = corners[w], b = corners[(w + 1) % 4];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) {
                const Vector3D p0 = a + (b - a) * (i / 3.0), p1 = a + (b - a) * ((i + 1) / 3.0);
                const double z0 = 7.5 * j, z1 = 7.5 * (j + 1);
                quad(p0 + Vector3D(0, 0, z0), p1 + Vector3D(0, 0, z0), p1 + Vector3D(0, 0, z1),
                     p0 + Vector3D(0, 0, z1));
            }
    }
    const Vector3D top(0, 0, 30);
    quad(corners[0] + top, corners[1] + top, corners[2] + top, Vector3D(0, 0, 30));
    quad(corners[2] + top, corners[3] + top, corners[0] + top, Vector3D(0, 0, 30));
    return t;
}

CSceneModel *MakeModel(CSceneLayer &layer, uint64_t id, float width) {
    test::ModelBlob blob;
    blob.primitives.resize(1);
    blob.primitives[0].positions = BuildingTriangles(width);
    const std::vector<uint8_t> bytes = blob.Bytes();
    CMemoryStream stream(bytes.data(), int32_t(bytes.size()));
    stream.Skip(2);
    CSceneModel *model = CSceneModel::Create(CSceneModel::kBuilding, &layer, id);
    model->Read(stream, 1);
    return model;
}

// A city of `leaves` x `leaves` loaded nodes of `cell` metres under the
// root, each holding `perLeaf` buildings, or (split > 1) split again into
// split x split nodes sharing them; every entity has its model.
struct City {
    City(int leaves, int perLeaf, double cell, int models, uint32_t seed, int split = 1)
        : layer(MyGUID{}) {
        CreatePCS(kSceneId, test::kSceneUtm50N);
        CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
        layer.SetSceneID(kSceneId);
        for (int i = 0; i < models; ++i)
            layer.AddModel(ModelId(i), MakeModel(layer, ModelId(i), 20.0f));
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> offset(-0.5, 0.5);
        const int cells = leaves * leaves;
        test::IndexPage page(1 + cells + (split > 1 ? cells * split * split : 0));
        uint32_t nextId = 2;
        // Square cells of a side around a centre, as child records.
        auto grid = [&](double x, double y, double side, int n) {
            std::vector<test::ChildRecord> children;
            const double step = side / n;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    children.push_back({nextId++, x - side / 2 + step * (i + 0.5),
                                        y - side / 2 + step * (j + 0.5), 15.0,
                                        step * 0.75 + 30.0});
            return children;
        };
        int n = 0;
        auto fill = [&](const test::ChildRecord &node, double side, int count) {
            std::vector<test::EntityRecord> records(static_cast<size_t>(count));
            for (test::EntityRecord &e : records) {
                e.model = ModelId(n++ % models);
                e.translate[0] = e.center[0] = node.x + side * offset(random);
                e.translate[1] = e.center[1] = node.y + side * offset(random);
                e.translate[2] = 0.0;
                e.center[2] = 15.0;
                e.radius = 22.0;
            }
            page.Node(node.id, records, {});
        };
        const std::vector<test::ChildRecord> children =
            grid(test::kCityX, test::kCityY, leaves * cell, leaves);
        page.Node(1, {}, children);
        for (const test::ChildRecord &child : children) {
            if (split <= 1) {
                fill(child, cell, perLeaf);
                continue;
            }
            const std::vector<test::ChildRecord> parts = grid(child.x, child.y, cell, split);
            page.Node(child.id, {}, parts);
            for (const test::ChildRecord &part : parts)
                fill(part, cell / split, perLeaf / (split * split));
        }
        {
            ScopedLock item(layer);
            ReadSceneIndexPage(page.Get().data(), page.Get().size(), *layer.GetRootNode());
        }
        std::vector<CSceneNode *> stack{layer.GetRootNode()};
        while (!stack.empty()) {
            CSceneNode *node = stack.back();
            stack.pop_back();
            for (CSceneNode *child : node->GetChildList())
                stack.push_back(child);
            for (CSceneEntity *entity : node->GetEntitylist()) {
                entity->LoadResource();
                entity->UpdateTransform();
                entities.push_back(entity);
            }
        }
        origin = Vector3D(test::kCityX, test::kCityY, 0.0);
        ProjectedToWorld(origin, kSceneId);
    }
    // A world point from scene coordinates.
    static Vector3D World(double x, double y, double z) {
        Vector3D p(x, y, z);
        ProjectedToWorld(p, kSceneId);
        return p;
    }

    CSceneLayer layer;
    std::vector<CSceneEntity *> entities;
    Vector3D origin; // the city's centre on the ground, world
};

// ---- Ray picks ----------------------------------------------------------

struct RayCity : City {
    static constexpr int kLeaves = 10, kPerLeaf = 100;
    static constexpr double kCell = 200.0;
    RayCity() : City(kLeaves, kPerLeaf, kCell, kLeaves * kLeaves * kPerLeaf, 7) {
        // Every placed triangle, relative to the city's centre.
        for (CSceneEntity *entity : entities) {
            kmt::Matrix4D m;
            float *v = nullptr;
            const int count = entity->GetVBPointer(m, v);
            const PickFrame frame(m, Vector3D(m.m[12], m.m[13], m.m[14]));
            for (int i = 0; i < count; ++i) {
                const Vector3D p = frame.ToWorld(v + 3 * i) - origin;
                triangles.insert(triangles.end(), {float(p.x), float(p.y), float(p.z)});
            }
        }
        // Eyes 300 m above the city looking down at ground points, tilted.
        std::mt19937 random(3);
        std::uniform_real_distribution<double> c(-900.0, 900.0), tilt(-150.0, 150.0);
        for (int i = 0; i < 1024; ++i) {
            const double x = test::kCityX + c(random), y = test::kCityY + c(random);
            const Vector3D eye = World(x, y, 300.0);
            Vector3D direction = World(x + tilt(random), y + tilt(random), 0.0) - eye;
            direction.Normalize();
            rays.emplace_back(eye, direction);
            // The camera's ray: 15 m up, level, towards a random bearing.
            const double a = 2.0 * std::numbers::pi * i / 1024.0;
            const Vector3D from = World(x, y, 15.0);
            Vector3D ahead = World(x + 100.0 * std::cos(a), y + 100.0 * std::sin(a), 15.0) - from;
            ahead.Normalize();
            levelRays.emplace_back(from, ahead);
        }
    }
    std::vector<float> triangles;
    std::vector<kmt::Ray> rays, levelRays;
};

RayCity &Rays() {
    static RayCity city;
    return city;
}

constexpr float kReach = 50.0f;

void BM_ScenePickRayNearest(benchmark::State &state) {
    RayCity &city = Rays();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const kmt::Ray &ray = city.rays[i++ & 1023];
        IntersectRayVisitor v(ray.origin, ray.direction, 0);
        city.layer.accept(v);
        hits += v.hits.size();
    }
    state.counters["hit share"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ScenePickRayNearest);

void BM_ScenePickRayLimited(benchmark::State &state) {
    RayCity &city = Rays();
    size_t i = 0, hits = 0;
    RayCollisionVistor v;
    for (auto _ : state) {
        const kmt::Ray &ray = city.levelRays[i++ & 1023];
        v.ResetResult();
        v.SetRay(ray.origin, ray.direction, kReach);
        city.layer.accept(v);
        hits += v.Result().hit;
    }
    state.counters["hit share"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ScenePickRayLimited);

// Every triangle, nearest hit (within the limit when given).
float BruteForce(const std::vector<float> &t, const kmt::Ray &ray, const Vector3D &origin,
                 float limit) {
    const Float4 o = (ray.origin - origin).ToFloat4(), d = ray.direction.ToFloat4();
    float best = limit;
    for (size_t k = 0; k + 8 < t.size(); k += 9) {
        float hit;
        if (RayIntersectsTriangleF(o, d, Float4(t[k], t[k + 1], t[k + 2]),
                                   Float4(t[k + 3], t[k + 4], t[k + 5]),
                                   Float4(t[k + 6], t[k + 7], t[k + 8]), hit) &&
            hit < best)
            best = hit;
    }
    return best;
}

void BM_BruteForceRayTriangles(benchmark::State &state) {
    RayCity &city = Rays();
    const bool limited = state.range(0) != 0;
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const kmt::Ray &ray = (limited ? city.levelRays : city.rays)[i++ & 1023];
        const float limit = limited ? kReach : FLT_MAX;
        hits += BruteForce(city.triangles, ray, city.origin, limit) < limit;
    }
    state.counters["hit share"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BruteForceRayTriangles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A plain bounding-volume hierarchy: boxes split at the median centroid of
// their longest axis, leaves of up to 4 triangles, nearest-first descent.
class MedianBvh {
public:
    explicit MedianBvh(const std::vector<float> &triangles) : m_t(triangles) {
        const int n = int(triangles.size() / 9);
        m_order.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            m_order[size_t(i)] = i;
        m_nodes.reserve(size_t(n));
        m_nodes.emplace_back();
        Build(0, 0, n);
    }
    float Nearest(const kmt::Ray &ray, const Vector3D &origin, float limit) const {
        const Vector3D o = ray.origin - origin;
        const float ox = float(o.x), oy = float(o.y), oz = float(o.z);
        const float ix = 1.0f / float(ray.direction.x), iy = 1.0f / float(ray.direction.y),
                    iz = 1.0f / float(ray.direction.z);
        const Float4 of = o.ToFloat4(), df = ray.direction.ToFloat4();
        float best = limit;
        int stack[64];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node &node = m_nodes[size_t(stack[--top])];
            if (Entry(node, ox, oy, oz, ix, iy, iz) >= best)
                continue;
            if (node.count > 0) {
                for (int k = node.first; k < node.first + node.count; ++k) {
                    const float *t = &m_t[size_t(m_order[size_t(k)]) * 9];
                    float hit;
                    if (RayIntersectsTriangleF(of, df, Float4(t[0], t[1], t[2]),
                                               Float4(t[3], t[4], t[5]), Float4(t[6], t[7], t[8]),
                                               hit) &&
                        hit < best)
                        best = hit;
                }
                continue;
            }
            const float a = Entry(m_nodes[size_t(node.left)], ox, oy, oz, ix, iy, iz);
            const float b = Entry(m_nodes[size_t(node.left + 1)], ox, oy, oz, ix, iy, iz);
            // The nearer child is taken first.
            stack[top++] = a < b ? node.left + 1 : node.left;
            stack[top++] = a < b ? node.left : node.left + 1;
        }
        return best;
    }

private:
    struct Node {
        float lo[3], hi[3];
        int left = 0; // children at left, left + 1
        int first = 0, count = 0;
    };
    static float Entry(const Node &n, float ox, float oy, float oz, float ix, float iy, float iz) {
        float t0 = 0.0f, t1 = FLT_MAX;
        const float o[3] = {ox, oy, oz}, inv[3] = {ix, iy, iz};
        for (int a = 0; a < 3; ++a) {
            float n0 = (n.lo[a] - o[a]) * inv[a], n1 = (n.hi[a] - o[a]) * inv[a];
            if (n0 > n1)
                std::swap(n0, n1);
            t0 = std::max(t0, n0);
            t1 = std::min(t1, n1);
        }
        return t0 <= t1 ? t0 : FLT_MAX;
    }
    float Centroid(int tri, int axis) const {
        const float *t = &m_t[size_t(tri) * 9];
        return t[axis] + t[3 + axis] + t[6 + axis];
    }
    // Fills the node at `slot` (children are appended side by side).
    void Build(int slot, int first, int count) {
        Node node;
        for (int a = 0; a < 3; ++a) {
            node.lo[a] = FLT_MAX;
            node.hi[a] = -FLT_MAX;
        }
        for (int k = first; k < first + count; ++k)
            for (int v = 0; v < 3; ++v)
                for (int a = 0; a < 3; ++a) {
                    const float c = m_t[size_t(m_order[size_t(k)]) * 9 + size_t(3 * v + a)];
                    node.lo[a] = std::min(node.lo[a], c);
                    node.hi[a] = std::max(node.hi[a], c);
                }
        if (count <= 4) {
            node.first = first;
            node.count = count;
            m_nodes[size_t(slot)] = node;
            return;
        }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (node.hi[a] - node.lo[a] > node.hi[axis] - node.lo[axis])
                axis = a;
        const int half = count / 2;
        std::nth_element(m_order.begin() + first, m_order.begin() + first + half,
                         m_order.begin() + first + count,
                         [&](int a, int b) { return Centroid(a, axis) < Centroid(b, axis); });
        node.left = int(m_nodes.size());
        m_nodes.emplace_back();
        m_nodes.emplace_back();
        m_nodes[size_t(slot)] = node;
        Build(node.left, first, half);
        Build(node.left + 1, first + half, count - half);
    }

    const std::vector<float> &m_t;
    std::vector<int> m_order;
    std::vector<Node> m_nodes;
};

void BM_MedianBvhRay(benchmark::State &state) {
    RayCity &city = Rays();
    static const MedianBvh bvh(city.triangles);
    const bool limited = state.range(0) != 0;
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const kmt::Ray &ray = (limited ? city.levelRays : city.rays)[i++ & 1023];
        const float limit = limited ? kReach : FLT_MAX;
        hits += bvh.Nearest(ray, city.origin, limit) < limit;
    }
    state.counters["hit share"] = double(hits) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MedianBvhRay)->Arg(0)->Arg(1);

// ---- Volume queries over 1,000,000 entities ------------------------------

// 32 x 32 pages of 977 buildings on 500 m each (16 km across), sharing 16
// models; every entity's box (scene coordinates) in a GEOS STRtree.
struct VolumeCity : City {
    static constexpr int kLeaves = 32, kPerLeaf = 976;
    static constexpr double kCell = 500.0;
    explicit VolumeCity(int split)
        : City(kLeaves, kPerLeaf, kCell, 16, 11, split), geos(GEOS_init_r()) {
        tree = GEOSSTRtree_create_r(geos, 10);
        for (CSceneEntity *entity : entities) {
            const Vector3D &t = entity->GetTranslate();
            const double r = entity->GetRadius();
            boxes.push_back(
                GEOSGeom_createRectangle_r(geos, t.x - r, t.y - r, t.x + r, t.y + r));
            GEOSSTRtree_insert_r(geos, tree, boxes.back(), entity);
        }
        // Queries about the middle of the city (scene coordinates).
        std::mt19937 random(5);
        std::uniform_real_distribution<double> c(-6000.0, 6000.0);
        for (int i = 0; i < kQueries; ++i)
            centres.push_back({test::kCityX + c(random), test::kCityY + c(random)});
        // The first query builds the tree.
        GEOSGeometry *probe = GEOSGeom_createRectangle_r(geos, 0, 0, 1, 1);
        GEOSSTRtree_query_r(geos, tree, probe, [](void *, void *) {}, nullptr);
        GEOSGeom_destroy_r(geos, probe);
    }
    ~VolumeCity() {
        GEOSSTRtree_destroy_r(geos, tree);
        for (GEOSGeometry *g : boxes)
            GEOSGeom_destroy_r(geos, g);
        GEOS_finish_r(geos);
    }
    // The entities whose boxes meet the scene-coordinate envelope.
    void Candidates(double x0, double y0, double x1, double y1, std::vector<CSceneEntity *> &out) {
        out.clear();
        GEOSGeometry *envelope = GEOSGeom_createRectangle_r(geos, x0, y0, x1, y1);
        GEOSSTRtree_query_r(
            geos, tree, envelope,
            [](void *item, void *user) {
                static_cast<std::vector<CSceneEntity *> *>(user)->push_back(
                    static_cast<CSceneEntity *>(item));
            },
            &out);
        GEOSGeom_destroy_r(geos, envelope);
    }
    // Reported as the layer reports a find: by the proxy bound to the
    // entity, searching the layer's proxies only for an unbound one, so both
    // sides pay the same for turning a found entity into its id.
    void Record(IntersectVisitor &v, CSceneEntity &entity) {
        CEntityProxy *proxy = entity.getEntityProxy();
        if (!proxy)
            proxy = layer.GetEntityProxy(entity.GetID());
        if (proxy)
            v.hitIds.push_back(proxy->GetID());
    }

    static constexpr int kQueries = 256;
    GEOSContextHandle_t geos;
    GEOSSTRtree *tree = nullptr;
    std::vector<GEOSGeometry *> boxes;
    std::vector<std::pair<double, double>> centres;
};

// Pages of 976 entities each (split 1), or each page split into 4 x 4
// nodes of 61 (split 4).
VolumeCity &Volumes(int split) {
    static std::map<int, std::unique_ptr<VolumeCity>> cities;
    std::unique_ptr<VolumeCity> &city = cities[split];
    if (!city)
        city = std::make_unique<VolumeCity>(split);
    return *city;
}

constexpr double kQueryRadius = 100.0;

double GroundChordSq(const Vector3D &p, const Vector3D &centre) {
    return DistanceSquared(ProjectToGround(p), centre);
}

// The four queries about a centre (scene coordinates), in intersection mode,
// with the scene-coordinate envelope that holds each.
struct Queries {
    static std::unique_ptr<Intersect2DCircleVisitor> Circle(double x, double y) {
        auto v = std::make_unique<Intersect2DCircleVisitor>(0.0, 0.0, kQueryRadius, 0);
        v->center = ProjectToGround(City::World(x, y, 0.0));
        v->centerDirection = v->center / v->center.Length();
        return v;
    }
    static std::unique_ptr<Intersect3DBoxVisitor> Box(double x, double y) {
        return std::make_unique<Intersect3DBoxVisitor>(City::World(x, y, 0.0), 2 * kQueryRadius,
                                                       2 * kQueryRadius, 50.0, 0);
    }
    static std::vector<kmt::Vector2D> Ring(double x, double y) {
        std::vector<kmt::Vector2D> ring;
        for (int k = 0; k < 8; ++k) {
            const double a = 2.0 * std::numbers::pi * k / 8.0;
            const double r = (k % 2 ? 0.7 : 1.0) * kQueryRadius;
            Vector3D g = City::World(x + r * std::cos(a), y + r * std::sin(a), 0.0);
            WorldToGeodetic(g);
            ring.emplace_back(g.z * 180.0 / std::numbers::pi, g.y * 180.0 / std::numbers::pi);
        }
        return ring;
    }
    static std::unique_ptr<Intersect2DPolygonVisitor> Polygon(double x, double y) {
        return std::make_unique<Intersect2DPolygonVisitor>(Ring(x, y), 0);
    }
    static std::unique_ptr<Intersect3DFrustumVisitor> Frustum(double x, double y) {
        return std::make_unique<Intersect3DFrustumVisitor>(
            City::World(x, y, 100.0), City::World(x + 2 * kQueryRadius, y, 0.0), 0.6, 0.4, 0);
    }
};

// The layer's own pick of each query kind, and the STRtree peer: candidates
// of the query's envelope, the same sphere test the layer makes of an
// entity, then the same entity test.
enum QueryKind { kCircle, kBox, kPolygon, kFrustum };

std::vector<std::string> LayerQuery(VolumeCity &city, QueryKind kind, double x, double y) {
    switch (kind) {
    case kCircle: {
        auto v = Queries::Circle(x, y);
        city.layer.accept(*v);
        return std::move(v->hitIds);
    }
    case kBox: {
        auto v = Queries::Box(x, y);
        city.layer.accept(*v);
        return std::move(v->hitIds);
    }
    case kPolygon: {
        auto v = Queries::Polygon(x, y);
        city.layer.accept(*v);
        return std::move(v->hitIds);
    }
    case kFrustum: {
        auto v = Queries::Frustum(x, y);
        city.layer.accept(*v);
        return std::move(v->hitIds);
    }
    }
    return {};
}

std::vector<std::string> TreeQuery(VolumeCity &city, QueryKind kind, double x, double y,
                                   std::vector<CSceneEntity *> &candidates) {
    auto sphereOf = [](CSceneEntity &e, Vector3D &c, double &r) { e.GetPlacedSphere(c, r); };
    Vector3D c;
    double r = 0.0;
    switch (kind) {
    case kCircle: {
        auto v = Queries::Circle(x, y);
        // UTM's scale stays within 0.1% here.
        const double e = kQueryRadius * 1.01;
        city.Candidates(x - e, y - e, x + e, y + e, candidates);
        for (CSceneEntity *entity : candidates) {
            if (!entity->IsVisible(v->visibleMask))
                continue;
            sphereOf(*entity, c, r);
            const double s2 = GroundChordSq(c, v->center);
            const double reach = v->radius + r;
            if (reach * reach < s2)
                continue;
            const double inner = v->radius - r;
            if ((inner > 0.0 && inner * inner >= s2) || entity->HitTest(*v))
                city.Record(*v, *entity);
        }
        return std::move(v->hitIds);
    }
    case kBox: {
        auto v = Queries::Box(x, y);
        const double e = kQueryRadius * 1.42; // the box turned with the grid
        city.Candidates(x - e, y - e, x + e, y + e, candidates);
        for (CSceneEntity *entity : candidates) {
            if (!entity->IsVisible(v->visibleMask))
                continue;
            sphereOf(*entity, c, r);
            const Vector3D b = v->ToBoxFrame(c);
            if (BoxIntersectsSphereF(SphereF{{float(b.x), float(b.y), float(b.z)}, float(r)},
                                     v->box) &&
                entity->HitTest(*v))
                city.Record(*v, *entity);
        }
        return std::move(v->hitIds);
    }
    case kPolygon: {
        auto v = Queries::Polygon(x, y);
        const double e = kQueryRadius * 1.01;
        city.Candidates(x - e, y - e, x + e, y + e, candidates);
        for (CSceneEntity *entity : candidates) {
            if (!entity->IsVisible(v->visibleMask))
                continue;
            sphereOf(*entity, c, r);
            const double reach = v->radius + r;
            if (reach * reach >= GroundChordSq(c, v->center) && entity->HitTest(*v))
                city.Record(*v, *entity);
        }
        return std::move(v->hitIds);
    }
    case kFrustum: {
        auto v = Queries::Frustum(x, y);
        // The far plane reaches 2 r ahead and about r to each side.
        const double e = kQueryRadius * 1.2;
        city.Candidates(x - e, y - e, x + 2 * kQueryRadius + e, y + e, candidates);
        for (CSceneEntity *entity : candidates) {
            if (!entity->IsVisible(v->visibleMask))
                continue;
            sphereOf(*entity, c, r);
            const Vector3D a = c - v->apex;
            if (FrustumIntersectsSphereF(SphereF{{float(a.x), float(a.y), float(a.z)}, float(r)},
                                         v->frustum) != 0 &&
                entity->HitTest(*v))
                city.Record(*v, *entity);
        }
        return std::move(v->hitIds);
    }
    }
    return {};
}

// Every query once, both ways, before timing either: the same entities
// must be found (in any order), and the proxies of those found exist from
// then on (made at a query's first find, for both ways alike), as do the
// placed spheres the layer keeps for each node it reaches.
bool SameFindings(VolumeCity &city, QueryKind kind) {
    std::vector<CSceneEntity *> candidates;
    for (const auto &[x, y] : city.centres) {
        std::vector<std::string> layer = LayerQuery(city, kind, x, y);
        std::vector<std::string> tree = TreeQuery(city, kind, x, y, candidates);
        std::sort(layer.begin(), layer.end());
        std::sort(tree.begin(), tree.end());
        if (layer != tree)
            return false;
    }
    return true;
}

void BM_SceneVolumeQuery(benchmark::State &state) {
    VolumeCity &city = Volumes(int(state.range(1)));
    const QueryKind kind = QueryKind(state.range(0));
    if (!SameFindings(city, kind)) {
        state.SkipWithError("the layer and the STRtree found different entities");
        return;
    }
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const auto &[x, y] = city.centres[i++ % VolumeCity::kQueries];
        found += LayerQuery(city, kind, x, y).size();
    }
    state.counters["found"] = double(found) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SceneVolumeQuery)
    ->ArgNames({"circle0_box1_polygon2_frustum3", "split"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4}})
    ->Unit(benchmark::kMicrosecond);

void BM_GeosStrTreeVolumeQuery(benchmark::State &state) {
    VolumeCity &city = Volumes(int(state.range(1)));
    const QueryKind kind = QueryKind(state.range(0));
    if (!SameFindings(city, kind)) {
        state.SkipWithError("the layer and the STRtree found different entities");
        return;
    }
    std::vector<CSceneEntity *> candidates;
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const auto &[x, y] = city.centres[i++ % VolumeCity::kQueries];
        found += TreeQuery(city, kind, x, y, candidates).size();
    }
    state.counters["found"] = double(found) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GeosStrTreeVolumeQuery)
    ->ArgNames({"circle0_box1_polygon2_frustum3", "split"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
