/*
 * Locates the folder of font files and lists its entries as paths in a fixed order.
 * ListFolderFiles empties the caller's vector first, so paths are present only together with
 * kFolderListed.
 */
#include "platform/font/FontFolder.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

#include "platform/module/EngineModule.h"

namespace platform {
namespace {

constexpr size_t kMaxFolderPath = 258;

} // namespace

std::string FontsFolderPath() {
    // A variable that is set but empty counts as unset.
    if (const char *folder = std::getenv(kFontsDirEnv); folder && *folder)
        return folder;
    const std::wstring module = GetEngineModuleDirectory();
    if (module.empty())
        return "fonts";
    return (std::filesystem::path(module) / "fonts").string();
}

int ListFolderFiles(const std::string &folder, std::vector<std::string> &paths) {
    paths.clear();
    // The limit is inclusive: 258 bytes pass, 259 are refused.
    if (folder.size() > kMaxFolderPath)
        return kFolderPathTooLong;
    try {
        // The smart pointer closes the directory on every way out, including a bad_alloc while
        // names are collected.
        const std::unique_ptr<DIR, int (*)(DIR *)> directory(opendir(folder.c_str()), closedir);
        if (!directory)
            return kFolderUnreadable;
        std::vector<std::string> names;
        while (const dirent *entry = readdir(directory.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        paths.reserve(names.size());
        for (const std::string &name : names)
            paths.push_back(folder + "/" + name);
    } catch (const std::bad_alloc &) {
        paths.clear();
        return kFolderOutOfMemory;
    }
    return kFolderListed;
}

} // namespace platform
