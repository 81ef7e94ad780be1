#pragma once

#include <cstdint>

// The random numbers of the environment effects (stars, waves, weather).
// Their formulas divide by 32767, the range of the C library the engine was
// first written against; glibc's rand() reaches 2^31 - 1, so the effects draw
// from this generator instead. Each thread has its own state, as each render
// thread draws its own scene.
namespace RandomSource {

inline constexpr int32_t kMax = 32767;

void Seed(uint32_t seed);
// 0 ... kMax.
int32_t Next();
// Uniform in [0, 1] and [-1, 1], as next / 32767 and next / 32767 * 2 - 1.
double Unit();
double Signed();

} // namespace RandomSource
