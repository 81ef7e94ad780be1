/*
 * Converts between a globe camera's tilt and heading and its three axes, and derives camera
 * placements and heading interpolation from them. Both directions measure from the nadir and the
 * north direction at the eye, so a change to the axis order or rotation sense in one must be
 * mirrored in the other. The functions keep no state; results come back by value or through
 * reference parameters.
 */
#include "viewer/CameraMath.h"

#include <cmath>

#include "core/Quat.h"

using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
const Vector3D kNorthAxis(0.0, 0.0, 1.0);

Vector3D Unit(Vector3D v) {
    v.Normalize();
    return v;
}

} // namespace

void CameraFrame::CopyTo(double forwardOut[3], double upOut[3], double rightOut[3]) const {
    const Vector3D *from[3] = {&forward, &up, &right};
    double *to[3] = {forwardOut, upOut, rightOut};
    for (int i = 0; i < 3; ++i) {
        to[i][0] = from[i]->x;
        to[i][1] = from[i]->y;
        to[i][2] = from[i]->z;
    }
}

CameraFrame CameraFrameFromAngles(const Vector3D &eye, double tilt, double heading) {
    CameraFrame f;
    f.forward = Unit(-eye);
    f.right = Unit(f.forward ^ kNorthAxis);
    f.up = Unit(f.right ^ f.forward);
    // Heading turns up about the still untilted view direction. The right axis must then be
    // rebuilt before the tilt, which rotates about it.
    f.up = Quat(heading, f.forward).Rotate(f.up);
    f.right = Unit(f.forward ^ f.up);
    f.forward = Unit(Quat(tilt, f.right).Rotate(f.forward));
    f.up = Unit(f.right ^ f.forward);
    return f;
}

double HeadingFromRight(const Vector3D &nadir, const Vector3D &right) {
    const Vector3D north = Unit(Unit(nadir ^ kNorthAxis) ^ nadir);
    // Tilting leaves the right axis unchanged, so this horizontal direction gives the heading even
    // when the camera looks at the horizon.
    const Vector3D v = Unit(right ^ nadir);
    if (north.Dot(v) >= 1.0 || v.LengthSquared() == 0.0 || north.LengthSquared() == 0.0)
        return 0.0;
    Quat q;
    q.MakeRotateBetween(north, v);
    double angle = 0.0;
    Vector3D axis;
    q.GetRotate(angle, axis);
    // The rotation axis tells the side of the turn: a quarter turn about the axis opposite to the
    // nadir is a heading of 270 degrees, not 90.
    return axis.Dot(nadir) >= 0.0 ? angle : 2.0 * kPi - angle;
}

void CameraAnglesFromFrame(const Vector3D &eye, const Vector3D &forward, const Vector3D &right,
                           double &tilt, double &heading) {
    const Vector3D nadir = Unit(-eye);
    const double x = nadir.Dot(forward);
    // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos would
    // give NaN.
    tilt = x > 1.0 ? 0.0 : x < -1.0 ? kPi : std::acos(x);
    heading = HeadingFromRight(nadir, right);
}

void TurnTheShortWay(double &startHeading, double &targetHeading) {
    // From 350 to 10 degrees, the start becomes -10 and the turn is 20 instead of 340. The
    // adjusted heading may therefore leave [0, 2 pi).
    if (targetHeading - startHeading > kPi)
        targetHeading -= 2.0 * kPi;
    else if (startHeading - targetHeading > kPi)
        startHeading -= 2.0 * kPi;
}

void PlaceCameraByActionCode(kmt::Vector3D &point, double distance, double &heading, double &tilt,
                             uint8_t code, const CameraAngles &current) {
    constexpr double kHalfPi = 1.57079632679489661923;
    constexpr double kDegree = kHalfPi / 90.0;
    switch (code) {
    case 0:
        tilt = kHalfPi - 50.0 * kDegree;
        heading = current.heading;
        break;
    case 5:
        tilt = kHalfPi - 10.0 * kDegree;
        break;
    case 6:
        tilt = kHalfPi - 89.0 * kDegree;
        break;
    case 8:
        tilt = kHalfPi - 10.0 * kDegree;
        heading -= kHalfPi;
        break;
    case 9:
        tilt = kHalfPi - 10.0 * kDegree;
        heading += kHalfPi;
        break;
    case 10:
        tilt = kHalfPi - 30.0 * kDegree;
        break;
    case 11:
        tilt += kHalfPi;
        return; // the point itself is the eye
    default:
        point = current.eye;
        heading = current.heading;
        tilt = current.tilt;
        return;
    }
    // The frame is built at the target point, not at the final eye, so tilt and heading refer to
    // the target's nadir. Stepping back along forward keeps the point in the centre of the view.
    const CameraFrame frame = CameraFrameFromAngles(point, tilt, heading);
    point = point - frame.forward * distance;
}
