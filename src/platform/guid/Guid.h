#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A GUID in the standard 16-byte layout (as Windows stores it in memory and
// in files: the first three fields in the machine's little-endian order).
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend bool operator==(const GUID &, const GUID &) = default;
};
static_assert(sizeof(GUID) == 16, "GUIDs are stored as 16 bytes");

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
