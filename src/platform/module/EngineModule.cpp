/*
 * Finds the engine's folder from a non-empty environment variable, or else from the loaded file
 * that contains this function's own address.
 */
#include "platform/module/EngineModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace platform {

std::wstring GetEngineModuleDirectory() {
    if (const char *folder = std::getenv(kEngineModuleDirEnv); folder && *folder)
        return std::filesystem::path(folder).wstring();
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&GetEngineModuleDirectory), &info) || !info.dli_fname)
        return {};
    std::error_code error;
    // Resolves symbolic links, so a linked library yields its real folder.
    const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::wstring() : file.parent_path().wstring();
}

} // namespace platform
