#pragma once

#include <cstdint>

#include "core/Vector3D.h"

// The camera's frame as the globe camera builds it: from the nadir of the
// eye, turned north-up, then by the heading about the view direction and by
// the tilt about the right axis. right = forward x up.
struct CameraFrame {
    kmt::Vector3D forward;
    kmt::Vector3D up;
    kmt::Vector3D right;

    void CopyTo(double forwardOut[3], double upOut[3], double rightOut[3]) const;
};

// Frame of a camera at eye with the tilt (0 looks at the earth's centre) and
// the heading (0 = north up). Zero-length vectors (an eye on the earth's
// axis) stay unnormalised.
CameraFrame CameraFrameFromAngles(const kmt::Vector3D &eye, double tilt, double heading);
// The inverse: tilt and heading of a frame given its forward and right axes.
void CameraAnglesFromFrame(const kmt::Vector3D &eye, const kmt::Vector3D &forward,
                           const kmt::Vector3D &right, double &tilt, double &heading);
// Heading in [0, 2 pi) of a camera whose nadir and right axis are given.
double HeadingFromRight(const kmt::Vector3D &nadir, const kmt::Vector3D &right);
// The camera that an action code places on a point (the rules of the
// camera facade's ComputeTargetByCode): codes 0, 5, 6, 8, 9 and 10 look at
// the point from the distance, tilted pi/2 minus 50, 10, 89, 10, 10 and 30
// degrees; code 0 keeps the current heading, 5, 6 and 10 take the given one,
// 8 and 9 turn it by -pi/2 and +pi/2. Code 11 puts the eye on the point with
// the given heading and the given pitch plus pi/2 as the tilt. Any other code
// answers the current camera. point becomes the eye; heading and tilt are
// given in and answered out.
struct CameraAngles {
    kmt::Vector3D eye;
    double heading = 0.0;
    double tilt = 0.0;
};
void PlaceCameraByActionCode(kmt::Vector3D &point, double distance, double &heading, double &tilt,
                             uint8_t code, const CameraAngles &current);
// Makes an interpolation from start to target turn through the shorter way
// by moving one of them by 2 pi.
void TurnTheShortWay(double &startHeading, double &targetHeading);
