#include "scene/MyGUID.h"

#include <cstring>

#include "platform/guid/Guid.h"

namespace {

// Both are the standard 16-byte layout.
template <class To, class From> To CopyGuid(const From &from) {
    To to;
    to.Data1 = from.Data1;
    to.Data2 = from.Data2;
    to.Data3 = from.Data3;
    std::memcpy(to.Data4, from.Data4, sizeof(to.Data4));
    return to;
}

// Stored bytes 0-7 and 8-15, each read as a big-endian number: comparing the
// two pairs of numbers orders the bytes as comparing them one by one does.
uint64_t HighStoredWord(const MyGUID &guid) {
    return uint64_t(__builtin_bswap32(guid.Data1)) << 32 |
           uint64_t(__builtin_bswap16(guid.Data2)) << 16 | __builtin_bswap16(guid.Data3);
}

uint64_t LowStoredWord(const MyGUID &guid) {
    uint64_t word = 0;
    for (uint8_t byte : guid.Data4)
        word = word << 8 | byte;
    return word;
}

platform::GUID ToPlatform(const MyGUID &guid) { return CopyGuid<platform::GUID>(guid); }

MyGUID FromPlatform(const platform::GUID &guid) { return CopyGuid<MyGUID>(guid); }

} // namespace

MyGUID MyGUID::Create() {
    platform::GUID guid{};
    platform::UuidCreate(&guid);
    return FromPlatform(guid);
}

bool MyGUID::Parse(const std::string &text, MyGUID &out) {
    platform::GUID guid{};
    const bool parsed = platform::UuidFromString(text.c_str(), &guid);
    out = FromPlatform(guid);
    return parsed;
}

std::string MyGUID::ToString() const { return platform::GuidToString(ToPlatform(*this)); }

bool MyGUID::IsZero() const { return platform::IsNullGuid(ToPlatform(*this)); }

bool MyGUID::operator==(const MyGUID &other) const {
    return Data1 == other.Data1 && Data2 == other.Data2 && Data3 == other.Data3 &&
           std::memcmp(Data4, other.Data4, sizeof(Data4)) == 0;
}

bool MyGUID::operator<(const MyGUID &other) const {
    // The map lookups of entities and proxies spend most of their time here.
    const uint64_t high = HighStoredWord(*this), otherHigh = HighStoredWord(other);
    if (high != otherHigh)
        return high < otherHigh;
    return LowStoredWord(*this) < LowStoredWord(other);
}
