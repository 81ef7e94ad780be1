#pragma once

// Axis-aligned single-precision box: [center - extents, center + extents].
struct BoxF {
    float center[3];
    float extents[3]; // half extents
};
