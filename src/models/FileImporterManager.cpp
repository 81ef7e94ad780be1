/*
 * Keeps the list of model importers and runs the plug-in libraries that supply them. Loading goes
 * from folder to sorted file names to loadPlugin, which checks path, file type and ownership
 * before dlopen, then calls onLoad with the singleton so that the library can register its
 * importers. The two lists share one mutex, which is not held while onLoad, onRelease or dlopen
 * run. Unloading empties both lists first, then releases and closes each library.
 */
#include "models/FileImporterManager.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "core/LogFile.h"
#include "platform/module/HostModule.h"
#include "platform/text/Utf16.h"

// Defined out of line, so the vtables of both interfaces are emitted with this source instead of
// in every library that includes the header.
IFileImporter::~IFileImporter() = default;
IFileImporterManager::~IFileImporterManager() = default;

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. Folding
// is per character and follows the current C locale.
bool SameWithoutCase(const std::wstring &a, const std::wstring &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// Code of another user, or writable by group or others: not ours to run.
const char *OwnershipProblem(const struct stat &info) {
    if (info.st_uid != geteuid())
        return "not owned by the running user";
    // Mode 0755 passes; 0775 fails on the group's write bit.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return "writable by group or others";
    return nullptr;
}

void LogRecord(const std::string &path, const char *result) {
    g_reportLog.InfoA("FileImporterManager: %s: %s", path.c_str(), result);
}

} // namespace

FileImporterManager &FileImporterManager::Instance() {
    // Never destroyed: plug-ins may still hold the interface at exit.
    static FileImporterManager *manager = new FileImporterManager;
    return *manager;
}

int FileImporterManager::registerImporter(IFileImporter *importer, int) {
    if (!importer)
        return -1;
    std::lock_guard lock(m_lock);
    // Duplicates are kept; for a shared extension the earlier entry answers.
    m_importers.push_back(importer);
    return 0;
}

IFileImporter *FileImporterManager::findImporter(const std::wstring &extension) {
    std::lock_guard lock(m_lock);
    for (IFileImporter *importer : m_importers)
        if (SameWithoutCase(importer->getExtension(), extension))
            return importer;
    return nullptr;
}

std::wstring FileImporterManager::PluginFolder() {
    return platform::GetHostModuleDirectory() + L"/plugin/";
}

void FileImporterManager::loadPlugins() {
    loadPluginsFrom(PluginFolder());
}

void FileImporterManager::loadPluginsFrom(const std::wstring &folder) {
    const std::string path = platform::WideToUtf8(folder);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return; // no plug-in folder: nothing to load
    if (const char *problem = OwnershipProblem(info)) {
        LogRecord(path, problem);
        return;
    }
    DIR *dir = opendir(path.c_str());
    if (!dir) {
        LogRecord(path, "cannot be listed");
        return;
    }
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The size test keeps out a file named just ".so"; "a.so" has four characters and is
        // compared from index 1.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
            names.push_back(name);
    }
    closedir(dir);
    // One order on every file system, so that the first importer of an
    // extension does not depend on the directory's layout.
    std::sort(names.begin(), names.end());
    // Results are ignored, so one refused library does not stop the rest.
    for (const std::string &name : names)
        loadPlugin(platform::Utf8ToWide(path + name));
}

int FileImporterManager::loadPlugin(const std::wstring &widePath) {
    const std::string path = platform::WideToUtf8(widePath);
    // dlopen would look up a name without a slash in the library search paths, so the file checked
    // below might not be the one loaded.
    if (path.empty() || path[0] != '/') {
        LogRecord(path, "refused: not an absolute path");
        return -1;
    }
    struct stat info {};
    // lstat: a link could point anywhere; only a regular file is loaded.
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        LogRecord(path, "refused: not a regular file");
        return -1;
    }
    if (const char *problem = OwnershipProblem(info)) {
        LogRecord(path, (std::string("refused: ") + problem).c_str());
        return -1;
    }
    struct stat folderInfo {};
    // Keeps the slash: "/a/b.so" gives "/a/", and "/b.so" gives "/" instead of an empty path.
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (stat(folder.c_str(), &folderInfo) != 0 || OwnershipProblem(folderInfo)) {
        LogRecord(path, "refused: its folder fails the ownership test");
        return -1;
    }
    // RTLD_NOW makes an unresolved symbol fail here and not in a later call; RTLD_LOCAL keeps the
    // library's symbols from resolving those of libraries loaded afterwards.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *error = dlerror();
        LogRecord(path, (std::string("load failed: ") + (error ? error : "")).c_str());
        return -1;
    }
    {
        std::lock_guard lock(m_lock);
        // Recorded before onLoad runs, so unloadPlugins also closes a library whose onLoad reports
        // an error.
        m_modules.push_back(module);
    }
    int result = 0;
    if (auto onLoad = reinterpret_cast<PluginLoadFunction>(dlsym(module, "onLoad")))
        result = onLoad(&Instance());
    LogRecord(path, ("loaded, onLoad result " + std::to_string(result)).c_str());
    return result;
}

void FileImporterManager::unloadPlugins() {
    std::list<void *> modules;
    {
        std::lock_guard lock(m_lock);
        modules.swap(m_modules);
        // The importers live in the libraries about to go.
        m_importers.clear();
    }
    // dlopen returns the same handle for a library opened twice, so a handle can appear twice
    // here; each entry balances one dlopen.
    for (void *module : modules) {
        if (auto onRelease = reinterpret_cast<PluginReleaseFunction>(dlsym(module, "onRelease")))
            onRelease();
        dlclose(module);
    }
}
