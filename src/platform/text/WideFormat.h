#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform {

// printf for wide format strings with the Windows reading of the conversions:
// %s and %c take wide arguments, %S, %hs, %C and %hc take 8-bit ones (decoded
// through the ANSI code page); %ls/%ws are wide, %I64d / %I32d / %Id size the
// integer. %n is ignored. A null string prints "(null)".
std::wstring FormatWideV(const wchar_t *format, va_list args);
std::wstring FormatWide(const wchar_t *format, ...);

// Formats into a caller buffer of `capacity` characters (terminator included);
// output that does not fit is cut. Returns the number of characters written,
// or -1 when the output was cut or the arguments are invalid.
int FormatWideToBuffer(wchar_t *buffer, size_t capacity, const wchar_t *format, va_list args);

// The 8-bit counterpart, cut the same way (%s is 8-bit here), with the same
// Microsoft integer sizes (%I64x, %I32d, %Id).
int FormatNarrowToBuffer(char *buffer, size_t capacity, const char *format, va_list args);

} // namespace platform
