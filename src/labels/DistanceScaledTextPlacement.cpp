// Where a label stands and how it is scaled and turned: its local frame, the
// distances at which it shows at natural size and fades out, and the
// matrices from label pixels to the world.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "core/Matrix3D.h"
#include "core/Quaternion.h"
#include "labels/DistanceScaledText.h"
#include "labels/TextHelpers.h"
#include "labels/TextRender.h"

using kmt::Matrix4D;
using kmt::Vector3D;
using kmt::math::kDegToRad;

namespace {

// The north pole, towards which every local north points.
const Vector3D kNorthPole(0.0, 0.0, 6378137.0);

Vector3D Normalised(Vector3D v) {
    v.Normalize();
    return v;
}

// The unit vertical at a world point: towards the point 1000 m above it.
Vector3D LocalUp(const Vector3D &point) {
    // The conversions work in place, hence the copy. The geodetic form holds the height in x.
    Vector3D above = point;
    WorldToGeodetic(above);
    above.x += 1000.0;
    GeodeticToWorld(above);
    return Normalised(above - point);
}

// Needs a point off the polar axis, where the direction to the pole is not parallel to `up`. On
// the equator at world +x the product points along +y, which is east there.
Vector3D LocalEast(const Vector3D &point, const Vector3D &up) {
    return Normalised((kNorthPole - point) ^ up);
}

// The offset sits in the last column, so in a product the rightmost matrix acts on a point first.
// Relies on a new Matrix4D being the identity.
Matrix4D Translation(double x, double y, double z) {
    Matrix4D m;
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

Matrix4D Scaling(double x, double y, double z) {
    Matrix4D m;
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

Matrix4D Rotation(const Matrix3D &r) {
    Matrix4D m;
    m.SetRotation(r);
    return m;
}

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN.
double ClampedAcos(double cosine) {
    return std::acos(std::clamp(cosine, -1.0, 1.0));
}

// Yaw about the downward vertical (positive turns east towards south), then
// pitch about the yawed east, then roll about the pitched north.
Quaternion YawPitchRoll(const DistanceScaledText::LocalFrame &frame, double yawRadians,
                        double pitchRadians, double rollRadians) {
    const Quaternion yaw = Quaternion::FromAngleAxis(yawRadians, -frame.up);
    // Each later axis is taken after the turns before it, so pitch tilts the label about its own
    // text direction whatever the yaw.
    const Vector3D yawedEast = yaw.Rotate(frame.east);
    const Vector3D yawedNorth = yaw.Rotate(frame.north);
    const Quaternion pitch = Quaternion::FromAngleAxis(pitchRadians, yawedEast);
    const Vector3D pitchedNorth = pitch.Rotate(yawedNorth);
    const Quaternion roll = Quaternion::FromAngleAxis(rollRadians, pitchedNorth);
    // The rightmost factor acts first, matching the order in which the axes were derived.
    return roll * pitch * yaw;
}

// The pitch that turns a label yawed by `yawRadians` about its own
// horizontal axis to face along the view direction.
double FacingPitch(const DistanceScaledText::LocalFrame &frame, double yawRadians,
                   const Vector3D &forward) {
    // Must be the same axis YawPitchRoll pitches about, or the angle found here would not fit
    // there.
    const Vector3D yawedEast =
        Quaternion::FromAngleAxis(yawRadians, -frame.up).Rotate(frame.east);
    // The view direction without its part along the text axis, which no pitch can change.
    const Vector3D p = Normalised((yawedEast ^ forward) ^ yawedEast);
    const Vector3D down = -frame.up;
    double angle = ClampedAcos(down.Dot(p));
    // acos gives no sign; the side of the axis does. With yaw 0, looking straight down gives 0
    // (label flat), and looking level to the north gives +90 degrees (label upright, facing
    // south).
    if ((down ^ p).Dot(yawedEast) < 0.0)
        angle = -angle;
    return angle;
}

// The yaw that points a label's y axis along the horizontal view direction.
double FacingYaw(const DistanceScaledText::LocalFrame &frame, const Vector3D &forward) {
    // The view direction with its vertical part removed. Looking level to the east gives a yaw of
    // +90 degrees, to the west -90.
    const Vector3D h = Normalised((frame.up ^ forward) ^ frame.up);
    double angle = ClampedAcos(frame.north.Dot(h));
    if ((h ^ frame.north).Dot(frame.up) < 0.0)
        angle = -angle;
    return angle;
}

} // namespace

DistanceScaledText::LocalFrame DistanceScaledText::ComputeFrame(const DistanceScaledTextInfo &info,
                                                                bool sampleGround) {
    LocalFrame frame;
    frame.anchor = info.placementPosition;
    frame.foot = frame.anchor;
    // Mode 0 leaves the foot on the anchor, so the leader has no length. Mode 1 drops it to the
    // sampled ground, or to height 0 without sampling. Other modes measure down from the anchor:
    // height 250 with a leader length of 100 puts the foot at 150.
    if (info.leaderMode != 0) {
        Vector3D foot = frame.anchor;
        WorldToGeodetic(foot);
        if (info.leaderMode == 1)
            foot.x = sampleGround ? GetGroundHeightAt(foot.z, foot.y) : 0.0;
        else
            foot.x -= info.leaderLength;
        GeodeticToWorld(foot);
        frame.foot = foot;
    }
    // The order matters: east needs up, and north needs both. The three form a right-handed set of
    // unit vectors.
    frame.up = LocalUp(frame.anchor);
    frame.east = LocalEast(frame.anchor, frame.up);
    frame.north = Normalised(frame.up ^ frame.east);
    return frame;
}

void DistanceScaledText::ComputeFadeRange(const ViewCache &view, const DistanceScaledTextInfo &info,
                                          float unitHeight, double &nearDistance,
                                          double &farDistance) {
    // Screen pixels one world unit covers at depth 1, times the label's
    // metres per pixel: the depth at which a label pixel is a screen pixel.
    const double pixelsPerUnit = view.pixelRatio > 0.0f
                                     ? double(view.viewportHeight) / double(view.pixelRatio)
                                     : 0.0;
    // A viewport 1000 pixels high with a pixel ratio of 1 and 0.5 metres per label pixel gives
    // 500. With a line of 20 pixels and a fade height of 5, the far distance is 500 * 20 / 5 =
    // 2000, the depth at which the line has shrunk to 5 pixels. A fade height below 1 in effect
    // turns fading off.
    nearDistance = double(float(pixelsPerUnit * info.scaleFactor));
    if (info.fadePixelHeight < 1)
        farDistance = double(FLT_MAX);
    else
        farDistance = nearDistance * double(unitHeight) / double(info.fadePixelHeight);
}

bool DistanceScaledText::ComputeFade(const ViewCache &view, const Vector3D &anchor,
                                     double nearDistance, double farDistance,
                                     const DistanceScaledTextInfo &info, float &scale,
                                     float &fade) {
    // Depth along the view axis, not straight-line distance, so a label keeps its depth when the
    // camera merely slides sideways. Behind the eye the result is false and `scale` and `fade`
    // stay unwritten.
    const float depth = float((anchor - view.eye).Dot(view.forward));
    if (depth < 0.0f)
        return false;
    // Fade falls linearly: between 500 and 2000, a depth of 1250 gives 0.5. If the far distance is
    // less than the near one, this branch is never taken and the label cuts from full to nothing
    // at the near distance.
    if (depth >= nearDistance && depth <= farDistance) {
        scale = 1.0f;
        fade = farDistance > nearDistance
                   ? float(farDistance - depth) / float(farDistance - nearDistance)
                   : 1.0f;
    } else if (depth < nearDistance) {
        // Shrinking in step with depth cancels the growth of perspective: at depth 250 of 500 the
        // scale is 0.5. The divisor cannot be zero, since it exceeds a depth that is at least 0.
        scale = info.keepScreenSize ? float(depth / nearDistance) : 1.0f;
        fade = 1.0f;
    } else {
        scale = 1.0f;
        fade = 0.0f;
    }
    return true;
}

Matrix4D DistanceScaledText::BuildTextMatrix(float textX, float textY, float textPixelSize) {
    // Scales text units to label pixels first, then moves them to the text's corner; swapped, the
    // corner offset would be scaled too.
    return Translation(textX, textY, 0.0) * Scaling(textPixelSize, textPixelSize, 1.0);
}

Matrix4D DistanceScaledText::BuildIconMatrix(float iconX, float iconY, float iconWidth,
                                             float iconHeight, bool rowsTopDown) {
    // The flip below turns y into -1 - y, which swaps 0 and -1, so the icon covers the same area
    // either way.
    Matrix4D m = Translation(iconX, iconY, 0.0) * Scaling(iconWidth, iconHeight, 1.0);
    // Top-down rows: the unit quad's top edge takes the image's last row.
    if (rowsTopDown)
        m = m * Translation(0.0, -1.0, 0.0) * Scaling(1.0, -1.0, 1.0);
    return m;
}

void DistanceScaledText::BuildLabelMatrices(float scale, const Vector3D &anchor, const Box &box,
                                            const ViewCache &view,
                                            const DistanceScaledTextInfo &info,
                                            const LocalFrame &frame, Matrix4D &labelMatrix,
                                            Matrix4D &unscaledMatrix) {
    // Lying flat on the ground: text running east, label up pointing north.
    const Matrix3D ground = Matrix3D::FromColumns(frame.east, frame.north, frame.up);
    const double yaw = info.placementYaw * kDegToRad;
    const double pitch = info.placementPitch * kDegToRad;
    const double roll = info.placementRoll * kDegToRad;
    Matrix4D rotation;
    // Mode 0 faces the screen and ignores the placement angles. Modes 1 and 2 use all three
    // angles, 3 and 4 replace the pitch with one facing the view, and 5 replaces the yaw. Other
    // values keep the default rotation.
    switch (info.orientationMode) {
    case 0:
        rotation = Rotation(Matrix3D::FromColumns(view.right, view.up, -view.forward));
        break;
    case 1:
    case 2:
        rotation = Rotation(YawPitchRoll(frame, yaw, pitch, roll).ToMatrix3D() * ground);
        break;
    case 3:
    case 4:
        rotation = Rotation(
            YawPitchRoll(frame, yaw, FacingPitch(frame, yaw, view.forward), roll).ToMatrix3D() *
            ground);
        break;
    case 5:
        rotation = Rotation(
            YawPitchRoll(frame, FacingYaw(frame, view.forward), pitch, roll).ToMatrix3D() *
            ground);
        break;
    default:
        break;
    }
    // Modes 2 and 4 never read upside down: turned half round in the box.
    bool turned = false;
    if (info.orientationMode == 2 || info.orientationMode == 4) {
        // `rotation` has no translation yet, so transforming this point yields a pure direction. A
        // flat label whose up points north counts as turned when the camera looks down towards the
        // south.
        const Vector3D labelUp = Normalised(rotation.TransformPoint(Vector3D(0.0, 1.0, 0.0)));
        turned = labelUp.Dot(view.up) <= 0.0;
    }
    const Matrix4D place = Translation(anchor.x, anchor.y, anchor.z) * rotation;
    const Matrix4D offset = Translation(box.anchorX, box.anchorY, 0.0);
    const double metresPerPixel = info.scaleFactor;
    // The box offset acts before the scaling, so the anchor point of the box stays on the world
    // anchor at any scale.
    labelMatrix =
        place * Scaling(metresPerPixel * double(scale), metresPerPixel * double(scale), 1.0) *
        offset;
    unscaledMatrix = place * Scaling(metresPerPixel, metresPerPixel, 1.0) * offset;
    if (turned) {
        // Maps (x, y) to (W - x, -H - y), a half turn about the box centre: in a 100 x 20 box, (0,
        // 0) goes to (100, -20). It acts before the offset, so the box keeps its place.
        const Matrix4D flip =
            Translation(box.width, -box.height, 0.0) * Scaling(-1.0, -1.0, 1.0);
        labelMatrix = labelMatrix * flip;
        unscaledMatrix = unscaledMatrix * flip;
    }
}

DistanceScaledText::Box DistanceScaledText::LayoutBox(const DistanceScaledTextInfo &info,
                                                      float iw, float ih, float tw, float th) {
    Box box;
    float &w = box.width, &h = box.height;
    // Text and icon share one box as large as the larger of each side. With text 80 and icon 32
    // wide, alignment 1 puts the icon at x 48, alignment 2 at 24, others at 0.
    if (info.textOverIcon) {
        w = std::max(tw, iw);
        h = std::max(th, ih);
        switch (info.horizontalAlign) {
        case 1:
            box.textX = w - tw;
            box.iconX = w - iw;
            break;
        case 2:
            box.textX = (w - tw) / 2.0f;
            box.iconX = (w - iw) / 2.0f;
            break;
        default:
            break;
        }
        switch (info.verticalAlign) {
        case 1:
            box.textY = -(h - th);
            box.iconY = -(h - ih);
            break;
        case 2:
            box.textY = -(h - th) / 2.0f;
            box.iconY = -(h - ih) / 2.0f;
            break;
        default:
            break;
        }
    } else {
        // Starts corner to corner, with widths and heights both added: text 80 x 20 and icon 32 x
        // 32 give 112 x 52. Alignment 1 puts the icon first, on the left or on top; other values
        // put the text first.
        w = tw + iw;
        h = th + ih;
        if (info.horizontalAlign == 1)
            box.textX = iw;
        else
            box.iconX = tw;
        if (info.verticalAlign == 1)
            box.textY = -ih;
        else
            box.iconY = -th;
        // Centring in one direction only collapses that side to the larger extent: centred
        // vertically, the example becomes 112 x 32 with the text at y -6. With both set to 2,
        // neither branch runs and the diagonal layout stays.
        if (info.horizontalAlign == 2 && info.verticalAlign != 2) {
            // Icon centred above or below the text.
            w = std::max(tw, iw);
            box.textX = (w - tw) / 2.0f;
            box.iconX = (w - iw) / 2.0f;
        } else if (info.horizontalAlign != 2 && info.verticalAlign == 2) {
            // Icon centred beside the text.
            h = std::max(th, ih);
            box.textY = -(h - th) / 2.0f;
            box.iconY = -(h - ih) / 2.0f;
        }
    }
    // 0 puts the left or top edge on the anchor, 2 the middle, other values the right or bottom
    // edge. A centred 100 x 20 box gets (-50, 10), positive in y because the box hangs below its
    // origin.
    box.anchorX = info.anchorHorizontal == 0 ? 0.0f
                  : info.anchorHorizontal == 2 ? -w / 2.0f
                                               : -w;
    box.anchorY = info.anchorVertical == 0 ? 0.0f : info.anchorVertical == 2 ? h / 2.0f : h;
    return box;
}

float ComputeHeadingDegrees(const Vector3D &point, const Vector3D &direction) {
    const Vector3D up = LocalUp(point);
    const Vector3D east = LocalEast(point, up);
    const Vector3D tangent = Normalised(up ^ (direction ^ up));
    const float angle = float(ClampedAcos(east.Dot(tangent)) * 180.0 / kmt::math::kPi);
    // Straight west has no side: 180, not -180.
    const Vector3D side = east ^ tangent;
    // The cross product's length is the sine of the angle, near zero for due east or west, where
    // its direction means nothing. Otherwise north of east is negative: north gives -90, south 90.
    return side.Length() > 1e-9 && up.Dot(Normalised(side)) > 0.0 ? -angle : angle;
}

double WorldSizePerPixel(const Vector3D &eye, const Vector3D &point, const Vector3D &viewDirection,
                         const int32_t viewport[4], const double projection[16]) {
    double left = 0, right = 0, bottom = 0, top = 0, zNear = 0, zFar = 0;
    if (!GetPerspectiveFrustum(projection, left, right, bottom, top, zNear, zFar))
        return 0.0;
    // With 1000 pixels over a view 1 unit high at depth 1, a point 500 deep gives 0.5. A point
    // behind the eye gives a negative size.
    const double pixelsPerUnit = double(viewport[3]) * zNear / (top - bottom);
    return pixelsPerUnit > 0.0 ? (point - eye).Dot(viewDirection) / pixelsPerUnit : 0.0;
}
