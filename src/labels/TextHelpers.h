#pragma once

#include <string>

// The characters after the last "." of a file name, lower-cased; empty when
// the name has none. Chooses an image decoder by extension.
std::wstring GetFileExtensionLower(const std::wstring &name);

// Milliseconds of the high-resolution counter; its frequency is read once.
double GetPerfTimeMs();
