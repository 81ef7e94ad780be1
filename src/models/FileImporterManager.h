#pragma once

#include <list>
#include <mutex>
#include <string>

#include "core/Export.h"
#include "models/IFileImporter.h"

// The process's registry of model importers: loads the plug-in libraries of
// the "plugin" folder beside the host module, lets each register its
// importers through onLoad, finds an importer by extension and calls each
// library's onRelease before unloading it.
//
// Only regular files named "*.so" (case matters) lying directly in that
// folder are loaded, by absolute path; a folder or library that is not owned
// by the running user, or that the group or others may write, is refused:
// loading runs the library's code in the engine's process. Every load,
// refusal or failure is one INFO record of the report log.
class ORBELUNE_API FileImporterManager : public IFileImporterManager {
public:
    static FileImporterManager &Instance();

    int registerImporter(IFileImporter *importer, int reserved) override;
    IFileImporter *findImporter(const std::wstring &extension) override;
    // The folder of platform::GetHostModuleDirectory() + "/plugin/".
    void loadPlugins() override;
    void unloadPlugins() override;
    // An absolute path of a library; its folder and itself must pass the
    // ownership test. 0 or onLoad's result when loaded; -1 when refused or
    // when the loader fails.
    int loadPlugin(const std::wstring &path) override;

    // The folder loadPlugins reads, ending in "/".
    static std::wstring PluginFolder();
    // Loads every library of a folder (ending in "/") as loadPlugins does.
    void loadPluginsFrom(const std::wstring &folder);

private:
    FileImporterManager() = default;
    ~FileImporterManager() override = default;

    // Guards both lists: the host's thread and a feature-block loader may
    // look up while a viewer loads.
    std::recursive_mutex m_lock;
    std::list<IFileImporter *> m_importers;
    std::list<void *> m_modules;
};
