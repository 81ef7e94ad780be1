#pragma once

#include <cstdint>

// The random numbers of the environment effects (stars, waves, weather).
// Their formulas divide by 32767, the range of the C library the engine was
// first written against; glibc's rand() reaches 2^31 - 1, so the effects draw
// from this generator instead. Each thread has its own state, as each render
// thread draws its own scene.
namespace RandomSource {

inline constexpr int32_t kMax = 32767;

// One sequence of that range with its own state, for objects whose draws
// must not depend on what else ran on the thread (a seeded effect replays
// the same particles).
class Generator {
public:
    explicit Generator(uint32_t seed = 1) : m_state(seed) {}
    void Seed(uint32_t seed) { m_state = seed; }
    // 0 ... kMax: the linear congruential step whose upper bits give the
    // 15-bit range.
    int32_t Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int32_t>((m_state >> 16) & 0x7FFFu);
    }
    double Unit() { return static_cast<double>(Next()) / kMax; }

private:
    uint32_t m_state;
};

void Seed(uint32_t seed);
// 0 ... kMax.
int32_t Next();
// Uniform in [0, 1] and [-1, 1], as next / 32767 and next / 32767 * 2 - 1.
double Unit();
double Signed();

} // namespace RandomSource
