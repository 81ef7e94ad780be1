#pragma once

// Single-precision box along its own axes: the columns of the rotation
// matrix R(q) of the quaternion (x, y, z, w). A world point p has box
// coordinates R^T (p - center).
struct OrientedBoxF {
    float center[3];
    float extents[3]; // half extents along the box axes
    float orientation[4];
};
