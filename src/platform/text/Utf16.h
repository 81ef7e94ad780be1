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
