#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Code page numbers as Windows numbers them. 0 and 1 stand for the process's
// current ANSI and OEM code pages.
inline constexpr uint32_t CP_ACP = 0;
inline constexpr uint32_t CP_OEMCP = 1;
inline constexpr uint32_t CP_GBK = 936;
inline constexpr uint32_t CP_UTF8 = 65001;

// The engine was made for simplified-Chinese systems, whose ANSI and OEM code
// pages are both 936 (GBK); both can be changed for the whole process.
inline constexpr uint32_t kDefaultAnsiCodePage = CP_GBK;
inline constexpr uint32_t kDefaultOemCodePage = CP_GBK;

uint32_t GetACP();
uint32_t GetOEMCP();
// Returns false (and keeps the current one) for a code page iconv cannot convert.
bool SetAnsiCodePage(uint32_t codePage);
bool SetOemCodePage(uint32_t codePage);
// True when text in the code page can be converted on this machine.
bool IsValidCodePage(uint32_t codePage);

// Conversions between 8-bit text in a code page and wide text. They fail
// (return false, output cleared) on bytes that are not valid in the code page
// or characters it cannot represent.
bool MultiByteToWide(uint32_t codePage, std::string_view in, std::wstring &out);
bool MultiByteToUtf16(uint32_t codePage, std::string_view in, std::u16string &out);
bool WideToMultiByte(uint32_t codePage, std::wstring_view in, std::string &out);
bool Utf16ToMultiByte(uint32_t codePage, std::u16string_view in, std::string &out);
// As WideToMultiByte, but a character the code page cannot represent becomes
// the code page's default character "?" instead of failing the whole text, as
// Windows converts by default. Fails only for a code page it cannot convert.
bool WideToMultiByteWithDefault(uint32_t codePage, std::wstring_view in, std::string &out);

// 8-bit text of one code page as 8-bit text of another (through wide text);
// a character the target lacks becomes its default character. False for
// bytes the source page does not hold.
bool RecodeText(uint32_t fromCodePage, uint32_t toCodePage, std::string_view in, std::string &out);

// Shorthands through the current ANSI code page; empty on failure.
std::wstring AnsiToWideString(std::string_view in);
std::string WideToAnsiString(std::wstring_view in);

} // namespace platform
