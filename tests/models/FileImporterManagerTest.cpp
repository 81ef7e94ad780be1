// Loading importer plug-ins from the plugin folder: which files are loaded,
// onLoad and onRelease, lookups by extension, and refusals.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "models/FileImporterManager.h"
#include "models/PluginManager.h"
#include "platform/module/HostModule.h"
#include "support/ReportLogCapture.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Copies small test libraries into the host's plugin folder, has the manager load them, and checks
// from outside what happened. Three traces serve as evidence: the library's own load counter, a
// release log whose path is passed in an environment variable, and the captured report log. The
// manager is a single shared instance, so plug-ins are unloaded before and after each test to keep
// one test's libraries out of the next.
class FileImporterManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before the variable is set, so releases of plug-ins left from earlier do not count
        // in this test's log.
        Manager().unloadPlugins();
        setenv("ORBELUNE_TEST_RELEASE_LOG", m_releaseLog.c_str(), 1);
        fs::create_directory(Folder());
        // The folder's mode is set outright because a group-writable folder is refused, and the
        // process's umask could otherwise leave it so.
        fs::permissions(Folder(), fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override {
        // Must come before the variable is cleared and the scratch folder is deleted, as releasing
        // plug-ins may still write to the log.
        Manager().unloadPlugins();
        unsetenv("ORBELUNE_TEST_RELEASE_LOG");
    }
    static FileImporterManager &Manager() { return FileImporterManager::Instance(); }
    fs::path Folder() const { return fs::path(platform::GetHostModuleDirectory()) / "plugin"; }
    fs::path Place(const char *library, const std::string &name) {
        const fs::path target = Folder() / name;
        fs::copy_file(library, target, fs::copy_options::overwrite_existing);
        // Owner-only rights make the copy acceptable whatever mode the source library has; tests
        // of refusals loosen them afterwards.
        fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace);
        return target;
    }
    // onLoad calls of the library loaded from `path` (the library stays
    // loaded while the manager holds it).
    static int LoadCount(const fs::path &path) {
        // RTLD_NOLOAD returns a handle only if the library is already in the process, so asking
        // never loads it. The result is -1 when it is absent and 0 when it is loaded but onLoad
        // was not counted.
        void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!module)
            return -1;
        auto count = reinterpret_cast<int (*)()>(dlsym(module, "TestPluginLoadCount"));
        const int result = count ? count() : -1;
        // Even with RTLD_NOLOAD, dlopen adds a reference. Without this call the library would stay
        // in memory after the manager lets go of it.
        dlclose(module);
        return result;
    }
    size_t Releases() const {
        const std::string text = test::ReadFileBytes(m_releaseLog);
        return size_t(std::count(text.begin(), text.end(), '\n'));
    }

    test::ReportLogCapture m_host; // the host folder, with the log in it
    test::TempFolder m_scratch;
    // Built from m_scratch, so it must be declared after it: members are initialised in the order
    // of declaration.
    std::string m_releaseLog = (m_scratch / "releases.txt").string();
};

TEST_F(FileImporterManagerTest, LoadsOnlyLowerCaseSoFilesOfTheFolder) {
    const fs::path good = Place(TEST_PLUGIN_WITH, "good.so");
    const fs::path shouting = Place(TEST_PLUGIN_WITH, "GOOD.SO");
    // A directory whose name ends like a library's; the scan must pass over it.
    fs::create_directory(Folder() / "sub.so");
    Manager().loadPlugins();
    EXPECT_EQ(LoadCount(good), 1);
    EXPECT_EQ(LoadCount(shouting), -1); // never loaded
    // The importer it registered answers in any case.
    ASSERT_NE(Manager().findImporter(L"TST"), nullptr);
    EXPECT_EQ(Manager().findImporter(L"tst")->getExtension(), L"tst");
    EXPECT_EQ(Manager().findImporter(L"obj"), nullptr);
    EXPECT_TRUE(m_host.Contains(L"good.so: loaded, onLoad result 0"));
    // The upper-case file is not even mentioned, so it is skipped by name and not tried and
    // refused.
    EXPECT_FALSE(m_host.Contains(L"GOOD.SO"));
}

TEST_F(FileImporterManagerTest, ALibraryWithoutOnLoadLoadsWithZero) {
    const fs::path plain = Place(TEST_PLUGIN_WITHOUT, "plain.so");
    EXPECT_EQ(Manager().loadPlugin(plain.wstring()), 0);
    // 0 rather than -1 shows that the library is in the process and simply had no onLoad to run.
    EXPECT_EQ(LoadCount(plain), 0);
}

TEST_F(FileImporterManagerTest, ASecondUnloadReleasesNothing) {
    Place(TEST_PLUGIN_WITH, "good.so");
    Manager().loadPlugins();
    Manager().unloadPlugins();
    EXPECT_EQ(Releases(), 1u);
    EXPECT_EQ(Manager().findImporter(L"tst"), nullptr);
    Manager().unloadPlugins();
    EXPECT_EQ(Releases(), 1u);
}

TEST_F(FileImporterManagerTest, RefusesWhatOthersCouldHaveWritten) {
    struct Case {
        const char *what;
        fs::perms libraryMode, folderMode;
    };
    const Case cases[] = {
        {"group-writable library", fs::perms::owner_all | fs::perms::group_write,
         fs::perms::owner_all},
        {"world-writable library", fs::perms::owner_all | fs::perms::others_write,
         fs::perms::owner_all},
        {"group-writable folder", fs::perms::owner_all,
         fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec},
    };
    for (const Case &c : cases) {
        const fs::path library = Place(TEST_PLUGIN_WITH, "risky.so");
        // Place has just reset the mode to owner only, so each case starts clean and loosens only
        // what it names.
        fs::permissions(library, c.libraryMode, fs::perm_options::replace);
        fs::permissions(Folder(), c.folderMode, fs::perm_options::replace);
        Manager().loadPlugins();
        EXPECT_EQ(LoadCount(library), -1) << c.what;
        EXPECT_EQ(Manager().findImporter(L"tst"), nullptr) << c.what;
        fs::permissions(Folder(), fs::perms::owner_all, fs::perm_options::replace);
    }
    // The two library cases give one such line each; the folder case must not add a third.
    EXPECT_EQ(m_host.Count(L"refused: writable by group or others"), 2u);
    EXPECT_TRUE(m_host.Contains(L"writable by group or others"));
}

TEST_F(FileImporterManagerTest, RefusesLinksAndRelativePaths) {
    const fs::path good = Place(TEST_PLUGIN_WITH, "good.so");
    // The link's target would be accepted under its own name, so the refusal is due to the link
    // alone.
    fs::create_symlink(good, Folder() / "link.so");
    EXPECT_EQ(Manager().loadPlugin((Folder() / "link.so").wstring()), -1);
    // A relative path would be resolved against the current directory, which need not be the
    // host's.
    EXPECT_EQ(Manager().loadPlugin(L"plugin/good.so"), -1);
    EXPECT_TRUE(m_host.Contains(L"link.so: refused: not a regular file"));
}

// What the viewer's constructor runs: the folder is loaded once however
// many viewers start, and the registry answers until the plug-ins go.
TEST_F(FileImporterManagerTest, AutoLoadLoadsTheFolderOnceAndInstallsTheRegistry) {
    // Starts the test without a registry and keeps the earlier one, which the last line puts back
    // for other tests.
    PluginManager *previous = PluginManager::Install(nullptr);
    const fs::path good = Place(TEST_PLUGIN_WITH, "good.so");
    EXPECT_EQ(PluginManager::GetPluginManager(), nullptr);
    PluginManager::AutoLoadPlugins();
    PluginManager *registry = PluginManager::GetPluginManager();
    ASSERT_NE(registry, nullptr);
    // The second call must keep the same registry and must not run onLoad again, hence a load
    // count of 1 below.
    PluginManager::AutoLoadPlugins();
    EXPECT_EQ(PluginManager::GetPluginManager(), registry);
    EXPECT_EQ(LoadCount(good), 1);
    int count = 0;
    void **block = registry->GetPluginByName("tst", count);
    EXPECT_EQ(count, 1);
    // The caller owns the returned block and releases it with free; the importers it points to
    // stay with the manager.
    std::free(block);
    PluginManager::UnloadPlugins();
    EXPECT_EQ(PluginManager::GetPluginManager(), nullptr);
    EXPECT_EQ(Releases(), 1u);
    EXPECT_EQ(Manager().findImporter(L"tst"), nullptr);
    PluginManager::Install(previous);
}

TEST_F(FileImporterManagerTest, TheRegistryAnswersFromTheManager) {
    Place(TEST_PLUGIN_WITH, "good.so");
    Manager().loadPlugins();
    // This registry is never installed, yet it finds the plug-in, because lookups go to the shared
    // manager.
    PluginManager registry;
    // Starts at a value no lookup should give, so the 1 below must have been written by the call.
    int count = -1;
    void **block = registry.GetPluginByName("TsT", count);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(block[0], Manager().findImporter(L"tst"));
    std::free(block);
    // Without a match there is no block to free, and the count is set to 0 instead of keeping the
    // earlier 1.
    EXPECT_EQ(registry.GetPluginByName("none", count), nullptr);
    EXPECT_EQ(count, 0);
}

} // namespace
