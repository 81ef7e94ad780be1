#include "core/DataPathPolicy.h"

#include <atomic>
#include <cwctype>
#include <fstream>
#include <string_view>

#include "platform/file/File.h"

namespace {

std::atomic<bool> g_remoteAllowed{false};

bool StartsWithNoCase(const std::wstring &text, size_t at, const wchar_t *prefix) {
    for (size_t i = 0; prefix[i]; ++i, ++at)
        if (at >= text.size() ||
            std::towlower(static_cast<wint_t>(text[at])) != static_cast<wint_t>(prefix[i]))
            return false;
    return true;
}

// "NAME:" of two or more word characters: a driver's connection prefix
// ("WMS:", "HDF5:", "PG:"); a one-letter drive ("C:") is a path.
bool HasDriverPrefix(const std::wstring &name) {
    size_t i = 0;
    while (i < name.size() && (std::iswalnum(static_cast<wint_t>(name[i])) || name[i] == L'_' ||
                               name[i] == L'-'))
        ++i;
    return i >= 2 && i < name.size() && name[i] == L':';
}

// GDAL's drivers recognise a file from its first 1024 bytes, searched as a
// C string: a VRT or an OGR VRT is any file whose head holds "<VRTDataset"
// or "<OGRVRTDataSource", after any text. Text headers (labels, VRTs, ER
// Mapper headers) are read whole by their drivers, so a head that is text
// throughout is followed further, up to a bound past any real header.
constexpr size_t kGdalHeaderBytes = 1024;
constexpr size_t kTextHeaderBytes = size_t(1) << 20;

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// "<?xml", "<!DOCTYPE", "<!--" or an element's opening tag "<Name" ended
// by a blank, '>' or '/': what an XML parser takes as a document. A '<'
// among the bytes of a binary header seldom has that shape.
bool HasXmlMarkup(const std::string &text) {
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (at + 1 >= text.size())
            return false;
        const char first = text[at + 1];
        if (first == '?' || first == '!')
            return true;
        if (!IsNameStart(first))
            continue;
        size_t end = at + 2;
        while (end < text.size() && IsNameChar(text[end]))
            ++end;
        if (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\r' ||
                                  text[end] == '\n' || text[end] == '>' || text[end] == '/'))
            return true;
    }
    return false;
}

// A URL or a "/vsi…" name anywhere in the text, in any case.
bool NamesOtherData(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (text.find("://") != std::string::npos)
        return true;
    for (size_t at = text.find("vsi"); at != std::string::npos; at = text.find("vsi", at + 1))
        if (at > 0 && (text[at - 1] == '/' || text[at - 1] == '\\'))
            return true;
    return false;
}

// The head of the file as GDAL's drivers search it: the bytes before the
// first NUL; a head without one is text and is read on.
std::string TextHead(const std::wstring &path) {
    std::ifstream in(platform::ToNativePath(path), std::ios::binary);
    if (!in)
        return {};
    std::string text;
    std::string block(kGdalHeaderBytes, '\0');
    while (text.size() < kTextHeaderBytes) {
        in.read(block.data(), std::streamsize(block.size()));
        const size_t read = size_t(in.gcount());
        const size_t nul = block.find('\0');
        if (nul < read) {
            text.append(block, 0, nul);
            break;
        }
        text.append(block, 0, read);
        if (read < block.size())
            break;
    }
    return text;
}

// A file GDAL would read as a document naming other data (a VRT, a service
// description, a header whose data file is remote), whatever its name.
bool IsGdalDocumentFile(const std::wstring &path) {
    const std::string text = TextHead(path);
    return HasXmlMarkup(text) || NamesOtherData(text);
}

bool IsSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

bool IsAbsolute(const std::wstring &path) {
    if (!path.empty() && IsSeparator(path[0]))
        return true;
    return path.size() >= 2 && std::iswalpha(static_cast<wint_t>(path[0])) && path[1] == L':';
}

} // namespace

void DataPathPolicy::SetRemoteSourcesAllowed(bool allowed) {
    g_remoteAllowed = allowed;
}

bool DataPathPolicy::RemoteSourcesAllowed() {
    return g_remoteAllowed.load();
}

bool DataPathPolicy::IsLocalName(const std::wstring &name) {
    size_t start = 0;
    while (start < name.size() && std::iswspace(static_cast<wint_t>(name[start])))
        ++start;
    if (start == name.size() || name[start] == L'<')
        return false;
    if (StartsWithNoCase(name, start, L"/vsi") || StartsWithNoCase(name, start, L"\\vsi"))
        return false;
    return name.find(L"://") == std::wstring::npos && !HasDriverPrefix(name.substr(start));
}

bool DataPathPolicy::IsLocalFile(const std::wstring &name) {
    return IsLocalName(name) && !IsGdalDocumentFile(name);
}

bool DataPathPolicy::Admits(const std::wstring &name) {
    return RemoteSourcesAllowed() || IsLocalFile(name);
}

bool DataPathPolicy::AdmitsName(const std::wstring &name) {
    return RemoteSourcesAllowed() || IsLocalName(name);
}

bool DataPathPolicy::AdmitsStoredName(const std::wstring &name) {
    if (RemoteSourcesAllowed())
        return true;
    return IsLocalName(name) && (IsAbsolute(name) || StaysBelowFolder(name));
}

bool DataPathPolicy::StaysBelowFolder(const std::wstring &relative) {
    if (IsAbsolute(relative))
        return false;
    int depth = 0;
    size_t begin = 0;
    while (begin <= relative.size()) {
        size_t end = begin;
        while (end < relative.size() && !IsSeparator(relative[end]))
            ++end;
        const std::wstring_view step(relative.data() + begin, end - begin);
        if (step == L"..") {
            if (--depth < 0)
                return false;
        } else if (!step.empty() && step != L".") {
            ++depth;
        }
        begin = end + 1;
    }
    return true;
}
