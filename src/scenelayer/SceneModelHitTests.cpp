#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/GeometryKernelsF.h"
#include "core/CCoordSystem.h"
#include "core/GeometryQueries.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "picking/PickKernels.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"

// The entity's and its model's answers to the picks. The model knows its
// triangles; the entity knows where it is drawn (a bound proxy's turn, scale
// and position included) and takes rays into the model's frame and hits
// back out.

using kmt::Vector3D;

namespace {

PickFrame FrameOf(const Vector3D &translation, const kmt::Matrix4F &rs) {
    kmt::Matrix4D m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = rs.m[i];
    return PickFrame(m, translation);
}

// The placed vertices through the volume query's point test and its rule.
bool PlacedVerdict(CSceneModel &model, VolumeQueryVisitor &v, const PickFrame &frame) {
    const float *points = nullptr;
    const int count = model.GetPickPoints(points);
    if (!points || count <= 0)
        return false;
    VolumeQueryVisitor::Verdict verdict = v.NewVerdict();
    for (int i = 0; i < count; ++i)
        if (!verdict.Offer(v.IsInside(frame.ToWorld(points + 3 * i))))
            break;
    return verdict.Value();
}

// The longitudes and latitudes a model's placed vertices span.
struct GroundBox {
    double lon0 = DBL_MAX, lon1 = -DBL_MAX, lat0 = DBL_MAX, lat1 = -DBL_MAX;
    bool finite = true;
    void Add(double lon, double lat) {
        finite = finite && std::isfinite(lon) && std::isfinite(lat);
        lon0 = std::min(lon0, lon);
        lon1 = std::max(lon1, lon);
        lat0 = std::min(lat0, lat);
        lat1 = std::max(lat1, lat);
    }
};

} // namespace

bool CSceneModel::HitTest(Intersect3DFrustumVisitor &v, const Vector3D &translation,
                          const kmt::Matrix4F &rs) {
    ScopedLock lock(*this);
    return PlacedVerdict(*this, v, FrameOf(translation, rs));
}

bool CSceneModel::HitTest(Intersect3DBoxVisitor &v, const Vector3D &translation,
                          const kmt::Matrix4F &rs) {
    ScopedLock lock(*this);
    return PlacedVerdict(*this, v, FrameOf(translation, rs));
}

bool CSceneModel::HitTest(Intersect2DPolygonVisitor &v, const Vector3D &translation,
                          const kmt::Matrix4F &rs) {
    ScopedLock lock(*this);
    const PickFrame frame = FrameOf(translation, rs);
    // The vertices' test (as the query's IsInside), keeping the box of
    // their ground positions.
    const float *points = nullptr;
    const int pointCount = GetPickPoints(points);
    if (!points || pointCount <= 0)
        return false;
    VolumeQueryVisitor::Verdict verdict = v.NewVerdict();
    GroundBox box;
    for (int i = 0; i < pointCount; ++i) {
        Vector3D g = frame.ToWorld(points + 3 * i);
        WorldToGeodetic(g);
        box.Add(g.z, g.y);
        if (!verdict.Offer(v.IsPointInside(g.z, g.y)))
            break;
    }
    if (verdict.Value())
        return true;
    if (v.Containment())
        return false;
    // Ground segments between vertex pairs may cross the ring with no
    // vertex inside; they lie within the vertices' box, so a ring that
    // crosses no part of it crosses none of them. The box is grown by far
    // more than the segments' own conversion (atan2 and asin rather than
    // the geodetic one) can differ.
    constexpr double kRoom = 1e-9; // radians, about 6 mm
    if (box.finite && !v.MayCrossBox(box.lon0 - kRoom, box.lat0 - kRoom, box.lon1 + kRoom,
                                     box.lat1 + kRoom))
        return false;
    float *vertices = nullptr;
    const int count = GetVBPointer(vertices);
    for (int i = 0; vertices && i + 1 < count; i += 2) {
        const Vector3D a = frame.ToWorld(vertices + 3 * i);
        const Vector3D b = frame.ToWorld(vertices + 3 * (i + 1));
        if (v.IntersectsSegment(std::atan2(a.y, a.x), std::asin(a.z / a.Length()),
                                std::atan2(b.y, b.x), std::asin(b.z / b.Length())))
            return true;
    }
    return false;
}

bool CSceneModel::HitTest(Intersect2DCircleVisitor &v, CSceneEntity *entity) {
    Vector3D translation;
    kmt::Matrix4F rs;
    if (!entity || !entity->GetPickPlacement(translation, rs))
        return false;
    ScopedLock lock(*this);
    return PlacedVerdict(*this, v, FrameOf(translation, rs));
}

bool CSceneModel::HitTest(IntersectSphereVisitor &v, const Vector3D &translation,
                          const kmt::Matrix4F &rs) {
    ScopedLock lock(*this);
    const float *points = nullptr;
    const int count = GetPickPoints(points);
    if (!points || count <= 0)
        return false;
    const PickFrame frame = FrameOf(translation, rs);
    for (int i = 0; i < count; ++i)
        if (v.Within(frame.ToWorld(points + 3 * i)) != v.Containment())
            return !v.Containment();
    return v.Containment();
}

bool CSceneModel::HitTest(const kmt::Ray &ray, float &distance, Vector3D &normal, float limit) {
    ScopedLock lock(*this);
    float entry = 0.0f;
    float *vertices = nullptr;
    const int triangles = GetVBPointer(vertices) / 3;
    if (!vertices || triangles <= 9 || !m_box.HitTest(ray, entry) || limit < entry)
        return false;
    return HitTest(ray, distance, normal);
}

bool CSceneModel::HitTest(const kmt::Ray &ray, float &distance, Vector3D &normal) {
    ScopedLock lock(*this);
    float *vertices = nullptr;
    const int triangles = GetVBPointer(vertices) / 3;
    float entry = 0.0f;
    if (!vertices || triangles <= 0 || !m_box.HitTest(ray, entry))
        return false;
    float best = FLT_MAX;
    int bestIndex = -1;
    const Float4 o = ray.origin.ToFloat4(), d = ray.direction.ToFloat4();
    for (int i = 0; i < triangles; ++i) {
        const float *t = vertices + 9 * i;
        float hit;
        if (RayIntersectsTriangleF(o, d, Float4(t[0], t[1], t[2]), Float4(t[3], t[4], t[5]),
                                   Float4(t[6], t[7], t[8]), hit) &&
            hit < best) {
            best = hit;
            bestIndex = i;
        }
    }
    if (bestIndex < 0)
        return false;
    const float *t = vertices + 9 * bestIndex;
    const Vector3D a(t[0], t[1], t[2]), b(t[3], t[4], t[5]), c(t[6], t[7], t[8]);
    normal = (b - a) ^ (c - a);
    normal.Normalize();
    distance = best;
    return true;
}

bool CSceneEntity::GetPickPlacement(Vector3D &translation, kmt::Matrix4F &rs) {
    ScopedLock lock(*this);
    if (!m_model)
        return false;
    rs = DrawingMatrix();
    translation = m_proxy ? m_proxy->GetPositionEP() : m_worldTranslate;
    return true;
}

namespace {

// The entity's model and placement under the entity's lock, then the
// model's test.
template <class Visitor> bool PlacedTest(CSceneEntity &entity, Visitor &v) {
    ScopedLock lock(entity);
    Vector3D translation;
    kmt::Matrix4F rs;
    CSceneModel *model = entity.getModel();
    if (!model || !entity.GetPickPlacement(translation, rs))
        return false;
    return model->HitTest(v, translation, rs);
}

} // namespace

bool CSceneEntity::HitTest(Intersect2DCircleVisitor &v) {
    ScopedLock lock(*this);
    CSceneModel *model = getModel();
    return model && model->HitTest(v, this);
}

bool CSceneEntity::HitTest(Intersect2DPolygonVisitor &v) {
    return PlacedTest(*this, v);
}

bool CSceneEntity::HitTest(Intersect3DBoxVisitor &v) {
    return PlacedTest(*this, v);
}

bool CSceneEntity::HitTest(IntersectSphereVisitor &v) {
    return PlacedTest(*this, v);
}

bool CSceneEntity::HitTest(Intersect3DFrustumVisitor &v) {
    return PlacedTest(*this, v);
}

namespace {

// The world ray into the model's frame, the model's test (with or without
// a limit), and the hit back out: world distance, normal turned and scaled
// with the entity (not normalised again).
template <class ModelTest>
bool RayThroughModel(CSceneEntity &entity, const kmt::Ray &ray, float &distance, Vector3D &normal,
                     ModelTest test) {
    ScopedLock lock(entity);
    Vector3D translation;
    kmt::Matrix4F rs;
    CSceneModel *model = entity.getModel();
    if (!model || !entity.GetPickPlacement(translation, rs))
        return false;
    const PickFrame frame = FrameOf(translation, rs);
    const kmt::Ray local = frame.ToLocal(ray);
    float t = FLT_MAX;
    Vector3D n;
    if (!test(*model, local, t, n))
        return false;
    distance = float(Distance(ray.origin, frame.ToWorld(local.origin + local.direction * t)));
    normal = frame.ToWorld(n) - frame.Position();
    return true;
}

} // namespace

bool CSceneEntity::HitTest(IntersectRayVisitor &v, float &distance, Vector3D &normal) {
    return RayThroughModel(*this, v.ray, distance, normal,
                           [](CSceneModel &m, const kmt::Ray &r, float &t, Vector3D &n) {
                               return m.HitTest(r, t, n);
                           });
}

// The limit passes to the model unchanged, compared there with the ray's
// entry into the model's box.
bool CSceneEntity::HitTest(const kmt::Ray &ray, float &distance, Vector3D &normal, float limit) {
    return RayThroughModel(*this, ray, distance, normal,
                           [limit](CSceneModel &m, const kmt::Ray &r, float &t, Vector3D &n) {
                               return m.HitTest(r, t, n, limit);
                           });
}

bool CSceneEntity::HitTest(IntersectViewRayVisitor &v) {
    if (!IsVisible(v.visibleMask))
        return false;
    IntersectViewRayVisitor::Snap snap(v);
    {
        ScopedLock lock(*this);
        CSceneModel *model = getModel();
        Vector3D translation;
        kmt::Matrix4F rs;
        if (!model || !GetPickPlacement(translation, rs))
            return false;
        Vector3D center;
        double radius = 0.0;
        GetPlacedSphere(center, radius);
        const double reach = radius + v.PickToleranceAt(center);
        if (!RayIntersectsSphere(v.ray.origin, v.ray.direction, center, reach))
            return false;
        const float d = DistanceF(v.ray.origin, center) - float(reach);
        if (d > 0.0f && double(d) * d > v.nearest)
            return false;
        ScopedLock modelLock(*model);
        float *vertices = nullptr;
        const int count = model->GetVBPointer(vertices);
        if (!vertices || count < 1)
            return false;
        const PickFrame frame = FrameOf(translation, rs);
        for (int i = 0; i < count; ++i)
            snap.Vertex(frame.ToWorld(vertices + 3 * i));
        for (int i = 0; i + 2 < count; i += 3) {
            const Vector3D a = frame.ToWorld(vertices + 3 * i);
            const Vector3D b = frame.ToWorld(vertices + 3 * (i + 1));
            const Vector3D c = frame.ToWorld(vertices + 3 * (i + 2));
            snap.Edge(a, b);
            snap.Edge(b, c);
            snap.Edge(c, a);
        }
    }
    // The proxy is looked up outside the entity's lock (the layer's entity
    // lock is never held with it).
    if (!snap.Found())
        return false;
    CEntityProxy *proxy = GetLayer() ? GetLayer()->GetEntityProxy(GetID()) : nullptr;
    if (!proxy)
        return false;
    snap.Finish(*proxy);
    return true;
}
