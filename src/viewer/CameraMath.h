#pragma once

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
// Makes an interpolation from start to target turn through the shorter way
// by moving one of them by 2 pi.
void TurnTheShortWay(double &startHeading, double &targetHeading);
