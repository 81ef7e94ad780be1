// A plug-in library for the loading tests: counts its onLoad calls and
// writes a line to $ORBELUNE_TEST_RELEASE_LOG at each onRelease. Built once
// with onLoad and once without (TEST_PLUGIN_WITHOUT_ONLOAD).

#include <cstdio>
#include <cstdlib>

#include "models/IFileImporter.h"

namespace {

int g_loads = 0;

class CountingImporter : public IFileImporter {
public:
    std::wstring getExtension() const override { return L"tst"; }
    int importStatic(const std::wstring &, CModelMesh **) override { return 7; }
    int importAnimated(const std::wstring &, CXObjectImptor **) override { return 7; }
};

CountingImporter g_importer;

} // namespace

extern "C" __attribute__((visibility("default"))) int TestPluginLoadCount() {
    return g_loads;
}

#ifndef TEST_PLUGIN_WITHOUT_ONLOAD
extern "C" __attribute__((visibility("default"))) int onLoad(IFileImporterManager *manager) {
    ++g_loads;
    manager->registerImporter(&g_importer, 0);
    return 0;
}
#endif

extern "C" __attribute__((visibility("default"))) void onRelease() {
    if (const char *path = std::getenv("ORBELUNE_TEST_RELEASE_LOG")) {
        if (FILE *file = std::fopen(path, "a")) {
            std::fputs("released\n", file);
            std::fclose(file);
        }
    }
}
