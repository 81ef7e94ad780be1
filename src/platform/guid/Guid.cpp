#include "platform/guid/Guid.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

namespace platform {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `text`; false on any non-hex character.
bool ReadHex(const char *text, int digits, uint64_t *value) {
    *value = 0;
    for (int i = 0; i < digits; ++i) {
        const int v = HexValue(text[i]);
        if (v < 0)
            return false;
        *value = (*value << 4) | static_cast<uint64_t>(v);
    }
    return true;
}

} // namespace

bool UuidCreate(GUID *guid) {
    if (!guid)
        return false;
    uint8_t bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *guid = GUID{};
            return false;
        }
        filled += static_cast<size_t>(n);
    }
    std::memcpy(guid, bytes, sizeof bytes);
    guid->Data3 = static_cast<uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);  // version 4
    guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80); // RFC 4122 variant
    return true;
}

GUID CreateGuid() {
    GUID guid{};
    UuidCreate(&guid);
    return guid;
}

std::string GuidToString(const GUID &g) {
    char text[kGuidTextLength + 1];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::string(text, kGuidTextLength);
}

bool UuidFromString(const char *text, GUID *guid) {
    if (!guid)
        return false;
    *guid = GUID{};
    if (!text || std::strlen(text) != kGuidTextLength)
        return false;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    uint64_t d1, d2, d3, d4a, d4b;
    if (!ReadHex(text, 8, &d1) || !ReadHex(text + 9, 4, &d2) || !ReadHex(text + 14, 4, &d3) ||
        !ReadHex(text + 19, 4, &d4a) || !ReadHex(text + 24, 12, &d4b))
        return false;
    GUID parsed{};
    parsed.Data1 = static_cast<uint32_t>(d1);
    parsed.Data2 = static_cast<uint16_t>(d2);
    parsed.Data3 = static_cast<uint16_t>(d3);
    parsed.Data4[0] = static_cast<uint8_t>(d4a >> 8);
    parsed.Data4[1] = static_cast<uint8_t>(d4a);
    for (int i = 0; i < 6; ++i)
        parsed.Data4[2 + i] = static_cast<uint8_t>(d4b >> (8 * (5 - i)));
    *guid = parsed;
    return true;
}

bool IsNullGuid(const GUID &guid) {
    return guid == GUID{};
}

} // namespace platform
