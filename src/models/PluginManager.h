#pragma once

#include <atomic>

#include "core/Export.h"

// The registry that model imports consult: it answers the importers of an
// extension from the FileImporterManager, which AutoLoadPlugins fills once
// from the plug-in folder (the viewer does at start).
class ORBELUNE_API PluginManager {
public:
    // The registry once AutoLoadPlugins has run, else null.
    static PluginManager *GetPluginManager();
    // Loads the plug-in folder once per process; later calls do nothing.
    static void AutoLoadPlugins();
    // Unloads the plug-ins (onRelease, then the library); GetPluginManager
    // answers null until the next AutoLoadPlugins.
    static void UnloadPlugins();
    // Puts another registry in place (a host's own, or null for none) and
    // answers the one before; the caller keeps the new one alive.
    static PluginManager *Install(PluginManager *registry);

    // For an extension without the dot (ANSI text, any case): a malloc'ed
    // block of `count` importer pointers (IFileImporter*) that the caller
    // frees; null and count 0 when none reads it. The importers stay the
    // libraries'.
    virtual void **GetPluginByName(const char *name, int &count);

    virtual ~PluginManager() = default;

    PluginManager() = default;
};
