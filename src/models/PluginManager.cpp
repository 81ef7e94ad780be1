/*
 * Publishes one process-wide registry pointer and answers importer lookups through the
 * FileImporterManager. Changes to the pointer are serialised by a mutex, while GetPluginManager
 * reads it atomically without the lock.
 */
#include "models/PluginManager.h"

#include <cstdlib>
#include <mutex>

#include "models/FileImporterManager.h"
#include "platform/text/CodePage.h"

namespace {

std::mutex g_registryLock;
std::atomic<PluginManager *> g_registry{nullptr};

class LoadedPluginManager : public PluginManager {};

} // namespace

PluginManager *PluginManager::GetPluginManager() {
    return g_registry.load();
}

void PluginManager::AutoLoadPlugins() {
    std::lock_guard lock(g_registryLock);
    if (g_registry.load())
        return;
    // Loading comes before the pointer is published, so a caller that sees the registry stored
    // below finds loadPlugins already finished.
    FileImporterManager::Instance().loadPlugins();
    static LoadedPluginManager registry;
    g_registry.store(&registry);
}

void PluginManager::UnloadPlugins() {
    std::lock_guard lock(g_registryLock);
    if (!g_registry.exchange(nullptr))
        return;
    FileImporterManager::Instance().unloadPlugins();
}

PluginManager *PluginManager::Install(PluginManager *registry) {
    std::lock_guard lock(g_registryLock);
    return g_registry.exchange(registry);
}

void **PluginManager::GetPluginByName(const char *name, int &count) {
    count = 0;
    if (!name)
        return nullptr;
    IFileImporter *importer =
        FileImporterManager::Instance().findImporter(platform::AnsiToWideString(name));
    if (!importer)
        return nullptr;
    // The block comes from malloc because the caller releases it with free; it holds just the one
    // importer pointer.
    auto **block = static_cast<void **>(std::malloc(sizeof(void *)));
    if (!block)
        return nullptr;
    block[0] = importer;
    count = 1;
    return block;
}
