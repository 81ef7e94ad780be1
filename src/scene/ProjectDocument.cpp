/*
 * Moves a whole project through one memory stream. Saving writes the header, the tree and the
 * start-up object id in that order; loading reads them back in the same order once the version and
 * the password are accepted. Loading parses everything into local objects first, and only then
 * touches the host's terrain and the information tree, which is replaced under the removal locks.
 * The packer's status steers both directions: it can redirect a save to the package, end it before
 * the file is written, or cut a load down to a password check.
 */
#include "scene/ProjectDocument.h"

#include <filesystem>
#include <vector>

#include "core/ConnectionStringMask.h"
#include "core/LogFile.h"
#include "platform/text/CodePage.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectRegistry.h"
#include "scene/ProjectHost.h"
#include "scene/ProjectTree.h"
#include "scene/ResPacker.h"
#include "scene/RootId.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"

namespace {

// Not owned: Set only replaces the pointer and deletes nothing. Null means that there is no host.
IProjectHost *g_projectHost = nullptr;

// The start-up object's action code of a project load.
constexpr int32_t kStartUpObjectAction = 14;

} // namespace

namespace ProjectHosts {
void Set(IProjectHost *host) {
    g_projectHost = host;
}
IProjectHost *Get() {
    return g_projectHost;
}
} // namespace ProjectHosts

long ProjectDocument::Save(const std::wstring &fileName, const ProjectSaveInput &input) {
    ResPacker &packer = ResPacker::instance();
    const std::wstring target =
        packer.GetStatus() == ResPackerPacking ? packer.GetTQXFilePath() : fileName;
    g_reportLog.Info(L"TerrainViewer_Config::Save Begin: %s",
                     MaskConnectionPassword(target).c_str());
    // While collecting, an empty name is accepted because the save returns before the target is
    // used.
    if (packer.GetStatus() != ResPackerCollecting && target.empty()) {
        g_reportLog.Info(L"TerrainViewer_Config::Save: 文件名为空");
        return 1;
    }
    CMemoryStream stream;
    g_reportLog.InfoA("TerrainViewer_Config::Save: Write Stream Begin");
    ProjectHeader header;
    header.password = input.password;
    header.xmlInfo = input.xmlInfo;
    g_reportLog.InfoA("TerrainViewer_Config::Save: Save Terrain Begin");
    header.hasTerrain = !input.terrainPath.empty();
    if (header.hasTerrain) {
        // The header stores the path that the packer answers, not the one the window uses; Load
        // sends a stored path that holds the placeholder through GetFile again.
        header.terrainPath = packer.GetFile(input.terrainPath, L"");
        header.terrainPassword = input.terrainPassword;
        header.showDem = input.showDem ? 1 : 0;
        header.domLayer = input.domLayer;
    }
    ProjectFile::WriteHeader(stream, header);
    g_reportLog.InfoA("TerrainViewer_Config::Save: Save Terrain Finish");
    // The tree has no length in front of it here, so its place between header and start-up id is
    // fixed: Load reads the three parts one after another from the same position.
    if (ProjectTree::Write(stream, kRootId) != SceneResult::kOk) {
        g_reportLog.ErrorA("TerrainViewer_Config::Save: groups nest too deep");
        return SceneResult::kCannotWrite;
    }
    g_reportLog.InfoA("TerrainViewer_Config::Save: StartUpObjectID");
    ProjectFile::WriteStartUpObjectId(stream, CInformationTree::GetStartUpObjectID());
    g_reportLog.InfoA("Save InfoTree Finish");
    // A collecting save runs this far for the packer calls made while the stream is built; the
    // stream itself is dropped.
    if (packer.GetStatus() == ResPackerCollecting)
        return 0;
    // A project with a password asks for a file that only its owner can read and write (mode 0600
    // instead of 0666).
    if (ProjectFile::WriteToFile(target, stream, !input.password.empty()) != SceneResult::kOk) {
        g_reportLog.Info(L"TerrainViewer_Config::Save: 写文件失败");
        return SceneResult::kCannotWrite;
    }
    g_reportLog.InfoA("TerrainViewer_Config::Save: Save IO Finish");
    g_reportLog.InfoA("TerrainViewer_Config::Save End.");
    return 0;
}

long ProjectDocument::Load(const std::wstring &name, const std::wstring &password,
                           IProjectHost *host) {
    ResPacker &packer = ResPacker::instance();
    if (!ProjectFormat::HasProjectExtension(name)) {
        g_reportLog.InfoA("LoadTerrain");
        if (host == nullptr)
            return SceneResult::kNothingToRead;
        const long result = host->LoadTerrain(name, password);
        if (result < 0)
            g_reportLog.Error(L"LoadTerrain出错");
        return result;
    }
    // The name enters the packer here, once: classified on its text and
    // turned into a file-system path, which the resolution and the read use.
    const StoredPath project(name);
    const std::filesystem::path file = packer.FileToOpen(project);
    if (file.empty())
        return SceneResult::kNothingToRead;
    FileBytes bytes;
    if (const long read = ProjectFile::ReadWholeFile(file, bytes); read != SceneResult::kOk)
        return read;
    g_reportLog.Info(L"TerrainViewer_Config::Load: %s", MaskConnectionPassword(name).c_str());

    uint32_t version = 0;
    // Must come before the stream is made: it turns the encoded bytes plain in place, and the
    // reader below expects plain ones.
    if (ProjectFile::DecodeVersion(bytes, version) != SceneResult::kOk) {
        g_reportLog.ErrorA("TerrainViewer_Config::Load: Invalid Version");
        return SceneResult::kUnsupportedVersion;
    }
    CMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    RecordReader reader(stream);
    // Steps over the four version bytes, which DecodeVersion has already read, so that the reader
    // stands at the password.
    reader.U32();

    // A probe returns before SetProjectFile and before the tree is touched. A wrong password is
    // still a successful probe: it answers 0 and reports the mismatch through the packer.
    if (packer.GetStatus() == ResPackerProbe) {
        std::wstring stored;
        const PasswordCheck check = ProjectFile::ReadPassword(reader, password, &stored);
        if (check == PasswordCheck::Damaged)
            return SceneResult::kNothingToRead;
        packer.SetPasswordProbe(!stored.empty(), check == PasswordCheck::Match);
        return 0;
    }
    // Resources of a package lie beside the project: a project named by a
    // relative path has its folder fixed here.
    packer.SetProjectFile(project);
    switch (ProjectFile::ReadPassword(reader, password)) {
    case PasswordCheck::WrongLength:
        g_reportLog.ErrorA("TerrainViewer_Config::Load: Invalid PWD");
        return SceneResult::kWrongPassword;
    case PasswordCheck::WrongText:
        g_reportLog.InfoA("TerrainViewer_Config::Load: Invalid PWD");
        return SceneResult::kWrongPassword;
    case PasswordCheck::Damaged:
        return SceneResult::kNothingToRead;
    case PasswordCheck::Match:
        break;
    }

    // Everything is read before anything changes, so that a damaged file
    // leaves the current project as it was.
    ProjectHeader header;
    // Set before ReadHeaderRest, which asks the version whether an XML text is present; a wrong
    // version would shift each later field.
    header.version = version;
    if (ProjectFormat::HasXmlInfo(version))
        g_reportLog.InfoA("TerrainViewer_Config::Load: XMLInfo");
    ProjectFile::ReadHeaderRest(reader, header);
    // The window may be null here. The file is still read to its end, so damage is reported ahead
    // of the missing window, which answers 1.
    ISceneWindow *window = SceneWindows::Current();
    ProjectTree tree(version, window != nullptr ? &window->GetObjectRegistry() : nullptr, true);
    const bool treeRead = !reader.Failed() && tree.Read(reader);
    // Runs even when the tree could not be read; the check below then discards the id together
    // with the rest.
    const std::wstring startUpId = ProjectFile::ReadStartUpObjectId(reader, version);
    if (!treeRead || reader.Failed())
        return SceneResult::kNothingToRead;
    if (window == nullptr)
        return 1;

    if (header.hasTerrain)
        packer.NoteReceivedPath(header.terrainPath);
    if (host != nullptr && !header.xmlInfo.empty())
        host->SetXMLInfo(header.xmlInfo);
    long terrainResult = 0;
    if (header.hasTerrain) {
        // The header keeps the stored text, and only this copy is resolved. A path without the
        // placeholder goes to the host as it was stored.
        std::wstring terrainPath = header.terrainPath;
        if (terrainPath.find(ResPacker::kPlaceholder) != std::wstring::npos)
            terrainPath = packer.GetFile(terrainPath, L"");
        g_reportLog.Info(L"TerrainViewer_Config::Load: Load Terrain Begin : %s",
                         MaskConnectionPassword(terrainPath).c_str());
        if (host != nullptr) {
            terrainResult = host->LoadTerrain(terrainPath, header.terrainPassword);
            // A failed terrain does not stop the load: the error is noted, the tree is still
            // replaced, and the code is returned at the end.
            if (terrainResult < 0) {
                packer.AddErrorInfo(0, terrainPath, static_cast<int32_t>(terrainResult));
                g_reportLog.ErrorA("TerrainViewer_Config::Load: Load Terrain Error");
            }
            host->SetShowDEM(header.showDem != 0);
            host->SetDOMLayer(header.domLayer);
        }
        g_reportLog.InfoA("TerrainViewer_Config::Load: Load Terrain End");
    }

    g_reportLog.InfoA("TerrainViewer_Config::Load: Load InfoTree Begin");
    {
        // The old tree may hold items of every window: their view-layout
        // locks come before the scene lock, as in each window's cull.
        TreeRemovalLocks locks(window);
        // The old tree goes before Commit fills the root, and both happen within one hold of the
        // locks, so a thread that takes them never meets the half-replaced tree.
        CInformationTree::Release();
        tree.Commit(CInformationTree::GetRoot(), window->GetObjectRegistry(),
                    &CInformationTree::GetRoot());
    }
    if (ProjectFormat::HasStartUpObjectId(version)) {
        g_reportLog.InfoA("TerrainViewer_Config::Load: StartUpObjectID");
        if (!startUpId.empty()) {
            CInformationTree::SetStartUpObjectID(startUpId);
            std::string id;
            platform::WideToMultiByte(platform::CP_OEMCP, startUpId, id);
            // The flight starts after Commit, when the loaded objects are in place, and after the
            // removal locks were let go at the end of their block.
            if (host != nullptr && !id.empty())
                host->FlyToObject(id, kStartUpObjectAction);
        }
    }
    g_reportLog.InfoA("TerrainViewer_Config::Load: Load InfoTree End");
    return terrainResult;
}
