#pragma once

#include <string>
#include <vector>

namespace platform {

// Environment variable naming the folder the text pipeline scans for fonts
// (tests point it at fixtures). Read at each scan.
inline constexpr const char *kFontsDirEnv = "ORBELUNE_FONTS_DIR";

// The fonts folder: ORBELUNE_FONTS_DIR when set, else "fonts" beside the
// engine module (the build fills it with links to the Debian font files).
std::string FontsFolderPath();

// Result codes of ListFolderFiles.
enum FolderListResult : int {
    kFolderListed = 0,
    kFolderOutOfMemory = 1,
    kFolderPathTooLong = 3,
    kFolderUnreadable = -1,
};

// Every entry of the folder but "." and ".." as folder + "/" + name, sorted
// byte-wise (so which of two files of one family comes first is fixed).
// Paths longer than the Windows limit (258 characters for the folder) are
// refused as the engine always refused them.
int ListFolderFiles(const std::string &folder, std::vector<std::string> &paths);

} // namespace platform
