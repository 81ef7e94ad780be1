#pragma once

// Truncated pyramid with its apex at the origin of its own frame, looking
// along +z of that frame. A world point p enters the frame as
// R(q)^T (p - apex). In the frame it holds near <= z <= far,
// xLowerSlope * z <= x <= xUpperSlope * z and likewise for y. Opening angles
// a (x-z plane) and b (y-z plane) give slopes +-tan(a/2) and +-tan(b/2).
struct FrustumF {
    float apex[3];
    float orientation[4]; // quaternion x, y, z, w
    float xUpperSlope;
    float xLowerSlope;
    float yUpperSlope;
    float yLowerSlope;
    float nearDistance;
    float farDistance;
};
