#pragma once

// Result codes of the project, group and resource operations. Typed long
// like the members that return them, so they compare equal wherever they go.
namespace ProjectResult {
inline constexpr long kOk = 0;
inline constexpr long kNothingToRead = 0x800403E8L;
inline constexpr long kResourceNotFound = 0x800403E9L;
inline constexpr long kWrongPassword = 0x800403EAL;
inline constexpr long kUnsupportedVersion = 0x800403EBL;
inline constexpr long kNoSuchGroup = 0x800403ECL;
inline constexpr long kDuplicate = 0x800403EDL;
inline constexpr long kEmptyPath = 0x800403EEL;
inline constexpr long kCannotWrite = 0x800403EFL;
} // namespace ProjectResult
