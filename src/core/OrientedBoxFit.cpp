/*
 * Fits an oriented box to strided points along their principal axes. ComputeOrientedBoxF sums the
 * covariance about the mean, takes its eigenvectors as axes, turns them into a quaternion and
 * measures the points along the axes that quaternion gives. The eigenvalues are the roots of the
 * characteristic cubic; each one's vector is found on its own, so repeated roots can give parallel
 * vectors. A repair step then rebuilds a full set of axes, with a zero vector standing for a
 * missing direction.
 */
#include "core/OrientedBoxFit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/GeometryKernelsF.h"

namespace {

const Float4 kAxisX(1, 0, 0), kAxisY(0, 1, 0), kAxisZ(0, 0, 1);

inline bool IsZero3(const Float4 &v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// A vector of infinite squared length becomes zero instead of NaNs.
inline Float4 Normalized(const Float4 &v) {
    const float length2 = Dot3(v, v);
    if (std::isinf(length2))
        return Float4();
    return v * (1.0f / std::sqrt(length2));
}

// Some unit vector perpendicular to u.
inline Float4 Perpendicular(const Float4 &u) {
    // The product vanishes when u runs almost along Y; X is then far from parallel to u.
    const Float4 p = Cross3(kAxisY, u);
    if (Dot3(p, p) < 1e-5f)
        return Normalized(Cross3(kAxisX, u));
    return Normalized(p);
}

// The stride counts bytes, and the index is widened before multiplying so that the offset is not
// cut to unsigned.
inline const float *PointAt(const void *first, unsigned stride, unsigned i) {
    return reinterpret_cast<const float *>(static_cast<const uint8_t *>(first) +
                                           static_cast<size_t>(i) * stride);
}

inline Float4 LoadPoint(const void *first, unsigned stride, unsigned i) {
    const float *p = PointAt(first, stride, i);
    return {p[0], p[1], p[2], 0.0f};
}

inline float Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

} // namespace

// Solves x^3 + a x^2 + b x + c = 0 by the trigonometric method, false when only one root is real.
// Substituting x = t - a/3 leaves t^3 + p t + q, whose coefficients are formed in double because
// their terms largely cancel. The roots come as largest, smallest, middle: a = -6, b = 11, c = -6
// gives p = -1, q = 0, an angle phi of 90 degrees and the roots 3, 1, 2.
bool SolveCubicF(float a, float b, float c, float roots[3]) {
    const double A = a, B = b, C = c;
    const float p = static_cast<float>(B - A * A / 3.0);
    const float q = static_cast<float>(C - A * B / 3.0 + 2.0 * A * A * A / 27.0);
    const float disc = static_cast<float>(double(p) * p * p / 27.0 + double(q) * q / 4.0);
    if (disc > 0.0f)
        return false;
    const float shift = a / 3.0f;
    // A triple root makes r zero, which the cosine below would divide by.
    if (disc == 0.0f && q == 0.0f) {
        roots[0] = roots[1] = roots[2] = -shift;
        return true;
    }
    const float r = std::sqrt(q * q / 4.0f - disc);
    const float rho = std::cbrt(r);
    // Rounding can push the cosine a hair past 1 for a double root.
    const float cosine = std::clamp(-q / (2.0f * r), -1.0f, 1.0f);
    const float phi = std::acos(cosine);
    const float C3 = std::cos(phi / 3.0f), S3 = std::sin(phi / 3.0f);
    const float sqrt3 = 1.7320508f;
    roots[0] = 2.0f * rho * C3 - shift;
    roots[1] = -rho * (C3 + sqrt3 * S3) - shift;
    roots[2] = -rho * (C3 - sqrt3 * S3) - shift;
    return true;
}

// Solves (A - lambda I) v = 0: v must be perpendicular to every row, so the cross product of two
// independent rows gives it. The first two rows are tried first.
Float4 EigenvectorForValueF(const SymmetricMatrix3F &A, float lambda) {
    const float dx = A.xx - lambda, dy = A.yy - lambda, dz = A.zz - lambda;
    Float4 v(A.xy * A.yz - A.xz * dy, A.xy * A.xz - A.yz * dx, dx * dy - A.xy * A.xy);
    if (!IsZero3(v)) {
        // Lengthening a short vector raises its squared length by 1e10, keeping it away from
        // underflow before the division.
        if (Dot3(v, v) <= 1e-5f)
            v = v * 100000.0f;
        return Normalized(v);
    }
    // All rows zero means A is a multiple of the identity, where any direction is an eigenvector.
    // The caller then gets X three times and replaces the set by the unit axes.
    const Float4 r0(dx, A.xy, A.xz), r1(A.xy, dy, A.yz), r2(A.xz, A.yz, dz);
    if (IsZero3(r0) && IsZero3(r1) && IsZero3(r2))
        return kAxisX;
    // The first two rows are parallel: pair the third with either of them.
    for (const Float4 &candidate : {Cross3(r0, r2), Cross3(r1, r2)})
        if (!IsZero3(candidate))
            return Normalized(candidate);
    // Rank one: every vector perpendicular to the one non-zero row direction
    // solves the system; take one, the repair rules sort out the rest.
    const Float4 &row = !IsZero3(r0) ? r0 : (!IsZero3(r1) ? r1 : r2);
    return Perpendicular(row);
}

// Vectors of one repeated eigenvalue may coincide, so missing or non-perpendicular ones are
// rebuilt from the others. For diag(2, 1, 1) with eigenvalues 2, 1, 1, w1 is X while w2 and w3 are
// both -Z; k23 holds and w2 becomes w3 x w1 = -Y.
void ComputeEigenvectorsF(const SymmetricMatrix3F &A, float lambda1, float lambda2, float lambda3,
                          Float4 &w1, Float4 &w2, Float4 &w3) {
    w1 = EigenvectorForValueF(A, lambda1);
    w2 = EigenvectorForValueF(A, lambda2);
    w3 = EigenvectorForValueF(A, lambda3);
    const bool z1 = IsZero3(w1), z2 = IsZero3(w2), z3 = IsZero3(w3);
    // Compared with the cosine between unit vectors: a pair less than about 84 degrees apart
    // counts as parallel. A zero vector has a zero product with the others, so it needs the z
    // flags.
    const float kParallel = 0.1f;
    const bool k12 = std::fabs(Dot3(w1, w2)) > kParallel;
    const bool k13 = std::fabs(Dot3(w1, w3)) > kParallel;
    const bool k23 = std::fabs(Dot3(w2, w3)) > kParallel;

    const auto unitAxes = [&] {
        w1 = kAxisX;
        w2 = kAxisY;
        w3 = kAxisZ;
    };
    // The order matters: first the cases with no direction or just one repeated one, then those
    // with two vectors missing, last those where a single vector is replaced. The last branches
    // cross the other two and rely on the earlier ones having ruled out that these are unusable.
    if (z1 && z2 && z3) {
        unitAxes();
    } else if (k12 && ((k13 && k23) || z3)) {
        unitAxes();
    } else if (k13 && z2) {
        unitAxes();
    } else if (k23 && z1) {
        unitAxes();
    } else if (!k23 && z1 && z2) {
        w1 = Perpendicular(w3);
        w2 = Cross3(w3, w1);
    } else if (z3 && z1) {
        w3 = Perpendicular(w2);
        w1 = Cross3(w2, w3);
    } else if (z2 && z3) {
        w2 = Perpendicular(w1);
        w3 = Cross3(w1, w2);
    } else if (z1 || k12) {
        w1 = Cross3(w2, w3);
    } else if (z2 || k23) {
        w2 = Cross3(w3, w1);
    } else if (z3 || k13) {
        w3 = Cross3(w1, w2);
    }
}

bool EigenSymmetric3F(float xx, float yy, float zz, float xy, float xz, float yz, Float4 &w1,
                      Float4 &w2, Float4 &w3) {
    const double XX = xx, YY = yy, ZZ = zz, XY = xy, XZ = xz, YZ = yz;
    // Coefficients of the monic characteristic polynomial: minus the trace, the sum of the
    // principal 2x2 minors, minus the determinant.
    const float a = static_cast<float>(-(XX + YY + ZZ));
    const float b = static_cast<float>(XX * YY + XX * ZZ + YY * ZZ - XY * XY - XZ * XZ - YZ * YZ);
    const float c = static_cast<float>(YY * XZ * XZ + ZZ * XY * XY + XX * YZ * YZ -
                                       2.0 * XY * YZ * XZ - XX * YY * ZZ);
    float roots[3];
    // A symmetric matrix has three real eigenvalues in exact arithmetic, but rounding can still
    // lift the discriminant above zero. The unit axes then serve as a usable frame.
    if (!SolveCubicF(a, b, c, roots)) {
        w1 = kAxisX;
        w2 = kAxisY;
        w3 = kAxisZ;
        return false;
    }
    ComputeEigenvectorsF({xx, yy, zz, xy, xz, yz}, roots[0], roots[1], roots[2], w1, w2, w3);
    return true;
}

float DeterminantF(const Float4 &r0, const Float4 &r1, const Float4 &r2, const Float4 &r3) {
    return r0.x * Det3(r1.y, r1.z, r1.w, r2.y, r2.z, r2.w, r3.y, r3.z, r3.w) -
           r0.y * Det3(r1.x, r1.z, r1.w, r2.x, r2.z, r2.w, r3.x, r3.z, r3.w) +
           r0.z * Det3(r1.x, r1.y, r1.w, r2.x, r2.y, r2.w, r3.x, r3.y, r3.w) -
           r0.w * Det3(r1.x, r1.y, r1.z, r2.x, r2.y, r2.z, r3.x, r3.y, r3.z);
}

// Takes the columns of a proper rotation. Each branch divides by a component of at least one half,
// which keeps the quotients accurate: w when the trace is not negative, otherwise the one
// belonging to the largest diagonal element. A half turn about X has trace -1 and d0 = 3, giving x
// = 1 and the rest 0.
Float4 QuatFromMatrixF(const Float4 &c0, const Float4 &c1, const Float4 &c2) {
    const float m00 = c0.x, m10 = c0.y, m20 = c0.z;
    const float m01 = c1.x, m11 = c1.y, m21 = c1.z;
    const float m02 = c2.x, m12 = c2.y, m22 = c2.z;
    const float trace = m00 + m11 + m22;
    if (trace >= 0.0f) {
        const float w = std::sqrt(1.0f + trace) * 0.5f;
        const float k = 1.0f / (4.0f * w);
        return {(m21 - m12) * k, (m02 - m20) * k, (m10 - m01) * k, w};
    }
    const float d0 = m00 - m11 - m22, d1 = m11 - m00 - m22, d2 = m22 - m00 - m11;
    if (d0 >= d1 && d0 >= d2) {
        const float x = std::sqrt(1.0f + d0) * 0.5f;
        const float k = 1.0f / (4.0f * x);
        return {x, (m01 + m10) * k, (m02 + m20) * k, (m21 - m12) * k};
    }
    if (d2 <= d1) {
        const float y = std::sqrt(1.0f + d1) * 0.5f;
        const float k = 1.0f / (4.0f * y);
        return {(m01 + m10) * k, y, (m12 + m21) * k, (m02 - m20) * k};
    }
    const float z = std::sqrt(1.0f + d2) * 0.5f;
    const float k = 1.0f / (4.0f * z);
    return {(m02 + m20) * k, (m12 + m21) * k, z, (m10 - m01) * k};
}

// Needs at least one point, since the mean divides by count. Points are read three times, three
// floats at each stride.
void ComputeOrientedBoxF(OrientedBoxF &out, unsigned count, const void *firstPoint,
                         unsigned strideBytes) {
    Float4 sum;
    for (unsigned i = 0; i < count; ++i)
        sum = sum + LoadPoint(firstPoint, strideBytes, i);
    const Float4 mean = sum * (1.0f / static_cast<float>(count));

    // Covariance sums (not divided by the count: only the axes matter).
    float sxx = 0, syy = 0, szz = 0, sxy = 0, sxz = 0, syz = 0;
    for (unsigned i = 0; i < count; ++i) {
        const Float4 d = LoadPoint(firstPoint, strideBytes, i) - mean;
        sxx += d.x * d.x;
        syy += d.y * d.y;
        szz += d.z * d.z;
        sxy += d.x * d.y;
        sxz += d.x * d.z;
        syz += d.y * d.z;
    }

    Float4 w1, w2, w3;
    EigenSymmetric3F(sxx, syy, szz, sxy, sxz, syz, w1, w2, w3);
    w1.w = w2.w = w3.w = 0.0f;
    // A negative determinant means a left-handed frame, which no quaternion can express. Negating
    // three vectors flips the sign and keeps each axis on its line.
    if (DeterminantF(w1, w2, w3, Float4(0, 0, 0, 1)) < 0.0f) {
        w1 = Float4() - w1;
        w2 = Float4() - w2;
        w3 = Float4() - w3;
    }

    Float4 q = QuatFromMatrixF(w1, w2, w3);
    const float q2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    q = std::isinf(q2) ? Float4() : q * (1.0f / std::sqrt(q2));
    const float orientation[4] = {q.x, q.y, q.z, q.w};
    Float4 c0, c1, c2;
    // The extents are measured along columns rebuilt from the quaternion, not along w1 to w3, so
    // they match the orientation that is stored.
    RotationColumnsF(orientation, c0, c1, c2);

    Float4 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (unsigned i = 0; i < count; ++i) {
        const Float4 p = LoadPoint(firstPoint, strideBytes, i);
        const float u = Dot3(c0, p), v = Dot3(c1, p), w = Dot3(c2, p);
        lo = {std::min(lo.x, u), std::min(lo.y, v), std::min(lo.z, w)};
        hi = {std::max(hi.x, u), std::max(hi.y, v), std::max(hi.z, w)};
    }
    // The bounds are box coordinates taken from the world origin, so their middle is rotated back
    // to get the centre. It is the middle of the extremes, not the mean: bounds of -1 and 3 on one
    // axis give 1 and a half extent of 2, however the points cluster.
    const Float4 mid = (lo + hi) * 0.5f;
    const Float4 centre = c0 * mid.x + c1 * mid.y + c2 * mid.z;
    const Float4 half = (hi - lo) * 0.5f;
    out.center[0] = centre.x, out.center[1] = centre.y, out.center[2] = centre.z;
    out.extents[0] = half.x, out.extents[1] = half.y, out.extents[2] = half.z;
    for (int i = 0; i < 4; ++i)
        out.orientation[i] = orientation[i];
}
