#include <cfloat>
#include <vector>

#include "core/GeometryQueries.h"
#include "core/Sphere.h"
#include "labels/LabelPickGeometry.h"
#include "models/CCharacter.h"
#include "models/CDrawHelperAxis.h"
#include "models/CDynamicObject.h"
#include "models/CModel.h"
#include "models/CTerrainVideo.h"
#include "models/Emitter.h"
#include "models/ParticleEffect.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectToolTipHoverVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "picking/PickKernels.h"
#include "picking/VolumeQueryVisitor.h"

// The query visitors' visits of models, moving objects, particle effects,
// the editor's axes and terrain videos. A model is its mesh's triangles
// placed by the model's scale, rotation and position (or its bounding box,
// for models flagged for box picks); a moving object showing a model is
// that model, one showing a label that label's rectangle; a character is
// its box in its model frame; an effect is its emitter box; the axes are
// their triangles.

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

// The ray against the model's box (`box`, the model's own unless a moving
// object gives its own) or triangles; the world distance.
bool ModelRayHit(IntersectRayVisitor &v, CModel &node, float &distance,
                 const CBoundingBox *box = nullptr) {
    const ModelMesh mesh(node);
    const PickFrame frame = mesh.Frame();
    const kmt::Ray local = frame.ToLocal(v.ray);
    float t;
    bool hit;
    if (node.GetBoxPick())
        hit = (box ? *box : node.GetBoundingBox()).HitTest(local, t);
    else
        hit = !mesh.Empty() && NearestTriangleHit(local, mesh.vertices, mesh.count / 3, t);
    if (hit)
        distance = v.WorldDistance(frame, local, t);
    return hit;
}

// The model's vertices through a volume query's point test.
VolumeQueryVisitor::Verdict ModelVerdict(VolumeQueryVisitor &v, CModel &model) {
    VolumeQueryVisitor::Verdict verdict = v.NewVerdict();
    const ModelMesh mesh(model);
    const PickFrame frame = mesh.Frame();
    for (int i = 0; !mesh.Empty() && i < mesh.count; ++i)
        if (!verdict.Offer(v.IsInside(frame.ToWorld(mesh.vertices + 3 * i))))
            break;
    return verdict;
}

// The model's triangles against the sphere: containment by the first vertex
// of every triangle (no triangle: kept), intersection by any triangle.
bool ModelInSphere(const IntersectSphereVisitor &v, CModel &model) {
    const ModelMesh mesh(model);
    const PickFrame frame = mesh.Frame();
    if (v.Containment()) {
        bool all = true;
        for (int i = 0; all && i + 2 < mesh.count; i += 3)
            all = v.Within(frame.ToWorld(mesh.vertices + 3 * i));
        return all;
    }
    const Sphere local(v.sphere.radius, frame.ToLocalVector(v.sphere.center - frame.Position()));
    for (int i = 0; !mesh.Empty() && i + 2 < mesh.count; i += 3) {
        const float *t = mesh.vertices + 3 * i;
        if (local.IntersectsTriangle({t[0], t[1], t[2]}, {t[3], t[4], t[5]}, {t[6], t[7], t[8]}))
            return true;
    }
    return false;
}

// The effect's emitter box: the bounds' half extents around the effect's
// origin, turned by the emitter's orientation, in the effect's frame.
bool EffectRayHit(IntersectRayVisitor &v, ParticleEffect &effect, float &distance) {
    const ParticleSystem &system = effect.getParticleSystem();
    const kmt::Matrix4D frame = system.LocalFrame();
    Quaternion orientation{1.0, 0.0, 0.0, 0.0};
    if (const Emitter *emitter = effect.getEmitter())
        orientation = emitter->orientation;
    auto place = [&](const Vector3D &axis) {
        const Vector3D a = orientation.Rotate(axis);
        return Vector3D(frame.m[0], frame.m[1], frame.m[2]) * a.x +
               Vector3D(frame.m[4], frame.m[5], frame.m[6]) * a.y +
               Vector3D(frame.m[8], frame.m[9], frame.m[10]) * a.z;
    };
    const Vector3D x = place({1, 0, 0}), y = place({0, 1, 0}), z = place({0, 0, 1});
    kmt::Matrix4D turned;
    turned.Set(x.x, x.y, x.z, 0.0, y.x, y.y, y.z, 0.0, z.x, z.y, z.z, 0.0, 0.0, 0.0, 0.0, 1.0);
    const PickFrame pickFrame(turned, Vector3D(frame.m[12], frame.m[13], frame.m[14]));
    const Vector3D half = (system.boxMax - system.boxMin) * 0.5;
    CBoundingBox box;
    box.Combine(-half);
    box.Combine(half);
    const kmt::Ray local = pickFrame.ToLocal(v.ray);
    float t;
    if (!box.HitTest(local, t))
        return false;
    distance = v.WorldDistance(pickFrame, local, t);
    return true;
}

// The renderer of the label a moving object shows; null for the model kind
// and unknown kinds.
DistanceScaledText *ShownLabel(CDynamicObject &node) {
    switch (node.GetDynamicType()) {
    case DynamicShowsTextLabel:
        return &node.GetTextLabelRenderer();
    case DynamicShowsImageLabel:
        return &node.GetImageLabelRenderer();
    default:
        return nullptr;
    }
}

// The eight corners of the character's box placed in the world, in the
// order min-y face (min x min z, max x min z, max x max z, min x max z),
// then the same on the max-y face; none while it has no box.
std::vector<Vector3D> CharacterCorners(CCharacter &node) {
    if (!node.HasLocalBox())
        return {};
    const CBoundingBox &b = node.GetLocalBox();
    const PickFrame frame(node.GetModelMatrix(), node.GetPosition());
    std::vector<Vector3D> corners;
    for (float y : {b.minY, b.maxY})
        for (const auto &[x, z] : {std::pair{b.minX, b.minZ}, std::pair{b.maxX, b.minZ},
                                   std::pair{b.maxX, b.maxZ}, std::pair{b.minX, b.maxZ}})
            corners.push_back(frame.ToWorld(Vector3D(x, y, z)));
    return corners;
}

} // namespace

long IntersectRayVisitor::apply(CCharacter &node) {
    if (!Picks(kPickMovingObjects))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1 || node.GetScaleFactor() == 0.0 ||
        !node.HasLocalBox())
        return 1;
    const PickFrame frame(node.GetModelMatrix(), node.GetPosition());
    const kmt::Ray local = frame.ToLocal(ray);
    float t = 0.0f;
    if (!node.GetLocalBox().HitTest(local, t))
        return 1;
    return RecordOrMiss(node, true, WorldDistance(frame, local, t));
}

long VolumeQueryVisitor::apply(CCharacter &node) {
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    Verdict verdict = NewVerdict();
    OfferAll(verdict, CharacterCorners(node));
    return Conclude(node, verdict);
}

// Intersection: the bounding sphere meeting the query's is enough.
long IntersectSphereVisitor::apply(CCharacter &node) {
    ScopedLock lock(node);
    if (!TestBoundingSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius()))
        return 1;
    bool all = true;
    if (Containment())
        for (const Vector3D &c : CharacterCorners(node))
            all = all && Within(c);
    return Conclude(node, all);
}

long IntersectRayVisitor::apply(ParticleEffect &node) {
    if (!Picks(kPickPrimitives))
        return 1;
    ScopedLock lock(node);
    if (!PassesMask(node.GetVisibleMask()))
        return 1;
    float distance = 0.0f;
    const bool hit = EffectRayHit(*this, node, distance);
    // A hit shows the emitter box, a miss hides it.
    node.setDrawEmitterBoundingBox(hit);
    return RecordOrMiss(node, hit, distance);
}

long IntersectToolTipHoverVisitor::apply(ParticleEffect &node) {
    if (node.GetToolTipText().empty())
        return 1;
    const long answer = IntersectRayVisitor::apply(node);
    node.setDrawEmitterBoundingBox(false);
    return answer;
}

long IntersectRayVisitor::apply(CDrawHelperAxis &node) {
    if (!Picks(kPickPrimitives))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    const std::vector<float> &triangles = node.GetTriangles();
    const int count = node.GetVertexCount() / 3;
    if (count <= 0 || triangles.size() < size_t(count) * 9)
        return 1;
    // Placed as drawn (the inner matrix, then the outer, then the position),
    // relative to the ray's origin so that floats keep their precision.
    const Vector3D position = node.GetPosition();
    std::vector<float> placed(size_t(count) * 9);
    for (int i = 0; i < count * 3; ++i) {
        const Vector3D local(triangles[3 * i], triangles[3 * i + 1], triangles[3 * i + 2]);
        const Vector3D world = node.Place(local) + position - ray.origin;
        placed[3 * i] = float(world.x);
        placed[3 * i + 1] = float(world.y);
        placed[3 * i + 2] = float(world.z);
    }
    float t = 0.0f;
    const bool hit = NearestTriangleHit(kmt::Ray(Vector3D(), ray.direction), placed.data(), count, t);
    return RecordOrMiss(node, hit, t);
}

long IntersectRayVisitor::apply(CDynamicObject &node) {
    if (!Picks(kPickMovingObjects))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1 || node.GetScaleFactor() == 0.0)
        return 1;
    float distance = 0.0f;
    if (DistanceScaledText *label = ShownLabel(node)) {
        const bool hit = LabelRayHit(*label, ray, distance);
        return RecordOrMiss(node, hit, distance);
    }
    if (node.GetDynamicType() != DynamicShowsModel)
        return 1;
    CModel &model = node.GetModel();
    ScopedLock modelLock(model);
    const bool hit = ModelRayHit(*this, model, distance, &node.GetBoundingBox());
    return RecordOrMiss(node, hit, distance);
}

long VolumeQueryVisitor::apply(CDynamicObject &node) {
    ScopedLock lock(node);
    if (node.GetScaleFactor() == 0.0)
        return 1;
    // A label is judged by its corners alone, without sphere or mask.
    if (DistanceScaledText *label = ShownLabel(node)) {
        Verdict verdict = NewVerdict();
        OfferAll(verdict, LabelWorldCorners(*label));
        return Conclude(node, verdict);
    }
    if (node.GetDynamicType() != DynamicShowsModel)
        return 1;
    CModel &model = node.GetModel();
    ScopedLock modelLock(model);
    if (!model.IsMeshLoaded())
        return 1;
    // The embedded model's sphere decides whole objects; the dynamic object
    // is what is recorded.
    if (TestSphere(node, model.GetVisibleMask(), model.GetCenter(), model.GetBSRadius()) == 1)
        return 1;
    return Conclude(node, ModelVerdict(*this, model));
}

long IntersectSphereVisitor::apply(CDynamicObject &node) {
    ScopedLock lock(node);
    if (!TestBoundingSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius()) ||
        node.GetScaleFactor() == 0.0)
        return 1;
    // A label counts only in containment, by all its corners (none while it
    // is not laid out).
    if (DistanceScaledText *label = ShownLabel(node)) {
        if (!Containment())
            return 1;
        bool all = true;
        for (const Vector3D &c : LabelWorldCorners(*label))
            all = all && Within(c);
        return Conclude(node, all);
    }
    if (node.GetDynamicType() != DynamicShowsModel)
        return 1;
    CModel &model = node.GetModel();
    ScopedLock modelLock(model);
    if (!model.IsMeshLoaded())
        return 1;
    return Conclude(node, ModelInSphere(*this, model));
}

long IntersectRayVisitor::apply(CModel &node) {
    if (!Picks(kPickModels))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1 || node.GetScaleFactor() == 0.0)
        return 1;
    float distance = 0.0f;
    const bool hit = ModelRayHit(*this, node, distance);
    return RecordOrMiss(node, hit, distance);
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
        const bool hit = ModelRayHit(*this, node, distance);
        return RecordOrMiss(node, hit, distance);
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
    return Conclude(node, ModelVerdict(*this, node));
}

long VolumeQueryVisitor::apply(CTerrainVideo &node) {
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    Verdict verdict = NewVerdict();
    // The corners go through the query's own point test, as every other
    // object's points do: the circle judges them by their ground projection,
    // so a video draped over high ground is not left outside a circle it
    // covers for its corners' altitude.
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
    return Conclude(node, ModelInSphere(*this, node));
}

long IntersectToolTipHoverVisitor::apply(CTerrainVideo &) {
    ++groundCount;
    return 0;
}
