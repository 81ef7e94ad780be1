#include <vector>

#include "core/Matrix4D.h"
#include "labels/ImageLabel.h"
#include "labels/LabelPickGeometry.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "labels/VideoLabel.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/PickKernels.h"
#include "picking/VolumeQueryVisitor.h"

// The query visitors' visits of labels: a label is its rectangle as the
// label renderer last laid it out (its four corners through the label
// matrix). A label not laid out yet offers no corner.

using kmt::Vector3D;

// The rectangle's corners in label space and the matrix placing them; false
// while the renderer's geometry is not up to date.
static bool LabelRectangle(DistanceScaledText &renderer, kmt::Matrix4D &matrix,
                           std::vector<Vector3D> &corners) {
    return renderer.GetLabelMatrix(matrix) && renderer.GetPoints(corners) && corners.size() >= 4;
}

std::vector<Vector3D> LabelWorldCorners(DistanceScaledText &renderer) {
    kmt::Matrix4D matrix;
    std::vector<Vector3D> corners;
    if (!LabelRectangle(renderer, matrix, corners))
        return {};
    for (Vector3D &c : corners)
        c = matrix.TransformPoint(c);
    return corners;
}

// The ray is taken into label space (its origin, and a point 1000 along it,
// through the inverse label matrix) and the hit point brought back.
bool LabelRayHit(DistanceScaledText &renderer, const kmt::Ray &ray, float &distance) {
    kmt::Matrix4D matrix;
    std::vector<Vector3D> c;
    if (!LabelRectangle(renderer, matrix, c))
        return false;
    const kmt::Matrix4D inverse = matrix.Inverse();
    const Vector3D origin = inverse.TransformPoint(ray.origin);
    Vector3D direction = inverse.TransformPoint(ray.origin + ray.direction * 1000.0) - origin;
    direction.Normalize();
    const float triangles[18] = {
        float(c[0].x), float(c[0].y), float(c[0].z), float(c[1].x), float(c[1].y), float(c[1].z),
        float(c[2].x), float(c[2].y), float(c[2].z), float(c[2].x), float(c[2].y), float(c[2].z),
        float(c[3].x), float(c[3].y), float(c[3].z), float(c[0].x), float(c[0].y), float(c[0].z)};
    float t;
    if (!NearestTriangleHit(kmt::Ray(origin, direction), triangles, 2, t))
        return false;
    distance = float(Distance(ray.origin, matrix.TransformPoint(origin + direction * t)));
    return true;
}

namespace {

long RayPick(IntersectRayVisitor &v, LabelBase &node) {
    if (!v.Picks(IntersectRayVisitor::kPickLabels))
        return 1;
    ScopedLock lock(node);
    if (v.apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    float distance = 0.0f;
    const bool hit = LabelRayHit(node.GetRenderer(), v.ray, distance);
    return v.RecordOrMiss(node, hit, distance);
}

long VolumePick(VolumeQueryVisitor &v, LabelBase &node) {
    ScopedLock lock(node);
    if (v.apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    VolumeQueryVisitor::Verdict verdict = v.NewVerdict();
    v.OfferAll(verdict, LabelWorldCorners(node.GetRenderer()));
    return v.Conclude(node, verdict);
}

// Labels are found only in containment mode, by all four corners.
long SpherePick(IntersectSphereVisitor &v, LabelBase &node) {
    ScopedLock lock(node);
    if (!v.TestBoundingSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius()) ||
        !v.Containment())
        return 1;
    bool all = true;
    for (const Vector3D &c : LabelWorldCorners(node.GetRenderer()))
        all = all && v.Within(c);
    return v.Conclude(node, all);
}

} // namespace

long IntersectRayVisitor::apply(Label &node) {
    return RayPick(*this, node);
}
long IntersectRayVisitor::apply(ImageLabel &node) {
    return RayPick(*this, node);
}
long IntersectRayVisitor::apply(VideoLabel &node) {
    return RayPick(*this, node);
}
// An overlay label lies in front of everything: under the cursor it is the
// nearest hit, whatever the flags and masks. A ray that comes from no
// cursor (a query between two points) meets none.
long IntersectRayVisitor::apply(OverlayLabel &node) {
    if (!HasScreenPoint() || !node.intersectWindowPt(screenX, screenY))
        return 1;
    AddHit(&node, 0.0f);
    return 0;
}

long VolumeQueryVisitor::apply(Label &node) {
    return VolumePick(*this, node);
}
long VolumeQueryVisitor::apply(ImageLabel &node) {
    return VolumePick(*this, node);
}
long VolumeQueryVisitor::apply(VideoLabel &node) {
    return VolumePick(*this, node);
}

long IntersectSphereVisitor::apply(Label &node) {
    return SpherePick(*this, node);
}
long IntersectSphereVisitor::apply(ImageLabel &node) {
    return SpherePick(*this, node);
}
long IntersectSphereVisitor::apply(VideoLabel &node) {
    return SpherePick(*this, node);
}
