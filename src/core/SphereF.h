#pragma once

// Single-precision sphere record of the picking and culling kernels.
struct SphereF {
    float center[3];
    float radius;
};
