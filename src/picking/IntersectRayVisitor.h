#pragma once

#include <cfloat>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/Object.h"
#include "core/Ray.h"
#include "core/Vector3D.h"
#include "picking/IntersectVisitor.h"

class CInfoTreeItem;
class PickFrame;

// Picks the objects a ray meets: only the nearest (mode 0) or every hit in
// the order found. The view-ray and tooltip picks derive from it; the scene
// and feature layers report their parts through AddHit, SetNearestHit and
// AddNearHit.
//
// Distances are world distances from the ray's origin. Objects clamped to the
// ground (drawn only into the terrain's overlays) are never hit.
class IntersectRayVisitor : public IntersectVisitor {
public:
    // One hit: the tree object (or a layer's proxy), its distance and a
    // vector the recorder supplies ((1, 0, 0) from AddHit: none).
    struct IntersectObject {
        Object *object = nullptr;
        float distance = FLT_MAX;
        kmt::Vector3D vector{1.0, 0.0, 0.0};
    };
    // Which kinds of objects are tested.
    enum PickFlag : uint8_t {
        kPickSceneLayers = 1,
        kPickFeatureLayers = 2,
        kPickPrimitives = 4,
        kPickLabels = 16,
        kPickMovingObjects = 32,
        kPickModels = 64,
    };

    // A zero direction stays zero and hits nothing.
    IntersectRayVisitor(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                        uint8_t mode);

    using IntersectVisitor::apply;
    // Visits of the upper folders' classes live with those classes
    // (labels, models, layers).
    long apply(ParticleEffect &node) override;
    long apply(CDrawHelperAxis &node) override;
    long apply(CTerrainVideo &node) override;
    long apply(CCharacter &node) override;
    long apply(CDynamicObject &node) override;
    long apply(CModel &node) override;
    long apply(OverlayLabel &node) override;
    long apply(VideoLabel &node) override;
    long apply(ImageLabel &node) override;
    long apply(Label &node) override;
    long apply(CFeatureLayer &node) override;
    long apply(CSceneLayer &node) override;
    long apply(CDrawArray &node) override;
    long apply(CSphere &node) override;
    long apply(CPipeLine &node) override;
    long apply(CPolyline &node) override;
    long apply(CRenderablePrimitive &node) override;
    // The common gate: mask, ground clamping, bounding sphere and, in
    // nearest mode, whether the sphere lies wholly beyond the nearest hit.
    long apply(CRenderable &node) override;

    // Nearest mode: a farther hit answers false and changes nothing; an
    // equal or nearer one replaces the list. All hits: appended.
    virtual bool AddHit(Object *object, float distance);
    // Nearest mode only: replaces the list by this hit unless it is farther.
    virtual bool SetNearestHit(Object *object, float distance, const kmt::Vector3D &vector);
    // Nearest mode only: appends the hit unless it is farther than the
    // nearest; the list and the nearest stay.
    virtual bool AddNearHit(Object *object, float distance, const kmt::Vector3D &vector);

    bool NearestMode() const { return mode == 0; }
    bool Picks(PickFlag flag) const { return (pickFlags & flag) != 0; }
    // The hit with the smallest distance, null when none.
    const IntersectObject *Nearest() const;

    // For the visits of the upper folders: a local hit at parameter t of
    // the frame's local ray, as the world distance from the ray's origin.
    float WorldDistance(const PickFrame &frame, const kmt::Ray &local, float t) const;
    // Records a hit (0) or answers a miss (1).
    long RecordOrMiss(CInfoTreeItem &node, bool hit, float distance);

    std::vector<IntersectObject> hits;
    float nearest = FLT_MAX;
    uint8_t pickFlags = 255;
    kmt::Ray ray;
    // Window pixel under the cursor (y downwards), for overlay labels; a
    // ray that was not cast through a pixel leaves it unset.
    static constexpr int32_t kNoScreenPoint = INT32_MIN;
    int32_t screenX = kNoScreenPoint;
    int32_t screenY = kNoScreenPoint;
    bool HasScreenPoint() const { return screenX != kNoScreenPoint && screenY != kNoScreenPoint; }

protected:
    // Lines as thin quads facing the ray, 1% of their distance wide: the
    // smallest local parameter over the index pairs.
    static bool LineHit(const kmt::Ray &local, const float *vertices, int vertexFloats,
                        const uint32_t *indices, int indexCount, float &t);
    // Triangle strip of float vertices: the first triangle hit.
    static bool StripHit(const kmt::Ray &local, const float *vertices, int vertexCount, float &t);
};
