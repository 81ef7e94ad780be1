#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "ProjectTestSupport.h"
#include "platform/window/WindowProcedure.h"
#include "scene/ProjectDocument.h"
#include "scene/ResPacker.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class ResPackerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetResPacker(); }
    void TearDown() override { ResetResPacker(); }
    ResPacker &packer = ResPacker::instance();
    test::TempFolder temp;
};

TEST_F(ResPackerTest, ResolvesPlaceholdersAgainstTheLoadedProject) {
    packer.SetTQXFilePath(L"/p/x.tqx");
    struct Case {
        ResPackerStatus status;
        std::wstring stored;
        std::wstring expected;
    } cases[] = {
        {ResPackerIdle, L"_$data$_\\a.png", L"/p/data/a.png"},
        {ResPackerIdle, L"_$data$_\\tex\\b.png", L"/p/data/tex/b.png"},
        {ResPackerPacking, L"_$data$_\\a.png", L"_$data$_\\a.png"},
        // relative paths without the placeholder are used as they are
        {ResPackerIdle, L"models\\m.3ds", L"models\\m.3ds"},
        {ResPackerCollecting, L"models\\m.3ds", L"models\\m.3ds"},
        // a placeholder path may not climb out of the data folder
        {ResPackerIdle, L"_$data$_\\..\\..\\etc\\passwd", L""},
        {ResPackerIdle, L"_$data$_\\sub\\..\\..\\x.png", L""},
        {ResPackerIdle, L"_$data$_\\sub\\..\\x.png", L"/p/data/sub/../x.png"},
    };
    for (const Case &c : cases) {
        packer.SetStatus(c.status);
        EXPECT_EQ(packer.GetFile(c.stored, L""), c.expected)
            << std::string(c.stored.begin(), c.stored.end());
    }
    packer.SetStatus(ResPackerIdle);
    EXPECT_EQ(packer.GetFileNumber(), 0);
}

TEST_F(ResPackerTest, SaveAsResolvesAgainstTheLastDataFolder) {
    packer.SetTQXFilePath(L"/p/x.tqx");
    packer.GetFile(L"_$data$_\\a.png", L"");
    packer.SetTQXFilePath(L"/other/y.tqx");
    packer.SetStatus(ResPackerSaveAs);
    EXPECT_EQ(packer.GetFile(L"_$data$_\\deep\\c.png", L""), L"/p/data/c.png");
}

TEST_F(ResPackerTest, PackingStoresLocalFilesInPlaceholderForm) {
    test::WriteFileBytes(temp.Path() / "t" / "b.jpg", "jpeg");
    packer.SetStatus(ResPackerPacking);
    EXPECT_EQ(packer.GetFile((temp / "t/b.jpg").wstring(), L""), L"_$data$_\\b.jpg");
    // the project file itself is never turned into a placeholder
    EXPECT_EQ(packer.GetFile((temp / "t/x.tqx").wstring(), L"").find(L"_$data$_"),
              std::wstring::npos);
}

TEST_F(ResPackerTest, MissingLocalFilesAreLookedForInTheProjectDataFolder) {
    packer.SetConfigFileName(L"/proj/site.tqx");
    EXPECT_EQ(packer.GetFile(L"/gone/tex.png", L""), L"/proj/data/tex.png");
    EXPECT_EQ(packer.GetFile(L"D:\\gone\\tex.png", L""), L"/proj/data/tex.png");
}

TEST_F(ResPackerTest, CollectingRegistersAShapefileWithItsCompanionsOnly) {
    const fs::path folder = temp.Path() / "shapes";
    for (const char *name :
         {"roads.shp", "roads.shx", "roads.dbf", "roads.prj", "roadsX.dbf", "rivers.shp"})
        test::WriteFileBytes(folder / name, std::string(10, 'x'));
    const fs::path before = fs::current_path();
    packer.SetStatus(ResPackerCollecting);
    const std::wstring shp = (folder / "roads.shp").wstring();
    EXPECT_EQ(packer.GetFile(shp, L""), shp);
    EXPECT_EQ(fs::current_path(), before);
    std::vector<std::wstring> names;
    for (const auto &[source, destination] : packer.GetFilesToPack()) {
        names.push_back(fs::path(source).filename().wstring());
        EXPECT_EQ(destination, L"\\" + names.back());
    }
    EXPECT_EQ(names,
              (std::vector<std::wstring>{L"roads.dbf", L"roads.prj", L"roads.shp", L"roads.shx"}));
    EXPECT_EQ(packer.GetFileTotalSize(), 40u);
}

TEST_F(ResPackerTest, SubFoldersThatLeaveTheDataFolderAreRefusedAndListed) {
    EXPECT_TRUE(packer.AddResFile(L"/m/tex/a.png", L"tex"));
    EXPECT_FALSE(packer.AddResFile(L"/m/b.png", L"..\\..\\outside"));
    ASSERT_EQ(packer.GetFileNumber(), 1);
    EXPECT_EQ(packer.GetFilesToPack().begin()->second, L"\\tex\\a.png");
    ASSERT_EQ(packer.GetErrorInfo().size(), 1u);
    EXPECT_EQ(packer.GetErrorInfo()[0].name, L"/m/b.png");
    EXPECT_EQ(packer.GetErrorInfo()[0].errorCode,
              static_cast<int32_t>(SceneResult::kResourceNotFound));
}

struct ProgressLog {
    std::vector<long> progress;
    bool stopAtFirstFile = false;
};

HWND TestWindow() {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4242));
}

class PackTest : public ResPackerTest {
protected:
    void SetUp() override {
        ResPackerTest::SetUp();
        platform::SetWindowProcedure(
            TestWindow(), [this](HWND, uint32_t message, uint32_t wParam, long lParam) -> long {
                if (message == kViewerNotifyMessage && wParam == kPackProgressNotify) {
                    log.progress.push_back(lParam);
                    if (log.stopAtFirstFile && lParam >= 0 && lParam != kPackProgressEnd)
                        ResPacker::instance().StopPack();
                }
                return 0;
            });
        packer.SetNotifyWindow(TestWindow());
        for (const char *name : {"a.png", "b.png", "c.png"})
            test::WriteFileBytes(temp.Path() / "src" / name, name);
        packer.SetConfigFileName(L"C:\\projects\\x.tqx");
        packer.SetStatus(ResPackerCollecting);
        for (const char *name : {"a.png", "b.png", "c.png"})
            packer.GetFile((temp / (std::string("src/") + name)).wstring(), L"");
        packer.SetStatus(ResPackerIdle);
        packer.SetPackPath((temp / "out").wstring() + L"/");
        packer.SetStatus(ResPackerPacking);
    }
    void TearDown() override {
        platform::SetWindowProcedure(TestWindow(), nullptr);
        ResPackerTest::TearDown();
    }
    ProgressLog log;
};

TEST_F(PackTest, CopiesEveryFileIntoThePackageWithProgress) {
    EXPECT_TRUE(fs::is_directory(temp.Path() / "out" / "Package_x" / "data"));
    EXPECT_EQ(fs::path(packer.GetTQXFilePath()), temp.Path() / "out" / "Package_x" / "x.tqx");
    // The project itself goes into the package, its resources in placeholder form.
    ASSERT_EQ(ProjectDocument::Save(L"", ProjectSaveInput{}), 0);
    EXPECT_TRUE(fs::is_regular_file(temp.Path() / "out" / "Package_x" / "x.tqx"));
    packer.StartPack();
    EXPECT_EQ(log.progress, (std::vector<long>{-1, 0, 1, 2, 9999}));
    for (const char *name : {"a.png", "b.png", "c.png"}) {
        EXPECT_EQ(test::ReadFileBytes(temp.Path() / "out" / "Package_x" / "data" / name), name);
    }
}

TEST_F(PackTest, StopFromTheFirstProgressMessageCopiesNothing) {
    log.stopAtFirstFile = true;
    packer.StartPack();
    EXPECT_EQ(log.progress, (std::vector<long>{-1, 0, 9999}));
    EXPECT_TRUE(fs::is_empty(temp.Path() / "out" / "Package_x" / "data"));
}

} // namespace
