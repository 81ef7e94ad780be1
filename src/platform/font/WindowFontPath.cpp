/*
 * Turns a font path in Windows notation into one for this system, by testing its forms in a fixed
 * order.
 */
#include "platform/font/WindowFontPath.h"

#include <algorithm>
#include <cctype>

#include "platform/font/BitmapFont.h"
#include "platform/module/HostModule.h"
#include "platform/text/Utf16.h"

namespace platform {
namespace {

// Lets "C:/Windows/Fonts/SimHei.ttf" match the lower-case backslashed names below.
std::string LowerBackslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path;
}

bool IsSystemChineseFont(const std::string &path) {
    const std::string lower = LowerBackslashed(path);
    return lower == "c:\\windows\\fonts\\simhei.ttf" || lower == "c:\\windows\\fonts\\simsun.ttf";
}

} // namespace

std::string ResolveWindowFontPath(const std::string &path) {
    if (path.empty())
        return {};
    if (IsSystemChineseFont(path))
        return BitmapFont::FontFileFor(L"SimHei");
    if (path[0] == '/')
        return path;
    // Must come after the system font test, since those paths have a drive letter too.
    if (path.size() > 1 && path[1] == ':')
        return {};
    const std::string executable = WideToUtf8(GetExecutablePath());
    const size_t slash = executable.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    std::string relative = path;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // The slash is kept: "fonts\a.ttf" beside "/opt/app/run" becomes "/opt/app/fonts/a.ttf".
    return executable.substr(0, slash + 1) + relative;
}

} // namespace platform
