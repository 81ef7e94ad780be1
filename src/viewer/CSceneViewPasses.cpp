// The scene manager's side of the view layout and the captures: camera and
// size copies, sun direction, per-view drawing, screen texts.
#include "viewer/CScene.h"

#include "core/CLockable.h"
#include "viewer/CGLWindow.h"

void CScene::EndFramePass(uint8_t /*softwareAntialiasMode*/) {
    // The software antialiasing pass of the rendering subsystem runs here.
}

void CScene::SetViewSize(int32_t width, int32_t height) {
    m_width = width;
    m_height = height;
}

CameraPose CScene::GetCameraPose() const {
    CameraPose pose;
    pose.eye = {eye[0], eye[1], eye[2]};
    pose.forward = {forward[0], forward[1], forward[2]};
    pose.up = {up[0], up[1], up[2]};
    pose.right = {right[0], right[1], right[2]};
    pose.altitude = altitude;
    pose.heightAboveGround = heightAboveGround;
    pose.tilt = tilt;
    pose.heading = heading;
    return pose;
}

void CScene::SetCameraAxes(const kmt::Vector3D &f, const kmt::Vector3D &u, const kmt::Vector3D &r) {
    const kmt::Vector3D *from[3] = {&f, &u, &r};
    double *to[3] = {forward, up, right};
    for (int i = 0; i < 3; ++i) {
        to[i][0] = from[i]->x;
        to[i][1] = from[i]->y;
        to[i][2] = from[i]->z;
    }
}

void CScene::SetSunDirection(const kmt::Vector3D &d) {
    sunDirection[0] = d.x;
    sunDirection[1] = d.y;
    sunDirection[2] = d.z;
}

