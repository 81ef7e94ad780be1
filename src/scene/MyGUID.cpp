#include "scene/MyGUID.h"

#include <cstring>

#include "platform/guid/Guid.h"

namespace {

platform::GUID ToPlatform(const MyGUID& guid) {
    platform::GUID out;
    std::memcpy(&out, &guid, sizeof(out));
    return out;
}

MyGUID FromPlatform(const platform::GUID& guid) {
    MyGUID out;
    std::memcpy(&out, &guid, sizeof(out));
    return out;
}

} // namespace

MyGUID MyGUID::Create() {
    platform::GUID guid{};
    platform::UuidCreate(&guid);
    return FromPlatform(guid);
}

bool MyGUID::Parse(const std::string& text, MyGUID& out) {
    platform::GUID guid{};
    const bool parsed = platform::UuidFromString(text.c_str(), &guid);
    out = FromPlatform(guid);
    return parsed;
}

std::string MyGUID::ToString() const { return platform::GuidToString(ToPlatform(*this)); }

bool MyGUID::IsZero() const { return platform::IsNullGuid(ToPlatform(*this)); }

bool MyGUID::operator==(const MyGUID& other) const {
    return std::memcmp(this, &other, sizeof(MyGUID)) == 0;
}
