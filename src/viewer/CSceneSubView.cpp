#include "viewer/CScene.h"

#include <algorithm>
#include <cmath>

#include "core/CLockable.h"
#include "core/MathConstants.h"
#include "core/Quat.h"
#include "scene/CRenderable.h"
#include "scene/SceneLock.h"
#include "scenelayer/CEntityProxy.h"
#include "viewer/CGLWindow.h"

using kmt::Vector3D;

namespace {

// A drawable's bounding sphere: the renderables carry one, an entity proxy
// stands where the host placed its entity, with the entity's radius; other
// drawables (layers) have no single place to frame.
struct FramedSphere {
    Vector3D centre;
    double radius = 0.0;
};

bool SphereOf(IDrawable *drawable, FramedSphere &sphere) {
    if (auto *proxy = dynamic_cast<CEntityProxy *>(drawable)) {
        {
            ScopedLock lock(*proxy);
            sphere.centre = proxy->GetPositionEP();
        }
        // The entity's own radius once bound; a proxy whose entity has not
        // arrived yet frames the stand-in radius around its position.
        sphere.radius = proxy->GetRadius();
        return true;
    }
    auto *renderable = dynamic_cast<CRenderable *>(drawable);
    if (!renderable)
        return false;
    sphere.centre = renderable->GetCenter();
    sphere.radius = renderable->GetBSRadius();
    return true;
}

Vector3D Unit(Vector3D v) {
    v.Normalize();
    return v;
}

// Axes shorter than this are taken as no direction at all.
constexpr double kDegenerateLength = 1e-9;

} // namespace

bool CScene::AddToSubView(IDrawable *drawable) {
    if (!drawable)
        return false;
    ScopedLock lock(&SceneLock());
    if (std::find(m_subViewObjects.begin(), m_subViewObjects.end(), drawable) !=
        m_subViewObjects.end())
        return false;
    m_subViewObjects.push_back(drawable);
    // From now on the sub view keeps its own camera.
    subViewFollowsCamera = false;
    subViewFitRequest = true;
    // The sub view frames its objects; the main camera stays where the
    // host puts it rather than following a camera source.
    m_copyCameraFromSource = false;
    return true;
}

void CScene::ClearSubView() {
    ScopedLock lock(&SceneLock());
    m_subViewObjects.clear();
}

void CScene::RemoveFromSubView(IDrawable *drawable) {
    ScopedLock lock(&SceneLock());
    std::erase(m_subViewObjects, drawable);
}

std::vector<IDrawable *> CScene::SubViewObjects() const {
    ScopedLock lock(&SceneLock());
    return m_subViewObjects;
}

void CScene::UpdateSubViewCamera() {
    CameraPose frame;
    if (m_window) {
        ScopedLock navigation(&m_window->NavigationLock());
        frame = GetCameraPose();
    } else {
        frame = GetCameraPose();
    }
    UpdateSubViewCamera(frame);
}

void CScene::UpdateSubViewCamera(const CameraPose &frame) {
    if (subViewFitRequest.exchange(false)) {
        FitSubViewCamera(frame);
        return;
    }
    if (subViewRequestPending) {
        subViewRequestPending = false;
        ServeSubViewDrag();
    }
}

void CScene::FitSubViewCamera(const CameraPose &frame) {
    std::vector<FramedSphere> spheres;
    {
        ScopedLock lock(&SceneLock());
        for (IDrawable *drawable : m_subViewObjects) {
            FramedSphere sphere;
            if (SphereOf(drawable, sphere))
                spheres.push_back(sphere);
        }
    }
    subViewCentre = Vector3D();
    subViewRadius = 0.0;
    if (spheres.empty())
        return;
    // The sphere about the first object that reaches the farthest of the
    // others (the first itself included).
    const FramedSphere &a = spheres.front();
    double best = -1.0;
    for (const FramedSphere &b : spheres) {
        const double s = ((a.centre - b.centre).Length() + a.radius + b.radius) / 2.0;
        if (s > best) {
            best = s;
            subViewRadius = s;
            subViewCentre = (a.centre + b.centre) * 0.5;
        }
    }

    // The distance at which the sphere fills the narrower opening of the
    // sub view: r / sin(half angle). It lies outside the sphere and, for
    // tiny spheres, at least the near distance beyond its surface.
    double fovY = 45.0, aspect = 1.0, zNear = 0.2;
    if (m_window) {
        const RenderView &view = m_window->Views().GetView(1);
        fovY = m_window->Views().FovY();
        zNear = view.zNear;
        if (view.viewport[3] > 0)
            aspect = double(view.viewport[2]) / view.viewport[3];
    }
    const double halfY = fovY * 0.5 * kmt::math::kDegToRad;
    const double halfX = std::atan(std::tan(halfY) * aspect);
    const double halfAngle = std::min(halfY, halfX);
    const double r = subViewRadius;
    const double distance = std::max(r / std::sin(halfAngle), r + zNear);

    const Vector3D c = subViewCentre;
    Vector3D away = subViewCamera.eye - c;
    if (away.Length() < kDegenerateLength)
        away = c.Length() > kDegenerateLength ? c : Vector3D(1.0, 0.0, 0.0);
    const Vector3D newEye = c + Unit(away) * distance;
    const Vector3D forwardAxis = Unit(c - newEye);
    // Up starts as the vertical at the new eye; looking straight down it
    // gives no right axis, and the previous up of the sub view serves.
    Vector3D rightAxis = forwardAxis ^ Unit(newEye);
    if (rightAxis.Length() < 1e-6)
        rightAxis = forwardAxis ^ subViewCamera.up;
    if (rightAxis.Length() < 1e-6)
        rightAxis = forwardAxis ^ Vector3D(0.0, 0.0, 1.0);
    rightAxis = Unit(rightAxis);
    subViewCamera.eye = newEye;
    subViewCamera.forward = forwardAxis;
    subViewCamera.right = rightAxis;
    subViewCamera.up = Unit(rightAxis ^ forwardAxis);
    subViewCamera.altitude = frame.altitude;
    subViewCamera.heightAboveGround = frame.heightAboveGround;
}

void CScene::ServeSubViewDrag() {
    CameraTrackTarget &request = subViewRequest;
    CameraPose &pose = subViewCamera;
    const Vector3D c = subViewCentre;
    const double r = subViewRadius;
    if (request.kind == 2) {
        const double q = request.value;
        if (q == 0.0)
            return;
        const double w = (pose.eye - c).Length();
        const Vector3D candidate = pose.eye + pose.forward * (w * 0.001 * q);
        const double n = (candidate - c).Length();
        const bool tooNear = n < kSubViewNearestFactor * r && q > 0.00001;
        const bool tooFar = n > kSubViewFarthestFactor * r && q < 0.0001;
        if (!tooNear && !tooFar)
            pose.eye = candidate;
        request.kind = 3;
        request.value = 0.0f;
        return;
    }
    if (request.kind != 0)
        return;
    if (request.x0 == request.x1 && request.y0 == request.y1)
        return;
    int32_t width = m_width, height = m_height;
    if (m_window) {
        const RenderView &view = m_window->Views().GetView(1);
        width = view.viewport[2];
        height = view.viewport[3];
    }
    if (width <= 0 || height <= 0)
        return;
    const double m = (c - pose.eye).Length();
    const double yaw = (request.x1 - request.x0) * 270.0 / width * kmt::math::kDegToRad;
    const double pitch = (request.y1 - request.y0) * 180.0 / height * kmt::math::kDegToRad;
    const Vector3D vertical = Unit(c);
    const Quat turn(-yaw, vertical);
    Vector3D f = turn.Rotate(pose.forward);
    Vector3D u = turn.Rotate(pose.up);
    const Vector3D rt = Unit(turn.Rotate(pose.right));
    const Quat tilt(-pitch, rt);
    f = Unit(tilt.Rotate(f));
    u = Unit(tilt.Rotate(u));
    // The camera never turns over the top of the target.
    if (u.Dot(vertical) > 0.00001) {
        pose.forward = f;
        pose.up = u;
        pose.right = rt;
        pose.eye = c - f * m;
    }
    request.kind = 3;
}
