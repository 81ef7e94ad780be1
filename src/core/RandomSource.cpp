/*
 * Draws from one generator per thread: seeding affects only the calling thread, and an unseeded
 * one starts at 1.
 */
#include "core/RandomSource.h"

namespace RandomSource {
namespace {
thread_local Generator t_generator;
} // namespace

void Seed(uint32_t seed) {
    t_generator.Seed(seed);
}

int32_t Next() {
    return t_generator.Next();
}

double Unit() {
    return static_cast<double>(Next()) / kMax;
}

double Signed() {
    return Unit() * 2.0 - 1.0;
}

} // namespace RandomSource
