#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Wide strings are 4-byte wchar_t here; files and streams that the formats
// define as UTF-16 hold 16-bit code units. These convert between the two and
// to and from UTF-8. Unpaired surrogates and out-of-range values become U+FFFD.
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

// One character's code units, for writers that encode in place: the count
// (1 or 2), and the units put at `out` (room for two).
inline size_t Utf16Length(char32_t c) {
    return c >= 0x10000 && c <= 0x10FFFF ? 2 : 1;
}
inline size_t EncodeUtf16(char32_t c, char16_t *out) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x10000) {
        out[0] = static_cast<char16_t>(c);
        return 1;
    }
    c -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}

// Byte order mark of a UTF-16 little-endian file.
inline constexpr uint8_t kUtf16LeBom[2] = {0xFF, 0xFE};

// UTF-16LE bytes of a wide text (no BOM).
std::string EncodeUtf16Le(std::wstring_view text);
std::string EncodeUtf16Le(std::u16string_view text);
// Wide text from UTF-16LE bytes; an odd trailing byte is ignored.
std::wstring DecodeUtf16Le(const void *bytes, size_t size);

} // namespace platform

namespace platform {

// Equal texts when the case of letters is ignored (towlower per character).
bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b);

} // namespace platform
