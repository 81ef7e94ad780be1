#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace platform {

// printf into UTF-16 code units without allocating, locking or touching the
// locale, for use inside a signal handler. Conversions: %d %i %u %x %X %c %s
// %% with the flags '-' and '0', a width, and the sizes l, ll and I64;
// %s reads a wide string (Windows style), %hs and %S an 8-bit UTF-8 string.
// Output beyond `capacity` units is cut; returns the units written.
size_t SignalSafeFormatV(char16_t *out, size_t capacity, const wchar_t *format, va_list args);
size_t SignalSafeFormat(char16_t *out, size_t capacity, const wchar_t *format, ...);

} // namespace platform
