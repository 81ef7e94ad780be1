#pragma once

// Angle constants shared by every source file that converts or builds angles.
// pi is bit-identical to acos(-1.0).
namespace kmt::math {

inline constexpr double kPi = 3.141592653589793238462643383279502884;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kHalfPi = kPi / 2.0;
inline constexpr double kQuarterPi = kPi / 4.0;
inline constexpr double kThreeQuarterPi = 3.0 * kPi / 4.0;
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kRadToDeg = 180.0 / kPi;
// Turn limit of the moving objects: a right angle scaled by 0.6.
inline constexpr double kPointThreePi = kHalfPi * 0.6;

} // namespace kmt::math
