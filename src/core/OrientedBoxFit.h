#pragma once

#include "core/Float4.h"
#include "core/OrientedBoxF.h"
#include "core/SymmetricMatrix3F.h"

// Fits a box along the principal axes of single-precision points (the
// eigenvectors of their covariance), spanning their range on those axes.
// count must be at least 1; each point is the first three floats at
// firstPoint + i * strideBytes. No allocation; closed-form eigen solve.
void ComputeOrientedBoxF(OrientedBoxF &out, unsigned count, const void *firstPoint,
                         unsigned strideBytes);

// Three unit eigenvectors of a symmetric matrix; false (and the unit axes)
// when its characteristic cubic has no three real roots.
bool EigenSymmetric3F(float xx, float yy, float zz, float xy, float xz, float yz, Float4 &w1,
                      Float4 &w2, Float4 &w3);

// Roots of x^3 + a x^2 + b x + c by the trigonometric method; false when the
// discriminant is positive (one real root only).
bool SolveCubicF(float a, float b, float c, float roots[3]);

// Unit vector in the null space of A - lambda I; the exact zero vector when
// none can be formed.
Float4 EigenvectorForValueF(const SymmetricMatrix3F &A, float lambda);

// Eigenvectors for the three eigenvalues, with zero and nearly parallel ones
// replaced so that the result spans space (the unit axes as last resort).
void ComputeEigenvectorsF(const SymmetricMatrix3F &A, float lambda1, float lambda2, float lambda3,
                          Float4 &w1, Float4 &w2, Float4 &w3);

// Determinant of the 4x4 matrix whose rows are the four vectors (all lanes).
float DeterminantF(const Float4 &r0, const Float4 &r1, const Float4 &r2, const Float4 &r3);

// Unit quaternion (x, y, z, w) of the proper rotation with columns c0, c1, c2.
// The component computed first is never negative.
Float4 QuatFromMatrixF(const Float4 &c0, const Float4 &c1, const Float4 &c2);
