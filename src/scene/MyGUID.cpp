#include "scene/MyGUID.h"

#include <array>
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

// The 16 bytes in the stored layout, whatever the host's byte order.
std::array<uint8_t, 16> StoredBytes(const MyGUID &guid) {
    std::array<uint8_t, 16> bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(guid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        bytes[4 + i] = static_cast<uint8_t>(guid.Data2 >> (8 * i));
        bytes[6 + i] = static_cast<uint8_t>(guid.Data3 >> (8 * i));
    }
    std::memcpy(bytes.data() + 8, guid.Data4, sizeof(guid.Data4));
    return bytes;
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
    // std::array compares its uint8_t elements lexicographically, unsigned.
    return StoredBytes(*this) < StoredBytes(other);
}
