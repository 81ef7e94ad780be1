/*
 * Compares text without regard to case, quotes values for libpq connection strings and turns an
 * SDE connection string into layer information. The suffix, GeoPackage and "SDE:" checks all come
 * down to the prefix test, so one folding rule, towupper character by character, serves them all.
 * The functions share no state, but the folding follows the C locale in force.
 */
#include "FeatureClass/SourceText.h"

#include <algorithm>
#include <cwctype>

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::towupper(static_cast<wint_t>(text[i])) !=
            std::towupper(static_cast<wint_t>(prefix[i])))
            return false;
    return true;
}

std::wstring ToUpper(std::wstring_view text) {
    std::wstring upper(text);
    for (wchar_t &c : upper)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return upper;
}

std::wstring QuotePostgresValue(const std::wstring &value) {
    // Only plain words go bare: anything else (';', '=', quotes, spaces, text
    // outside ASCII) could be read as the end of the value or as the start of
    // another keyword by libpq or by whoever masks the string for a log.
    const bool plain =
        !value.empty() && std::all_of(value.begin(), value.end(), [](wchar_t c) {
            return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                   (c >= L'0' && c <= L'9') || c == L'_' || c == L'.' || c == L'-';
        });
    if (plain)
        return value;
    std::wstring quoted = L"'";
    for (const wchar_t c : value) {
        // The backslash is escaped as well as the quote, since a trailing one would otherwise
        // swallow the closing quote: a'b becomes 'a\'b'.
        if (c == L'\'' || c == L'\\')
            quoted += L'\\';
        quoted += c;
    }
    return quoted + L"'";
}

std::wstring BuildSdeLayerInfo(const std::wstring &connection, const std::wstring &layerName) {
    std::wstring rest = connection;
    if (StartsWithNoCase(rest, L"SDE:"))
        rest.erase(0, 4);
    std::wstring fields[5];
    // With fewer than four commas the last piece lands in the fifth field and those between stay
    // empty: "a,b" with layer L gives "sde:a,,,,b,L".
    for (int i = 0; i < 4; ++i) {
        const size_t comma = rest.find(L',');
        if (comma == std::wstring::npos)
            continue; // the field is empty and the rest stays
        fields[i] = rest.substr(0, comma);
        rest.erase(0, comma + 1);
    }
    const size_t fifthEnd = rest.find(L',');
    if (fifthEnd == std::wstring::npos) {
        fields[4] = rest;
        rest.clear();
    } else {
        fields[4] = rest.substr(0, fifthEnd);
        rest.erase(0, fifthEnd + 1);
    }
    // Only the piece up to the next comma follows the layer name: "SDE:a,b,c,d,e,v,w" gives
    // "sde:a,b,c,d,e,L,v".
    const size_t tailEnd = rest.find(L',');
    const std::wstring tail =
        tailEnd != std::wstring::npos && tailEnd >= 1 ? rest.substr(0, tailEnd) : rest;
    std::wstring info = L"sde:";
    for (const std::wstring &field : fields)
        info += field + L",";
    info += layerName;
    if (!tail.empty())
        info += L"," + tail;
    return info;
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix) {
    // The sizes are compared first because the subtraction would wrap round for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() &&
           StartsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsGeoPackagePath(std::wstring_view path) {
    return EndsWithNoCase(path, L".gpkg");
}
