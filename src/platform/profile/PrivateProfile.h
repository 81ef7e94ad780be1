#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Private-profile ("INI") files with the Windows rules: section and key names
// compare without regard to case, blanks around names and values are ignored,
// a value in matching quotes is read without them, a missing file reads as
// empty and is created by the first write. Files starting with FF FE are
// UTF-16LE; others are 8-bit text in the ANSI code page. All calls of the
// process are serialised.

std::wstring GetPrivateProfileString(const wchar_t *section, const wchar_t *key,
                                     const wchar_t *defaultValue, const std::wstring &file);
// Decimal (or 0x hexadecimal) value with an optional sign; the default when
// the key is missing or empty, 0 when its text is not a number.
int32_t GetPrivateProfileInt(const wchar_t *section, const wchar_t *key, int32_t defaultValue,
                             const std::wstring &file);
// A null value deletes the key; a null key deletes the whole section.
bool WritePrivateProfileString(const wchar_t *section, const wchar_t *key, const wchar_t *value,
                               const std::wstring &file);

} // namespace platform
