#pragma once

#include <string>

namespace platform {

// The file a window-font path of the Windows layout names here: the system
// SimHei and SimSun files are the WenQuanYi face, a path starting with "/"
// is taken as it is, and a path without a drive letter is relative to the
// running executable's folder. Other drive paths name no file (empty).
std::string ResolveWindowFontPath(const std::string &path);

} // namespace platform
