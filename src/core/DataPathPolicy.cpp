#include "core/DataPathPolicy.h"

#include <atomic>
#include <cwctype>
#include <fstream>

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

// GDAL reads a file that starts with '<' as an XML description (a VRT, a web
// service), whatever its name: its sources may be anywhere.
bool IsXmlDocumentFile(const std::wstring &path) {
    std::ifstream in(platform::ToNativePath(path), std::ios::binary);
    if (!in)
        return false;
    char head[64] = {};
    in.read(head, sizeof head);
    const std::streamsize read = in.gcount();
    std::streamsize at = 0;
    if (read >= 3 && static_cast<unsigned char>(head[0]) == 0xEF &&
        static_cast<unsigned char>(head[1]) == 0xBB && static_cast<unsigned char>(head[2]) == 0xBF)
        at = 3;
    while (at < read && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' ||
                         head[at] == '\n'))
        ++at;
    return at < read && head[at] == '<';
}

} // namespace

void DataPathPolicy::SetRemoteSourcesAllowed(bool allowed) {
    g_remoteAllowed = allowed;
}

bool DataPathPolicy::RemoteSourcesAllowed() {
    return g_remoteAllowed.load();
}

bool DataPathPolicy::IsLocalFile(const std::wstring &name) {
    size_t start = 0;
    while (start < name.size() && std::iswspace(static_cast<wint_t>(name[start])))
        ++start;
    if (start == name.size() || name[start] == L'<')
        return false;
    if (StartsWithNoCase(name, start, L"/vsi") || StartsWithNoCase(name, start, L"\\vsi"))
        return false;
    if (name.find(L"://") != std::wstring::npos || HasDriverPrefix(name.substr(start)))
        return false;
    return !IsXmlDocumentFile(name);
}

bool DataPathPolicy::Admits(const std::wstring &name) {
    return RemoteSourcesAllowed() || IsLocalFile(name);
}
