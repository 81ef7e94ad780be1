#include "core/UrlCodec.h"

#include <cstring>

#include "platform/text/CodePage.h"
#include "platform/text/Utf16.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Code units of one character of the ANSI code page at `text`, and its length
// in bytes (1 or 2). A lead byte without its trail byte is one bad character.
size_t DecodeAnsiCharacter(const char *text, size_t available, std::u16string &units) {
    if (platform::MultiByteToUtf16(platform::CP_ACP, std::string_view(text, 1), units))
        return 1; // a single-byte character (any byte of a single-byte code page)
    if (available >= 2 &&
        platform::MultiByteToUtf16(platform::CP_ACP, std::string_view(text, 2), units))
        return 2;
    units.assign(1, kReplacement);
    return available >= 2 ? 2 : 1;
}

} // namespace

void UrlCodec::AnsiToUtf8(std::string &out, const char *ansiText, size_t count) {
    out.clear();
    if (!ansiText)
        return;
    std::u16string units;
    size_t i = 0;
    while (i < count) {
        const auto byte = static_cast<unsigned char>(ansiText[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        i += DecodeAnsiCharacter(ansiText + i, count - i, units);
        // Proper UTF-8 (two bytes below U+0800): an overlong three-byte form
        // is rejected by standard UTF-8 decoders on the server side.
        out += platform::WideToUtf8(platform::Utf16ToWide(units));
    }
}

std::string UrlCodec::UrlEncodeUtf8(const char *ansiText) {
    std::string encoded;
    if (!ansiText)
        return encoded;
    std::string utf8;
    AnsiToUtf8(utf8, ansiText, std::strlen(ansiText));
    return PercentEncode(utf8);
}

std::string UrlCodec::PercentEncode(std::string_view utf8) {
    std::string encoded;
    static const char kHex[] = "0123456789ABCDEF";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9')) {
            encoded.push_back(c);
        } else if (byte == ' ' || (byte >= '\t' && byte <= '\r')) {
            encoded.push_back('+');
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0x0F]);
        }
    }
    return encoded;
}
