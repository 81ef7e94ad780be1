#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace platform {

// A GUID in the standard 16-byte layout (as Windows stores it in memory and
// in files: the first three fields in the machine's little-endian order).
// Trivial (no member initialisers) so that it can be copied as bytes; write
// `GUID{}` for the null GUID.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend bool operator==(const GUID &, const GUID &) = default;
};
static_assert(sizeof(GUID) == 16, "GUIDs are stored as 16 bytes");
static_assert(std::is_trivially_copyable_v<GUID> && std::is_trivial_v<GUID>);

inline constexpr size_t kGuidTextLength = 36;

// A new random (version 4) GUID. False only when no randomness was available.
bool UuidCreate(GUID *guid);
GUID CreateGuid();
// 36 lower-case characters in groups 8-4-4-4-12, no braces.
std::string GuidToString(const GUID &guid);
// Parses exactly the 36-character form (either case, no braces). On failure the
// output is zeroed and false is returned.
bool UuidFromString(const char *text, GUID *guid);
bool IsNullGuid(const GUID &guid);

} // namespace platform
