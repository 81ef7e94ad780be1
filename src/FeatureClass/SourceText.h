#pragma once

#include <string>
#include <string_view>

// Text rules of connection strings and layer information.

// The first characters equal the prefix regardless of case.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);
std::wstring ToUpper(std::wstring_view text);
// The last characters equal the suffix regardless of case.
bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix);

// File sources also open GeoPackages, whose layer information is the path,
// this separator and the layer name.
inline constexpr wchar_t kGeoPackageLayerSeparator = L'|';
bool IsGeoPackagePath(std::wstring_view path);

// A value of a libpq connection string: as it is when made only of
// [A-Za-z0-9_.-]; otherwise (empty included) single-quoted with backslash
// escapes, so that no value can add a key of its own or end early.
std::wstring QuotePostgresValue(const std::wstring &value);

// The SDE layer information: "sde:" with the five leading fields of the
// connection string, the layer name and the tail (the version).
std::wstring BuildSdeLayerInfo(const std::wstring &connection, const std::wstring &layerName);
