/*
 * Checks where the host module folder is looked up and how paths are converted. The setting and
 * the environment variable are process-wide, so the test clears both first and again at the end.
 * An empty setting means none, which lets the next source show through.
 */
#include "platform/module/HostModule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/file/File.h"

namespace {

TEST(HostModule, SettingBeatsEnvironmentWhichBeatsTheExecutableFolder) {
    platform::SetHostModuleDirectory(L"");
    unsetenv(platform::kHostModuleDirEnv);
    const std::wstring exe = platform::GetExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(platform::GetHostModuleDirectory(),
              std::filesystem::path(exe).parent_path().wstring());

    setenv(platform::kHostModuleDirEnv, "/opt/host/", 1);
    EXPECT_EQ(platform::GetHostModuleDirectory(), L"/opt/host");

    platform::SetHostModuleDirectory(L"/srv/control\\");
    EXPECT_EQ(platform::GetHostModuleDirectory(), L"/srv/control");

    platform::SetHostModuleDirectory(L"");
    EXPECT_EQ(platform::GetHostModuleDirectory(), L"/opt/host");
    unsetenv(platform::kHostModuleDirEnv);
}

TEST(File, NativePathsUseSlashesAndUtf8) {
    // U+4E2D becomes the three UTF-8 bytes E4 B8 AD, and the drive letter stays.
    EXPECT_EQ(platform::ToNativePath(L"C:\\data\\\u4E2D.tqx"), "C:/data/\xE4\xB8\xAD.tqx");
    EXPECT_EQ(platform::ParentDirectory(L"/a/b/c.log"), L"/a/b");
    EXPECT_EQ(platform::ParentDirectory(L"c.log"), L"");
}

} // namespace
