/*
 * Times single calls of the ray-triangle, 4 x 4 matrix and oriented-box kernels. Inputs are made
 * before each timed loop from constants or fixed seeds, so runs repeat, and the float and double
 * versions of a matrix operation start from the same values. Results go to DoNotOptimize, since a
 * result that nothing uses could be dropped together with its call.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/GeometryKernelsF.h"
#include "core/GeometryQueries.h"
#include "core/Matrix4D.h"
#include "core/Matrix4F.h"
#include "core/OrientedBoxFit.h"

namespace {

// Off-diagonal elements lie within -10 to 10 and diagonal ones within 30 to 50. The diagonal thus
// outweighs the other three elements of its row, which add up to 30 at most, and the inverse
// benchmarks get a matrix that can be inverted.
kmt::Matrix4D RandomMatrix(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-10, 10);
    kmt::Matrix4D m;
    for (double &e : m.m)
        e = u(rng);
    // Indices 0, 5, 10 and 15 are the diagonal whether the matrix is stored by rows or by columns.
    for (int i = 0; i < 4; ++i)
        m.m[5 * i] += 40;
    return m;
}

void BM_RayTriangleSingle(benchmark::State &state) {
    // The ray goes straight down from z = 2 and meets the triangle inside, at (0.25, 0.25, 0), so
    // the hit path is timed, not an early rejection.
    const Float4 origin(0.25f, 0.25f, 2), dir(0, 0, -1);
    const Float4 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    for (auto _ : state) {
        float t;
        benchmark::DoNotOptimize(RayIntersectsTriangleF(origin, dir, a, b, c, t));
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_RayTriangleSingle);

void BM_RayTriangleSidedSingle(benchmark::State &state) {
    const float origin[3] = {0.25f, 0.25f, 2}, dir[3] = {0, 0, -1};
    // The same triangle as nine packed floats, its corners counter-clockwise as seen from the
    // ray's origin.
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (auto _ : state) {
        float t;
        benchmark::DoNotOptimize(RayIntersectsTriangleSidedF(origin, dir, triangle, 2, &t));
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_RayTriangleSidedSingle);

void BM_RayTriangleDouble(benchmark::State &state) {
    const kmt::Vector3D origin(0.25, 0.25, 2), dir(0, 0, -1);
    const kmt::Vector3D a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    for (auto _ : state) {
        kmt::Vector3D hit;
        benchmark::DoNotOptimize(SegmentIntersectsTriangle(origin, dir, a, b, c, hit));
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_RayTriangleDouble);

void BM_Matrix4DMultiply(benchmark::State &state) {
    const kmt::Matrix4D a = RandomMatrix(1), b = RandomMatrix(2);
    for (auto _ : state) {
        // Handing over the operand on each pass makes it harder for the compiler to compute the
        // product once outside the loop.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a * b);
    }
}
BENCHMARK(BM_Matrix4DMultiply);

void BM_Matrix4FMultiply(benchmark::State &state) {
    const kmt::Matrix4F a = kmt::Matrix4F::FromMatrix4D(RandomMatrix(1));
    const kmt::Matrix4F b = kmt::Matrix4F::FromMatrix4D(RandomMatrix(2));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a * b);
    }
}
BENCHMARK(BM_Matrix4FMultiply);

void BM_Matrix4DInverse(benchmark::State &state) {
    const kmt::Matrix4D a = RandomMatrix(3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a.Inverse());
    }
}
BENCHMARK(BM_Matrix4DInverse);

void BM_Matrix4DInverseAffine(benchmark::State &state) {
    kmt::Matrix4D a = RandomMatrix(3);
    // Elements 12 to 15 become 0, 0, 0, 1, the last row of an affine matrix. The remaining 3 x 3
    // part keeps its dominant diagonal and stays invertible.
    a.m[12] = a.m[13] = a.m[14] = 0, a.m[15] = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a.InverseAffine());
    }
}
BENCHMARK(BM_Matrix4DInverseAffine);

void BM_Matrix4FInverse(benchmark::State &state) {
    const kmt::Matrix4F a = kmt::Matrix4F::FromMatrix4D(RandomMatrix(3));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a.Inverse());
    }
}
BENCHMARK(BM_Matrix4FInverse);

void BM_OrientedBoxFit(benchmark::State &state) {
    std::mt19937 rng(4);
    std::normal_distribution<float> n(0, 10);
    std::vector<float> points;
    for (int64_t i = 0; i < state.range(0); ++i) {
        // The shared t stretches the cloud along (3, 2, -1) from (100, 50, 0), with little noise
        // in y and more in z, so the box has a clear long axis.
        const float t = n(rng);
        points.insert(points.end(), {100 + 3 * t, 50 + 2 * t + n(rng) * 0.1f, -t + n(rng)});
    }
    for (auto _ : state) {
        OrientedBoxF box;
        ComputeOrientedBoxF(box, static_cast<unsigned>(state.range(0)), points.data(),
                            3 * sizeof(float));
        benchmark::DoNotOptimize(box);
    }
}
// Two points are the degenerate case: they span a line and no volume.
BENCHMARK(BM_OrientedBoxFit)->Arg(2)->Arg(1000);

} // namespace
