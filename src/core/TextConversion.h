#pragma once

#include <cstdint>
#include <string>

#include "platform/guid/Guid.h"

// The engine's internal 8-bit to wide conversions.

// Converts `ansiText` in `codePage` into `out` (capacity in characters,
// terminator included). Returns `out`, or null when either pointer is null,
// the text is not valid in the code page or does not fit; `out` holds an
// empty string whenever it is not null and the conversion failed.
wchar_t *AnsiToWide(wchar_t *out, const char *ansiText, int capacity, uint32_t codePage);

// `out` receives the text converted through the OEM code page (empty for a
// null or undecodable input); returns `out`.
std::wstring &CStringFromAnsi(std::wstring &out, const char *ansiText);

// `out` is zeroed, then parsed from the 36-character text; a text that does
// not parse leaves it zero.
platform::GUID &StringToGuid(platform::GUID &out, const char *text);
