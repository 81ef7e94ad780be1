/*
 * Saves and loads project files through the process-wide configuration against a running viewer,
 * then checks result codes, file bytes, log texts and the object tree. The configuration, the
 * packer and the start-up id outlive a viewer, so the fixture resets or restores them around its
 * tests. Files go into a temporary folder that belongs to the test. The settings test at the end
 * needs no fixture: it runs its first half in a child process, because setting up GL freezes the
 * pixel settings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "models/CModel.h"
#include "models/CTerrainRoute.h"
#include "models/ModelTypeCode.h"
#include "primitives/CRegularPolygon.h"
#include "render/CTextureManager.h"
#include "scene/CInformationTree.h"
#include "scene/CMemoryStream.h"
#include "scene/ObjectManager.h"
#include "scene/ProjectFile.h"
#include "scene/ResPacker.h"
#include "support/TempFolder.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"

namespace {

constexpr long kRefused = 1; // not the current window, no file name
constexpr long kNoFile = 0x800403E8L;
// The same code whether the password differs in length or only in its characters.
constexpr long kWrongPassword = 0x800403EAL;
// Also the answer to an empty file, which holds no version number to read.
constexpr long kBadVersion = 0x800403EBL;

TerrainViewer_Config &Config() {
    return TerrainViewer::instance().config;
}

// A project file of an older version, written field by field: an empty
// root group, then the start-up id where the version has it.
std::vector<uint8_t> OldProject(uint32_t version, const std::wstring &xml,
                                const std::wstring &startUpId) {
    // Builds the bytes in memory in the order they are to be read back. The explicit int32_t and
    // uint8_t fix the width of each field; a plain int in place of the uint8_t would shift all
    // that follows.
    CMemoryStream s;
    ProjectHeader header;
    header.version = version;
    header.xmlInfo = xml;
    ProjectFile::WriteHeader(s, header);
    s.WriteValue(int32_t{255});
    s.WriteString8("__ROOT__");
    s.WriteWString(L"");
    s.WriteWString(L"");
    s.WriteValue(500.0);
    s.WriteValue(int32_t{0});
    s.WriteValue(uint8_t{255});
    if (ProjectFormat::HasStartUpObjectId(version))
        ProjectFile::WriteStartUpObjectId(s, startUpId);
    // Copies only up to the write position. It has to be a copy, since the stream is local and
    // ends with this function.
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.Tell());
}

class ProjectFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResPacker::instance().Reset();
        ResPacker::instance().SetStatus(ResPackerIdle);
        ASSERT_TRUE(m_viewer.Start());
        m_savedName = Config().m_fileName;
        m_savedXml = Config().m_xmlInfo;
    }
    void TearDown() override {
        // Stopped first, so that no frame runs while the shared state below is put back. One test
        // has stopped this viewer already, so Stop must accept a second call.
        m_viewer.Stop();
        Config().m_fileName = m_savedName;
        Config().m_xmlInfo = m_savedXml;
        // Cleared, not restored: the next test starts without a password, whatever this one saved
        // with.
        Config().m_password.clear();
        ResPacker::instance().Reset();
        ResPacker::instance().SetStatus(ResPackerIdle);
        ResPacker::instance().SetTQXFilePath(L"");
        CInformationTree::SetStartUpObjectID(L"");
    }
    std::wstring PathOf(const std::string &name) const { return (m_temp / name).wstring(); }

    // Declared before the viewer and therefore destroyed after it, so the folder outlasts anything
    // the viewer may still hold open in it.
    test::TempFolder m_temp;
    test::RunningViewer m_viewer;
    std::wstring m_savedName, m_savedXml;
};

TEST_F(ProjectFacadeTest, SavedFileStartsWithTheVersionAndIsComplementedAfterIt) {
    ASSERT_EQ(0, Config().SaveAs(m_viewer.hWnd, PathOf("a.tqx"), L"pw"));
    EXPECT_EQ(PathOf("a.tqx"), Config().GetFileName());
    EXPECT_EQ(L"pw", Config().GetPassword());
    const std::vector<uint8_t> bytes = test::ReadFileByteVector(PathOf("a.tqx"));
    // Guards the slice of eight bytes below. The count 2 is 02 00 00 00 in the file's byte order,
    // and inverting each byte gives FD FF FF FF.
    ASSERT_GE(bytes.size(), 12u);
    // Version 10 plain, then the password count 2 complemented.
    EXPECT_EQ((std::vector<uint8_t>{0x0A, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF}),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8));
}

TEST_F(ProjectFacadeTest, RefusalsAndResults) {
    const HWND other = test::MakeOffScreenWindow();
    // A plain little-endian 11, one above the version that SaveAs writes.
    test::WriteFileBytes(PathOf("v11.tqx"), std::vector<uint8_t>{11, 0, 0, 0, 0, 0, 0, 0});
    test::WriteFileBytes(PathOf("empty.tqx"), std::vector<uint8_t>{});
    ASSERT_EQ(0, Config().SaveAs(m_viewer.hWnd, PathOf("secret.tqx"), L"abc"));

    const struct {
        const char *name;
        // Held as a function so that the call happens inside the loop, after that case's log
        // cursor exists.
        std::function<long()> call;
        long result;
        const wchar_t *logText; // or null
    } cases[] = {
        {"save on another window", [&] { return Config().Save(other, L""); }, kRefused, nullptr},
        {"load on another window",
         [&] { return Config().Load(other, PathOf("secret.tqx"), L"abc"); }, kRefused, nullptr},
        {"version 11", [&] { return Config().Load(m_viewer.hWnd, PathOf("v11.tqx"), L""); },
         kBadVersion, L"TerrainViewer_Config::Load: Invalid Version"},
        {"empty file", [&] { return Config().Load(m_viewer.hWnd, PathOf("empty.tqx"), L""); },
         kBadVersion, L"TerrainViewer_Config::Load: Invalid Version"},
        {"missing file", [&] { return Config().Load(m_viewer.hWnd, PathOf("none.tqx"), L""); },
         kNoFile, nullptr},
        {"password of another length",
         [&] { return Config().Load(m_viewer.hWnd, PathOf("secret.tqx"), L"abcd"); },
         kWrongPassword, L"TerrainViewer_Config::Load: Invalid PWD"},
        {"password of the same length",
         [&] { return Config().Load(m_viewer.hWnd, PathOf("secret.tqx"), L"abd"); }, kWrongPassword,
         L"TerrainViewer_Config::Load: Invalid PWD"},
        {"the right password",
         [&] { return Config().Load(m_viewer.hWnd, PathOf("secret.tqx"), L"abc"); }, 0, nullptr},
        {"empty file name",
         [&] {
             // The SaveAs above left a name in the configuration, so the case has to clear it
             // itself.
             Config().m_fileName.clear();
             return Config().Save(m_viewer.hWnd, L"");
         },
         kRefused, L"TerrainViewer_Config::Save: 文件名为空"},
        {"package information without a name",
         [&] {
             // Unlike Save, asking for package information without a name counts as success.
             Config().m_fileName.clear();
             return Config().PackGetInfo(m_viewer.hWnd);
         },
         0, nullptr},
    };
    for (const auto &c : cases) {
        // Taken before the call, so NewText returns only what this case logged.
        test::MainLogCursor log;
        EXPECT_EQ(c.result, c.call()) << c.name;
        const std::wstring logged = log.NewText();
        // A null text means the log is not checked, not that it has to stay empty.
        if (c.logText) {
            EXPECT_NE(std::wstring::npos, logged.find(c.logText)) << c.name;
        }
        // Failures too must leave the packer idle, or the state would carry over into the
        // following cases.
        EXPECT_EQ(ResPackerIdle, ResPacker::instance().GetStatus()) << c.name;
    }
    platform::DestroyHostWindow(other);
}

TEST_F(ProjectFacadeTest, TheExtensionChoosesBetweenProjectAndTerrain) {
    // The upper-case extension has to be recognised as a project just like .tqx.
    ASSERT_EQ(0, Config().SaveAs(m_viewer.hWnd, PathOf("UPPER.TQX"), L""));
    EXPECT_EQ(0, Config().Load(m_viewer.hWnd, PathOf("UPPER.TQX"), L""));

    // Any other extension is a terrain: its own answer comes back, and the
    // scene does not keep a path that did not open.
    CScene &scene = m_viewer.window->Scene();
    // The expected code is asked of the scene itself instead of being written down here. The
    // connection is then forgotten, so that the Load below starts without this attempt's path.
    const long expected = scene.LoadTerrain(PathOf("x.dem"), L"");
    scene.ForgetTerrainConnection();
    ASSERT_NE(0, expected);
    EXPECT_EQ(expected, Config().Load(m_viewer.hWnd, PathOf("x.dem"), L""));
    EXPECT_EQ(L"", scene.TerrainPath());
    // The configuration keeps the name it was asked to load even though the terrain failed to
    // open.
    EXPECT_EQ(PathOf("x.dem"), Config().GetFileName());
}

TEST_F(ProjectFacadeTest, OlderVersionsAreReadPlainWithTheirFields) {
    // Version 9: plain bytes, the XML information and a start-up id that
    // names nothing (no flight, the id is kept).
    test::WriteFileBytes(PathOf("v9.tqx"), OldProject(9, L"<nine/>", L"{missing}"));
    ASSERT_EQ(0, Config().Load(m_viewer.hWnd, PathOf("v9.tqx"), L""));
    EXPECT_EQ(L"<nine/>", Config().GetXMLInfo());
    EXPECT_EQ(L"{missing}", CInformationTree::GetStartUpObjectID());

    // Version 7 has no XML information field: the one held stays.
    test::WriteFileBytes(PathOf("v7.tqx"), OldProject(7, L"", L""));
    ASSERT_EQ(0, Config().Load(m_viewer.hWnd, PathOf("v7.tqx"), L""));
    // Depends on the version 9 load above, which left this text in the configuration; the empty
    // text given to OldProject must not replace it.
    EXPECT_EQ(L"<nine/>", Config().GetXMLInfo());
}

TEST_F(ProjectFacadeTest, AProjectSavedLoadedIntoAFreshWindowAndSavedAgainIsTheSame) {
    const HWND hWnd = m_viewer.hWnd;
    const std::string root = CInformationTree::GetRootID();
    // The scene gets one object of each of three kinds directly under the root, so the file covers
    // a model, a route with waypoints and a circle.
    CModel *model =
        ObjectManager::CreateModel(hWnd, kmt::Vector3D(116.3, 39.9, 20.0), nullptr, 30.0, 0.0, 0.0,
                                   2.0, HeightAbsolute, ModelTypeStatic, root, L"model");
    ASSERT_NE(nullptr, model);
    CTerrainRoute *route = ObjectManager::CreateRoute(hWnd, HeightAbsolute, root, L"route");
    ASSERT_NE(nullptr, route);
    for (int i = 0; i < 3; ++i) {
        CRouteWaypoint waypoint;
        kmt::Vector3D p(116.3 + 0.01 * i, 39.9, 300.0);
        // Converts in place from degrees and metres to world coordinates, the form in which the
        // waypoint stores its position.
        CCoordSystem::SourceToWorld(p);
        waypoint.position = p;
        waypoint.name = L"wp" + std::to_wstring(i);
        route->AppendStoredWaypoint(waypoint, kmt::Vector3D(1.0, 0.0, 0.0));
    }
    ASSERT_NE(nullptr, ObjectManager::CreateCircle(hWnd, kmt::Vector3D(116.31, 39.91, 0.0), 250.0,
                                                   36, 0xFF0000FFu, 0.5, 0xFF00FF00u,
                                                   HeightRelativeToGround, root, L"circle"));
    Config().SetXMLInfo(L"<host/>");
    CInformationTree::SetStartUpObjectID(L"");
    ASSERT_EQ(0, Config().SaveAs(hWnd, PathOf("first.tqx"), L"key"));
    const std::vector<uint8_t> first = test::ReadFileByteVector(PathOf("first.tqx"));
    // The objects lived in this viewer's window, so what the second viewer shows can only come
    // from the file.
    m_viewer.Stop();

    // Emptied so that finding the host's text after the load proves that it was read from the
    // file.
    Config().SetXMLInfo(L"");
    test::RunningViewer fresh;
    ASSERT_TRUE(fresh.Start());
    ASSERT_EQ(0, Config().Load(fresh.hWnd, PathOf("first.tqx"), L"key"));
    EXPECT_EQ(L"<host/>", Config().GetXMLInfo());
    // Model, route and circle; the three waypoints belong to the route and are not children of the
    // root.
    EXPECT_EQ(3u, CInformationTree::GetRoot().GetChildren().size());
    ASSERT_EQ(0, Config().SaveAs(fresh.hWnd, PathOf("second.tqx"), L"key"));
    // Comparing whole files catches any field that is lost, reordered or altered by a load and a
    // save. Both saves use the same password, as it is part of the file.
    EXPECT_EQ(first, test::ReadFileByteVector(PathOf("second.tqx")));
    fresh.Stop();
}

// Before any viewer of the process set up GL the pixel settings take what
// is set, clamped; the exit code says which step failed (0 none).
[[noreturn]] void SetPixelSettingsBeforeAnyGL() {
    TerrainViewer_Config &config = Config();
    // With GL already set up the setters would have no effect, and the later steps would fail for
    // the wrong reason.
    if (g_bGLReady)
        std::_Exit(1);
    uint8_t mode = 0;
    // Out of range, 200 is clamped to the highest mode, 3. The texture quality below behaves
    // differently: a value beyond its range leaves the old one.
    config.SetHardwareAntialiseMode(200);
    config.GetHardwareAntialiseMode(mode);
    if (mode != 3)
        std::_Exit(2);
    config.SetHardwareAntialiseMode(1);
    config.GetHardwareAntialiseMode(mode);
    if (mode != 1)
        std::_Exit(3);
    config.SetTextureQuality(1);
    config.SetTextureQuality(3); // beyond the last quality: ignored
    if (config.GetTextureQuality() != 1)
        std::_Exit(4);
    // Zero is a valid quality and must be taken, not treated as unset.
    config.SetTextureQuality(0);
    if (config.GetTextureQuality() != 0)
        std::_Exit(5);
    // Ends the child at once without running static destructors; the parent sees only the code.
    std::_Exit(0);
}

TEST(ConfigSettings, ClampsAndTheFirstGLSetUpFreezesThePixelSettings) {
    // The settings freeze for the rest of the process once a viewer set up
    // GL, so the half before that runs in a fresh process of its own
    // (started anew, not forked), whatever ran here earlier.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SetPixelSettingsBeforeAnyGL(), ::testing::ExitedWithCode(0), "");
    TerrainViewer_Config &config = Config();
    uint8_t mode = 0;
    {
        test::RunningViewer viewer;
        ASSERT_TRUE(viewer.Start());
        uint8_t before = 0;
        config.GetHardwareAntialiseMode(before);
        const uint8_t quality = config.GetTextureQuality();
        // Picks a valid value that differs from the current one (1 becomes 2, anything else
        // becomes 1), so an unchanged reading can only mean that the setter was refused.
        config.SetTextureQuality(quality == 1 ? 2 : 1);
        config.SetHardwareAntialiseMode(before == 2 ? 1 : 2);
        config.GetHardwareAntialiseMode(mode);
        EXPECT_EQ(before, mode);
        EXPECT_EQ(quality, config.GetTextureQuality());
    }
    // This mode is not frozen by GL: it still takes 4 after a viewer has run, and 5 leaves that 4
    // in force.
    config.SetSoftwareAntialiseMode(4);
    config.SetSoftwareAntialiseMode(5);
    EXPECT_EQ(4, config.GetSoftwareAntialiseMode());
    config.SetSoftwareAntialiseMode(0);
    // 2 to the power of 40 does not fit in 32 bits; a setting cut to that width would read back as
    // 0.
    config.SetGMT(int64_t{1} << 40);
    EXPECT_EQ(int64_t{1} << 40, config.GetGMT());
}

} // namespace
