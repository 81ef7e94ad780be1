#include <cfloat>
#include <vector>

#include "core/GeometryQueries.h"
#include "core/Sphere.h"
#include "models/CModel.h"
#include "models/CTerrainVideo.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectToolTipHoverVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "picking/PickKernels.h"
#include "picking/VolumeQueryVisitor.h"

// The query visitors' visits of models and terrain videos. A model is its
// mesh's triangles placed by the model's scale, rotation and position (or
// its bounding box, for models flagged for box picks).

using kmt::Vector3D;

namespace {

struct ModelMesh {
    kmt::Matrix4D matrix;
    float *vertices = nullptr;
    int count = 0;
    explicit ModelMesh(CModel &model) { count = model.GetVBPointer(matrix, vertices); }
    PickFrame Frame() const {
        return PickFrame(matrix, Vector3D(matrix.m[12], matrix.m[13], matrix.m[14]));
    }
    bool Empty() const { return !vertices || count <= 0; }
};

// The ray against the model's box or triangles; the world distance.
bool ModelRayHit(IntersectRayVisitor &v, CModel &node, float &distance) {
    const ModelMesh mesh(node);
    const PickFrame frame = mesh.Frame();
    const kmt::Ray local = frame.ToLocal(v.ray);
    float t;
    bool hit;
    if (node.GetBoxPick())
        hit = node.GetBoundingBox().HitTest(local, t);
    else
        hit = !mesh.Empty() && NearestTriangleHit(local, mesh.vertices, mesh.count / 3, t);
    if (hit)
        distance = v.WorldDistance(frame, local, t);
    return hit;
}

} // namespace

long IntersectRayVisitor::apply(CModel &node) {
    if (!Picks(kPickModels))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1 || node.GetScaleFactor() == 0.0)
        return 1;
    float distance = 0.0f;
    return RecordOrMiss(node, ModelRayHit(*this, node, distance), distance);
}

long IntersectRayVisitor::apply(CTerrainVideo &) {
    // Videos lie on the terrain: the terrain pick answers for them.
    return 0;
}

long IntersectViewRayVisitor::apply(CModel &node) {
    if (!Picks(kPickModels))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1 || node.GetScaleFactor() == 0.0)
        return 1;
    if (node.GetBoxPick()) {
        // Hit on its box, not snapped; squared as every distance here.
        float distance = 0.0f;
        return RecordOrMiss(node, ModelRayHit(*this, node, distance), distance);
    }
    const ModelMesh mesh(node);
    if (mesh.Empty())
        return 1;
    const PickFrame frame = mesh.Frame();
    Snap snap(*this);
    for (int i = 0; i < mesh.count; ++i)
        snap.Vertex(frame.ToWorld(mesh.vertices + 3 * i));
    for (int i = 0; i + 2 < mesh.count; i += 3) {
        const Vector3D a = frame.ToWorld(mesh.vertices + 3 * i);
        const Vector3D b = frame.ToWorld(mesh.vertices + 3 * (i + 1));
        const Vector3D c = frame.ToWorld(mesh.vertices + 3 * (i + 2));
        snap.Edge(a, b);
        snap.Edge(b, c);
        snap.Edge(c, a);
    }
    return snap.Finish(node);
}

long VolumeQueryVisitor::apply(CModel &node) {
    ScopedLock lock(node);
    if (SkipsMeshlessModels() && !node.IsMeshLoaded())
        return 1;
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    Verdict verdict = NewVerdict();
    const ModelMesh mesh(node);
    const PickFrame frame = mesh.Frame();
    for (int i = 0; !mesh.Empty() && i < mesh.count; ++i)
        if (!verdict.Offer(IsInside(frame.ToWorld(mesh.vertices + 3 * i))))
            break;
    return Conclude(node, verdict);
}

long VolumeQueryVisitor::apply(CTerrainVideo &node) {
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    Verdict verdict = NewVerdict();
    std::vector<Vector3D> corners;
    for (int i = 0; i < 4; ++i)
        corners.push_back(node.GetGroundPoint(i));
    OfferAll(verdict, corners);
    return Conclude(node, verdict);
}

long IntersectSphereVisitor::apply(CTerrainVideo &) {
    return 0;
}

long IntersectSphereVisitor::apply(CModel &node) {
    ScopedLock lock(node);
    if (!TestBoundingSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius()) ||
        node.GetScaleFactor() == 0.0 || !node.IsMeshLoaded())
        return 1;
    const ModelMesh mesh(node);
    const PickFrame frame = mesh.Frame();
    if (Containment()) {
        // The first vertex of every triangle; no triangle: kept.
        bool all = true;
        for (int i = 0; all && i + 2 < mesh.count; i += 3)
            all = Within(frame.ToWorld(mesh.vertices + 3 * i));
        return Conclude(node, all);
    }
    const Sphere local(sphere.radius, frame.ToLocalVector(sphere.center - frame.Position()));
    for (int i = 0; !mesh.Empty() && i + 2 < mesh.count; i += 3) {
        const float *t = mesh.vertices + 3 * i;
        if (local.IntersectsTriangle({t[0], t[1], t[2]}, {t[3], t[4], t[5]}, {t[6], t[7], t[8]}))
            return Conclude(node, true);
    }
    return 1;
}

long IntersectToolTipHoverVisitor::apply(CTerrainVideo &) {
    ++groundCount;
    return 0;
}
