#pragma once

// Symmetric 3x3 matrix of floats given by its six distinct elements.
struct SymmetricMatrix3F {
    float xx, yy, zz;
    float xy, xz, yz;
};
