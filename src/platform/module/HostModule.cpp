/*
 * Finds the host's folder: one set by SetHostModuleDirectory wins, then the environment variable,
 * then the folder of the running executable.
 */
#include "platform/module/HostModule.h"

#include <cstdlib>
#include <limits.h>
#include <mutex>
#include <unistd.h>

#include "platform/file/File.h"
#include "platform/text/Utf16.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::wstring g_hostFolder;

std::wstring WithoutTrailingSeparator(std::wstring folder) {
    // Stops at one character, so the root "/" stays whole.
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    return folder;
}

} // namespace

std::wstring GetExecutablePath() {
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the returned length n bounds the text.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::wstring();
    return Utf8ToWide(std::string_view(buffer, static_cast<size_t>(n)));
}

std::wstring GetHostModuleDirectory() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_hostFolder.empty())
            return g_hostFolder;
    }
    if (const char *env = std::getenv(kHostModuleDirEnv); env && *env)
        return WithoutTrailingSeparator(Utf8ToWide(env));
    return ParentDirectory(GetExecutablePath());
}

void SetHostModuleDirectory(const std::wstring &folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An empty folder removes the override, as the getter takes an empty g_hostFolder for unset.
    g_hostFolder = WithoutTrailingSeparator(folder);
}

} // namespace platform
