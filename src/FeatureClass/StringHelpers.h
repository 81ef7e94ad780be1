#pragma once

#include <cstddef>
#include <string>

#include "core/Export.h"

// Memory and text helpers of the data access that hosts also call: every
// text returned is a new zero-terminated buffer of the C heap that the caller
// frees with CPFree. OEM and ANSI are the process's code pages (see
// platform/text/CodePage.h); a wide character the OEM page lacks becomes its
// default character "?", as Windows converts.

ORBELUNE_API void *CPCalloc(size_t count, size_t size);
ORBELUNE_API void *CPMalloc(size_t size);
ORBELUNE_API void *CPRealloc(void *block, size_t size);
// Null is ignored.
ORBELUNE_API void CPFree(void *block);

// Copies; a null text gives a copy of the empty text.
ORBELUNE_API wchar_t *CPStrdup(const wchar_t *text);
ORBELUNE_API char *CPStrdup(const char *text);

// Wide -> OEM: null for null text, a new empty text for an empty one.
ORBELUNE_API char *CPWChar2Char(const wchar_t *text);
ORBELUNE_API char *CPTChar2Char(const wchar_t *text);
// Kept for hosts of the original interface: the same OEM bytes as
// CPWChar2Char (the name promises UTF-8, the callers rely on OEM).
ORBELUNE_API char *CPWChar2UTF8Char(const wchar_t *text);

// ANSI -> wide: null for a null or empty text and for bytes the page lacks.
ORBELUNE_API wchar_t *CPChar2WChar(const char *text);
ORBELUNE_API wchar_t *CPChar2TChar(const char *text);

// OEM -> UTF-8 and UTF-8 -> OEM: null for null text or undecodable bytes, a
// new empty text for an empty one.
ORBELUNE_API char *CPChar2UTF8Char(const char *text);
ORBELUNE_API char *CPUTF8Char2Char(const char *text);
ORBELUNE_API char *CPByte2UTF8Char(const unsigned char *text);

// OEM -> wide string by value (empty for null or undecodable text).
ORBELUNE_API std::wstring CPChar2CString(const char *text);
