/*
 * Checks how the process-wide packer turns a stored resource path into a name to keep, a file to
 * open or an entry in the list of files to pack. The outcome hangs on state set beforehand: the
 * project path, the configuration file name and above all the status, so the same GetFile call
 * resolves, registers or rewrites a path. A full pack goes through collecting, idle, setting the
 * pack path and packing, and StartPack then copies what was collected. That state outlives a test,
 * so the fixtures reset it on both sides and work on files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "ProjectTestSupport.h"
#include "platform/text/Utf16.h"
#include "platform/window/WindowProcedure.h"
#include "scene/ProjectDocument.h"
#include "scene/ResPacker.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Builds on the plain gtest fixture instead of ProjectTest, so no scene window is set up. The
// packer member is a reference to the one instance, not a copy private to the test.
class ResPackerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetResPacker(); }
    // Runs while the fixture's members still exist, so the packer drops its paths and file list
    // before the temporary folder goes away.
    void TearDown() override { ResetResPacker(); }
    ResPacker &packer = ResPacker::instance();
    test::TempFolder temp;
};

TEST_F(ResPackerTest, ResolvesPlaceholdersAgainstTheLoadedProject) {
    packer.SetTQXFilePath(L"/p/x.tqx");
    // The data folder is "data" beside the project file: with /p/x.tqx, "_$data$_\tex\b.png"
    // becomes /p/data/tex/b.png. While packing, the placeholder form is already the one to store
    // and comes back unchanged. Climbing is judged step by step: "sub\..\x.png" gets back to the
    // data folder and passes with its ".." kept, while "sub\..\..\x.png" goes one level above it
    // and gives an empty name.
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
        // only the leading placeholder stands for the data folder; the same
        // text later in the name is part of the name
        {ResPackerIdle, L"_$data$_\\a_$data$_.png", L"/p/data/a_$data$_.png"},
        {ResPackerPacking, L"_$data$_\\a_$data$_.png", L"_$data$_\\a_$data$_.png"},
    };
    for (const Case &c : cases) {
        packer.SetStatus(c.status);
        // Narrowing character by character for the failure message works because the stored paths
        // in this table are plain ASCII.
        EXPECT_EQ(packer.GetFile(c.stored, L""), c.expected)
            << std::string(c.stored.begin(), c.stored.end());
    }
    // One row ran in collecting status with a relative path; the zero shows that such a path is
    // returned but not registered for packing.
    packer.SetStatus(ResPackerIdle);
    EXPECT_EQ(packer.GetFileNumber(), 0);
}

// The project path has moved to /other by the time of the save, yet the name resolves to /p/data,
// where the resources were last looked up. The sub-folder is dropped as well: "deep\c.png" becomes
// /p/data/c.png.
TEST_F(ResPackerTest, SaveAsResolvesAgainstTheLastDataFolder) {
    packer.SetTQXFilePath(L"/p/x.tqx");
    // The result is not needed; the call makes the packer resolve something against /p/data before
    // the project path changes.
    packer.GetFile(L"_$data$_\\a.png", L"");
    packer.SetTQXFilePath(L"/other/y.tqx");
    packer.SetStatus(ResPackerSaveAs);
    EXPECT_EQ(packer.GetFile(L"_$data$_\\deep\\c.png", L""), L"/p/data/c.png");
}

// Only the file name survives packing: t/b.jpg is stored as "_$data$_\b.jpg", without its source
// folder.
TEST_F(ResPackerTest, PackingStoresLocalFilesInPlaceholderForm) {
    test::WriteFileBytes(temp.Path() / "t" / "b.jpg", "jpeg");
    packer.SetStatus(ResPackerPacking);
    EXPECT_EQ(packer.GetFile((temp / "t/b.jpg").wstring(), L""), L"_$data$_\\b.jpg");
    // the project file itself is never turned into a placeholder
    EXPECT_EQ(packer.GetFile((temp / "t/x.tqx").wstring(), L"").find(L"_$data$_"),
              std::wstring::npos);
}

// The fallback folder comes from the configuration file name, so /proj/site.tqx gives /proj/data,
// and only the file name of the missing path is kept. A drive letter path counts as local too. The
// fallback name is returned although the test creates no file there.
TEST_F(ResPackerTest, MissingLocalFilesAreLookedForInTheProjectDataFolder) {
    packer.SetConfigFileName(L"/proj/site.tqx");
    EXPECT_EQ(packer.GetFile(L"/gone/tex.png", L""), L"/proj/data/tex.png");
    EXPECT_EQ(packer.GetFile(L"D:\\gone\\tex.png", L""), L"/proj/data/tex.png");
}

TEST_F(ResPackerTest, CollectingRegistersAShapefileWithItsCompanionsOnly) {
    const fs::path folder = temp.Path() / "shapes";
    // Companions must share the whole stem: "roadsX.dbf" merely begins with "roads", and
    // "rivers.shp" is another shapefile in the same folder, so both stay out.
    for (const char *name :
         {"roads.shp", "roads.shx", "roads.dbf", "roads.prj", "roadsX.dbf", "rivers.shp"})
        test::WriteFileBytes(folder / name, std::string(10, 'x'));
    // Looking for companions must not move the process's working folder, since relative paths used
    // anywhere in the process depend on it.
    const fs::path before = fs::current_path();
    packer.SetStatus(ResPackerCollecting);
    const std::wstring shp = (folder / "roads.shp").wstring();
    EXPECT_EQ(packer.GetFile(shp, L""), shp);
    EXPECT_EQ(fs::current_path(), before);
    std::vector<std::wstring> names;
    // Each entry maps a source path to a destination relative to the data folder, starting with a
    // backslash. The expected names below are in alphabetical order because the entries come
    // sorted by source.
    for (const auto &[source, destination] : packer.GetFilesToPack()) {
        names.push_back(fs::path(source).filename().wstring());
        EXPECT_EQ(destination, L"\\" + names.back());
    }
    EXPECT_EQ(names,
              (std::vector<std::wstring>{L"roads.dbf", L"roads.prj", L"roads.shp", L"roads.shx"}));
    // Four registered files of 10 bytes each; the total covers the companions, not just the .shp
    // passed in.
    EXPECT_EQ(packer.GetFileTotalSize(), 40u);
}

// Both files exist and both paths are absolute; they differ only in that one was noted as read
// from a file. That note alone decides whether the permission is consulted.
TEST_F(ResPackerTest, AbsolutePathsReadFromFilesArePackedOnlyWhenAllowed) {
    const fs::path mine = temp.Path() / "mine.png";
    const fs::path received = temp.Path() / "secret.key";
    test::WriteFileBytes(mine, "png");
    test::WriteFileBytes(received, "key");
    packer.NoteReceivedPath(received.wstring());
    packer.NoteReceivedPath(L"relative/ignored.png");
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        // Clears the file list and the errors of the previous round so the counts below belong to
        // this one. The noted path survives the reset, or the refused round would register it.
        packer.Reset();
        packer.ClearLoadInfo();
        packer.SetPackReceivedPathsAllowed(allowed);
        packer.SetStatus(ResPackerCollecting);
        packer.GetFile(mine.wstring(), L"");
        packer.GetFile(received.wstring(), L"");
        EXPECT_EQ(packer.GetFilesToPack().count(mine.wstring()), 1u);
        EXPECT_EQ(packer.GetFilesToPack().count(received.wstring()), allowed ? 1u : 0u);
        // A refused path is not dropped silently: it leaves one error entry carrying the path, and
        // an allowed one leaves none.
        ASSERT_EQ(packer.GetErrorInfo().size(), allowed ? 0u : 1u);
        if (!allowed) {
            EXPECT_EQ(packer.GetErrorInfo()[0].name, received.wstring());
        }
    }
    // The permission belongs to the shared packer, and ResetResPacker makes no call that names it,
    // so it is put back here for later tests.
    packer.SetPackReceivedPathsAllowed(false);
}

// A path read from a file is known as the file it names, whatever separators
// its text doubles or turns into backslashes.
TEST_F(ResPackerTest, AReceivedPathIsKnownInEverySpellingOfItsFile) {
    // The packer keeps received paths for the process's life: one file each.
    const std::wstring folder = temp.Path().wstring();
    const struct {
        const char *file;
        std::wstring spelling;
    } cases[] = {{"a.key", folder + L"//a.key"},
                 {"b.key", folder + L"\\b.key"},
                 {"c.key", folder + L"/c.key"}};
    // The note is made in one spelling and the file collected in the native one, so a match needs
    // both brought to the same form. Reusing one file would let a spelling noted in an earlier row
    // hide a failure in a later one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path received = temp.Path() / c.file;
        test::WriteFileBytes(received, "key");
        ResetResPacker();
        packer.NoteReceivedPath(c.spelling);
        packer.SetStatus(ResPackerCollecting);
        packer.GetFile(received.wstring(), L"");
        EXPECT_EQ(packer.GetFileNumber(), 0);
        ASSERT_EQ(packer.GetErrorInfo().size(), 1u);
        EXPECT_EQ(packer.GetErrorInfo()[0].name, received.wstring());
    }
}

// The destination is the sub-folder plus the file name: "tex" and /m/tex/a.png give "\tex\a.png".
// The refused call returns false, registers nothing and adds an error under the source path, with
// the same code as a resource that was not found.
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

// Filled by the window procedure in PackTest, in the order the messages arrive; the flag makes
// that procedure stop the pack at the first file.
struct ProgressLog {
    std::vector<long> progress;
    bool stopAtFirstFile = false;
};

// A made-up handle with no window behind it. It serves as the key under which the procedure is
// registered and as the packer's notify target, so both must use the same value.
HWND TestWindow() {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4242));
}

class PackTest : public ResPackerTest {
protected:
    // Leaves the packer in packing status with three files collected and the package folder
    // prepared, so a test has only to call StartPack.
    void SetUp() override {
        ResPackerTest::SetUp();
        // The procedure captures the fixture, so it must not stay registered after the fixture is
        // gone; TearDown removes it.
        platform::SetWindowProcedure(
            TestWindow(), [this](HWND, uint32_t message, uint32_t wParam, long lParam) -> long {
                if (message == kViewerNotifyMessage && wParam == kPackProgressNotify) {
                    log.progress.push_back(lParam);
                    // Leaves out the opening -1 and the end value, so the stop is requested from
                    // inside the message for a file index, while StartPack is still running.
                    if (log.stopAtFirstFile && lParam >= 0 && lParam != kPackProgressEnd)
                        ResPacker::instance().StopPack();
                }
                return 0;
            });
        // Has to follow the base SetUp, whose reset clears the notify window.
        packer.SetNotifyWindow(TestWindow());
        // Each file holds its own name as content, so a copy that lands under the wrong name shows
        // up in the comparison.
        for (const char *name : {"a.png", "b.png", "c.png"})
            test::WriteFileBytes(temp.Path() / "src" / name, name);
        // The package takes its name from this file: "x.tqx" leads to the folder Package_x and to
        // the project file x.tqx inside it.
        packer.SetConfigFileName(L"C:\\projects\\x.tqx");
        packer.SetStatus(ResPackerCollecting);
        // Files are registered only while the status is collecting, so this must come before the
        // switch to packing, where GetFile rewrites names instead.
        for (const char *name : {"a.png", "b.png", "c.png"})
            packer.GetFile((temp / (std::string("src/") + name)).wstring(), L"");
        packer.SetStatus(ResPackerIdle);
        packer.SetPackPath((temp / "out").wstring() + L"/");
        packer.SetStatus(ResPackerPacking);
    }
    void TearDown() override {
        // Unregistered first, so that no message sent during the base teardown reaches the
        // fixture.
        platform::SetWindowProcedure(TestWindow(), nullptr);
        ResPackerTest::TearDown();
    }
    ProgressLog log;
};

TEST_F(PackTest, CopiesEveryFileIntoThePackageWithProgress) {
    // The folders are there before StartPack: preparing them is part of setting the pack path and
    // status, and the project can be saved into the package ahead of its resources.
    EXPECT_TRUE(fs::is_directory(temp.Path() / "out" / "Package_x" / "data"));
    EXPECT_EQ(fs::path(packer.GetTQXFilePath()), temp.Path() / "out" / "Package_x" / "x.tqx");
    // The project itself goes into the package, its resources in placeholder form.
    ASSERT_EQ(ProjectDocument::Save(L"", ProjectSaveInput{}), 0);
    EXPECT_TRUE(fs::is_regular_file(temp.Path() / "out" / "Package_x" / "x.tqx"));
    packer.StartPack();
    // -1 opens the run, then comes one message per file with its index from zero, and 9999 closes
    // it.
    EXPECT_EQ(log.progress, (std::vector<long>{-1, 0, 1, 2, 9999}));
    for (const char *name : {"a.png", "b.png", "c.png"}) {
        EXPECT_EQ(test::ReadFileBytes(temp.Path() / "out" / "Package_x" / "data" / name), name);
    }
}

TEST_F(PackTest, StopFromTheFirstProgressMessageCopiesNothing) {
    log.stopAtFirstFile = true;
    packer.StartPack();
    // The message for index 0 goes out before that file is copied, so stopping there leaves the
    // data folder empty. The end message is still sent, and a listener can rely on it after a
    // stop.
    EXPECT_EQ(log.progress, (std::vector<long>{-1, 0, 9999}));
    EXPECT_TRUE(fs::is_empty(temp.Path() / "out" / "Package_x" / "data"));
}

} // namespace

namespace {

// Every regular file and link below a folder with its content (a link with
// its target), leaving out one sub-folder.
std::map<std::string, std::string> FilesBelow(const fs::path &folder, const fs::path &leaveOut) {
    std::map<std::string, std::string> files;
    // The iterator does not follow links to folders by default, so a linked folder is recorded as
    // a link and its target is not walked through it.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        if (it->path() == leaveOut) {
            // Must be called before the loop's increment, which would otherwise descend into the
            // folder being left out.
            it.disable_recursion_pending();
            continue;
        }
        // Tested ahead of the regular file check, because that one follows links and would record
        // the target's content instead of the link.
        if (it->is_symlink())
            files[it->path().string()] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            files[it->path().string()] = test::ReadFileBytes(it->path());
    }
    return files;
}

// Stored resource paths of a hostile project, collected, packed into
// "Package_x" and copied: each is refused or packed inside the package, and
// nothing outside the package changes.
TEST_F(ResPackerTest, HostilePackagesWriteNothingOutsideThePackage) {
    const fs::path package = temp.Path() / "out" / "Package_x";
    const fs::path data = package / "data";
    const fs::path outside = temp.Path() / "outside";
    test::WriteFileBytes(temp.Path() / "victim.txt", "victim");
    test::WriteFileBytes(temp.Path() / "src" / "linked.png", "linked");
    test::WriteFileBytes(temp.Path() / "src" / "deep.png", "deep");
    test::WriteFileBytes(temp.Path() / "src" / "secret.txt", "absolute");
    fs::create_directories(outside);
    // Left in the package's folder before packing, by an earlier pack or a
    // hostile package that was unpacked there.
    fs::create_directories(data);
    // Copying linked.png onto this name by following the link would overwrite victim.txt; the next
    // link would likewise send files for "tex" into the outside folder.
    fs::create_symlink(temp.Path() / "victim.txt", data / "linked.png");
    fs::create_symlink(outside, data / "tex");
    const std::wstring project = (temp / "proj/x.tqx").wstring();

    // Refused means an empty name, and KeptAsStored the unchanged text with nothing registered.
    // The other two are both registered during collecting and part ways only when the copy runs.
    enum Outcome { Refused, KeptAsStored, PackedInside, CopyRefused };
    struct Case {
        const char *what;
        std::wstring stored;
        std::wstring subFolder;
        Outcome outcome;
    } cases[] = {
        {"link in the data folder", (temp / "src/linked.png").wstring(), L"", CopyRefused},
        {"link as a sub-folder of the data folder", (temp / "src/deep.png").wstring(), L"tex",
         CopyRefused},
        {"NUL in a stored path", std::wstring(L"..\\..\\victim.txt") + L'\0' + L"_$data$_\\x.png",
         L"", Refused},
        {"absolute path", (temp / "src/secret.txt").wstring(), L"", PackedInside},
        {"climbing out after the placeholder", L"_$data$_\\..\\..\\victim.txt", L"", Refused},
        {"climbing out before the placeholder", L"..\\..\\_$data$_\\victim.txt", L"", Refused},
        {"climbing out without the placeholder", L"..\\..\\victim.txt", L"", KeptAsStored},
    };
    packer.SetTQXFilePath(project);
    packer.SetConfigFileName(project);
    packer.SetStatus(ResPackerCollecting);
    for (const Case &c : cases) {
        const std::wstring got = packer.GetFile(c.stored, c.subFolder);
        if (c.outcome == Refused) {
            EXPECT_EQ(got, L"") << c.what;
        } else if (c.outcome == KeptAsStored) {
            EXPECT_EQ(got, c.stored) << c.what;
        }
    }
    // linked.png, deep.png and secret.txt. The links in the package play no part yet, since they
    // matter only at the copy.
    EXPECT_EQ(packer.GetFileNumber(), 3) << "only the local files are registered";
    // Taken after collecting and without the package, the one place the pack may change, so that a
    // difference later can come only from packing.
    const auto before = FilesBelow(temp.Path(), package);

    packer.SetStatus(ResPackerIdle);
    packer.SetPackPath((temp / "out").wstring());
    packer.SetStatus(ResPackerPacking);
    packer.StartPack();
    packer.SetStatus(ResPackerIdle);

    EXPECT_EQ(FilesBelow(temp.Path(), package), before) << "nothing outside the package changed";
    EXPECT_EQ(test::ReadFileBytes(data / "secret.txt"), "absolute");
    EXPECT_TRUE(fs::is_symlink(data / "linked.png")) << "the link is left, never written through";
    // Checked separately because FilesBelow does not list folders, so a new empty one in there
    // would not show in the comparison.
    EXPECT_TRUE(fs::is_empty(outside));
    std::vector<std::wstring> failed;
    for (const LoadErrorInfo &error : packer.GetErrorInfo())
        failed.push_back(error.name);
    // Just the two failed copies, deep.png before linked.png as in the sorted file list; the pack
    // carried on past them, since secret.txt was copied.
    EXPECT_EQ(failed, (std::vector<std::wstring>{(temp / "src/deep.png").wstring(),
                                                 (temp / "src/linked.png").wstring()}));
}

TEST_F(ResPackerTest, StoredPathsWithANulAreRefusedInEveryStatus) {
    packer.SetTQXFilePath(L"/p/x.tqx");
    // Joined from pieces because a single literal would be cut at the NUL. A check on the whole
    // string sees the placeholder, while a system call taking a C string would stop at
    // /etc/passwd.
    const std::wstring stored = std::wstring(L"/etc/passwd") + L'\0' + L"_$data$_\\x.png";
    for (ResPackerStatus status :
         {ResPackerIdle, ResPackerCollecting, ResPackerPacking, ResPackerSaveAs}) {
        packer.SetStatus(status);
        EXPECT_EQ(packer.GetFile(stored, L""), L"") << status;
    }
    packer.SetStatus(ResPackerIdle);
    EXPECT_EQ(packer.GetFileNumber(), 0);
}

// What a caller keeps (the resolved name) and what it opens (the located
// file), from one call.
TEST_F(ResPackerTest, LocateGivesTheResolvedNameAndTheFileToOpen) {
    const std::wstring config = (temp / "cfg" / "c.tqx").wstring();
    const std::wstring fallback = (temp / "cfg" / "data" / "a.png").wstring();
    // In the first row "tex\a.png" stays as the resolved name, while the located file is
    // /projects/site/tex/a.png. In the packing row the resolved name is the placeholder form,
    // which is itself relative and is therefore joined to the project folder.
    struct Case {
        std::wstring project;
        std::wstring config;
        ResPackerStatus status;
        std::wstring stored;
        std::wstring resolved;
        std::wstring located;
    } cases[] = {
        // relative names are kept as stored and opened in the project's folder
        {L"/projects/site/x.tqx", L"", ResPackerIdle, L"tex\\a.png", L"tex\\a.png",
         L"/projects/site/tex/a.png"},
        {L"/projects/site/x.tqx", L"", ResPackerIdle, L"../a.png", L"../a.png",
         L"/projects/site/../a.png"},
        // one leading backslash is relative as stored, though natively it
        // would be the root
        {L"/projects/site/x.tqx", L"", ResPackerIdle, L"\\etc\\passwd", L"\\etc\\passwd",
         L"/projects/site//etc/passwd"},
        {L"/projects/site/x.tqx", L"", ResPackerIdle, L"\u00e9t\u00e9/\u6c34.png",
         L"\u00e9t\u00e9/\u6c34.png", L"/projects/site/\u00e9t\u00e9/\u6c34.png"},
        // absolute and service paths are opened as they are
        {L"/projects/site/x.tqx", L"", ResPackerIdle, L"/abs/a.png", L"/abs/a.png", L"/abs/a.png"},
        {L"/projects/site/x.tqx", L"", ResPackerIdle, L"http://host/a.png", L"http://host/a.png",
         L"http://host/a.png"},
        // placeholders resolve into the data folder, or nowhere
        {L"/projects/site/x.tqx", L"", ResPackerIdle, L"_$data$_\\sub\\b.png",
         L"/projects/site/data/sub/b.png", L"/projects/site/data/sub/b.png"},
        {L"/projects/site/x.tqx", L"", ResPackerIdle, L"_$data$_\\..\\x.png", L"", L""},
        {L"/projects/site/x.tqx", L"", ResPackerPacking, L"/abs/a.png", L"_$data$_\\a.png",
         L"/projects/site/_$data$_/a.png"},
        // a missing local file is looked for in the configuration's data folder
        {L"/projects/site/x.tqx", config, ResPackerIdle, L"/abs/a.png", fallback, fallback},
        // a project without a folder, or none: relative names as they are
        {L"x.tqx", L"", ResPackerIdle, L"tex\\a.png", L"tex\\a.png", L"tex\\a.png"},
        {L"", L"", ResPackerIdle, L"a.png", L"a.png", L"a.png"},
        {L"/projects/site/x.tqx", L"", ResPackerIdle, L"", L"", L""},
    };
    for (const Case &c : cases) {
        // All three settings persist in the packer, so each row sets them all, including the empty
        // ones, to keep the previous row from leaking in.
        packer.SetConfigFileName(c.config);
        packer.SetTQXFilePath(c.project);
        packer.SetStatus(c.status);
        const ResPacker::Location where = packer.Locate(c.stored);
        EXPECT_EQ(where.resolved, c.resolved) << fs::path(c.stored) << " status " << c.status;
        EXPECT_EQ(where.located, c.located) << fs::path(c.stored) << " status " << c.status;
        // Locate must agree with GetFile for the same state, or the name a caller keeps would
        // differ from the one resolved elsewhere.
        EXPECT_EQ(where.resolved, packer.GetFile(c.stored, L"")) << fs::path(c.stored);
    }
    packer.SetStatus(ResPackerIdle);
}

} // namespace
