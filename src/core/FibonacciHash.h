#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Slots of open-addressed tables keyed by the bits of doubles.
//
// The slot is the top `bits` of the key's product with 2^64 / golden ratio:
// the top bits of a product depend on every bit of the key, its low bits
// only on the key's own low bits. Doubles of round values (integers, a few
// decimals, as map coordinates often are) have dozens of trailing zero bits
// in their mantissa, which a slot taken from the product's lower half
// leaves out: such keys crowded into one slot in 256, with chains of dozens.
namespace fibonaccihash {

constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ull;

// The slot of `key` in a table of 2^bits slots (bits from 1 to 63).
inline size_t Slot(uint64_t key, unsigned bits) {
    return static_cast<size_t>((key * kGoldenRatio) >> (64 - bits));
}

// The bits of a double, -0 taken as +0 (the two compare equal).
inline uint64_t Bits(double value) {
    value += 0.0;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One key for a position: equal coordinates give equal keys.
inline uint64_t PositionKey(double x, double y) {
    return Bits(x) ^ (Bits(y) * 0xC2B2AE3D27D4EB4Full);
}

// The number of bits of a table size that is a power of two.
inline unsigned BitsOf(size_t powerOfTwo) {
    return static_cast<unsigned>(__builtin_ctzll(powerOfTwo));
}

} // namespace fibonaccihash
