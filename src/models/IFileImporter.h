#pragma once

#include <string>

#include "core/Export.h"

class CModelMesh;
class CXObjectImptor;
class IFileImporterManager;

// A model-file reader that a plug-in library supplies. The engine picks it by
// the extension it answers and owns every object it hands back: a plug-in
// builds them with the engine's exported classes and allocator.
class ORBELUNE_API IFileImporter {
public:
    virtual ~IFileImporter();
    // The extension read, without the dot ("obj", "X"); compared without
    // regard to case.
    virtual std::wstring getExtension() const = 0;
    // A static model: 0 and `*mesh` set to a new mesh, else a code of the
    // importer's own and `*mesh` left alone. The path is absolute and exists.
    virtual int importStatic(const std::wstring &path, CModelMesh **mesh) = 0;
    // An animated node tree, the same way (only importers of "X" files).
    virtual int importAnimated(const std::wstring &path, CXObjectImptor **tree) = 0;
};

// What a plug-in library sees of the engine's registry of importers.
class ORBELUNE_API IFileImporterManager {
public:
    virtual ~IFileImporterManager();
    // Adds an importer (not owned: the library keeps it alive until its
    // onRelease). `reserved` has no meaning.
    virtual int registerImporter(IFileImporter *importer, int reserved) = 0;
    // The first importer registered for the extension (any case), or null.
    virtual IFileImporter *findImporter(const std::wstring &extension) = 0;
    virtual void loadPlugins() = 0;
    virtual void unloadPlugins() = 0;
    // 0 when loaded (then onLoad's result when the library has one).
    virtual int loadPlugin(const std::wstring &path) = 0;
};

// The two functions a plug-in library exports (extern "C").
using PluginLoadFunction = int (*)(IFileImporterManager *manager);
using PluginReleaseFunction = void (*)();
