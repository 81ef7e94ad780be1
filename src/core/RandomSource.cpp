#include "core/RandomSource.h"

namespace RandomSource {
namespace {
thread_local uint32_t t_state = 1;
} // namespace

void Seed(uint32_t seed) {
    t_state = seed;
}

int32_t Next() {
    // The linear congruential step whose upper bits give the 15-bit range.
    t_state = t_state * 214013u + 2531011u;
    return static_cast<int32_t>((t_state >> 16) & 0x7FFFu);
}

double Unit() {
    return static_cast<double>(Next()) / kMax;
}

double Signed() {
    return Unit() * 2.0 - 1.0;
}

} // namespace RandomSource
