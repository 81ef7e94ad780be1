// The group-file members of CInformationTree: one group of the tree saved to
// and loaded from a file laid out like a project.
#include "scene/CInformationTree.h"

#include <vector>

#include "core/LogFile.h"
#include "platform/text/CodePage.h"
#include "scene/ObjectRegistry.h"
#include "scene/ProjectFile.h"
#include "scene/ProjectHost.h"
#include "scene/ProjectTree.h"
#include "scene/ResPacker.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"

namespace {

// The new group is named after the file: the name after the last separator
// without its last four characters (".tqx").
std::wstring GroupNameOfFile(const std::wstring &path) {
    const size_t separator = ResourcePath::LastSeparator(path);
    if (separator == std::wstring::npos)
        return {};
    const std::wstring fileName = path.substr(separator + 1);
    return fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : std::wstring();
}

} // namespace

bool CInformationTree::SaveGroup(const HWND &hWnd, std::wstring path, const std::wstring &password,
                                 const std::string &groupId) {
    try {
        if (!SceneWindows::IsCurrent(hWnd))
            return false;
        ScopedLock lock(&SceneLock());
        if (!IsGroup(hWnd, groupId))
            return false;
        CMemoryStream stream;
        ProjectHeader header;
        header.password = password;
        if (IProjectHost *host = ProjectHosts::Get())
            header.xmlInfo = host->GetXMLInfo();
        ProjectFile::WriteHeader(stream, header);
        ProjectTree::Write(stream, groupId);
        ProjectFile::WriteStartUpObjectId(stream, m_startUpObjectID);
        return ProjectFile::WriteToFile(path, stream) == SceneResult::kOk;
    } catch (const std::exception &e) {
        g_reportLog.ErrorA("CInformationTree::SaveGroup: %s", e.what());
        return false;
    }
}

bool CInformationTree::LoadGroup(const HWND &hWnd, std::wstring path, const std::wstring &password,
                                 const std::string &parentId) {
    try {
        if (!SceneWindows::IsCurrent(hWnd))
            return false;
        ScopedLock lock(&SceneLock());
        if (!ProjectFormat::HasProjectExtension(path) || !IsGroup(hWnd, parentId))
            return false;
        const std::wstring resolved = ResPacker::instance().GetFile(path, L"");
        std::vector<uint8_t> bytes;
        if (resolved.empty() || ProjectFile::ReadWholeFile(resolved, bytes) != SceneResult::kOk)
            return false;
        g_reportLog.Info(L"CInformationTree::LoadGroup: %s", path.c_str());
        uint32_t version = 0;
        if (ProjectFile::DecodeVersion(bytes, version) != SceneResult::kOk) {
            g_reportLog.Info(L"LoadGroup: 版本号错误");
            return false;
        }
        CMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
        RecordReader reader(stream);
        reader.U32();
        if (ProjectFile::ReadPassword(reader, password) != PasswordCheck::Match) {
            g_reportLog.Info(L"LoadGroup: 密码错误");
            return false;
        }
        ISceneWindow *window = SceneWindows::Current();
        if (window == nullptr)
            return false;

        // Read whole before anything changes: a damaged file adds nothing.
        ProjectHeader header;
        header.version = version;
        if (ProjectFormat::HasXmlInfo(version))
            g_reportLog.InfoA("LoadGroup: XMLInfo");
        ProjectFile::ReadHeaderRest(reader, header);
        ProjectTree tree(version, &window->GetObjectRegistry(), false);
        const bool treeRead = !reader.Failed() && tree.Read(reader);
        const std::wstring startUpId = ProjectFile::ReadStartUpObjectId(reader, version);
        if (!treeRead || reader.Failed())
            return false;

        IProjectHost *host = ProjectHosts::Get();
        if (host != nullptr && !header.xmlInfo.empty())
            host->SetXMLInfo(header.xmlInfo);
        if (header.hasTerrain && host != nullptr) {
            if (host->LoadTerrain(header.terrainPath, header.terrainPassword) < 0)
                g_reportLog.Info(L"LoadGroup: LoadTerrain出错! %s", header.terrainPath.c_str());
            host->SetShowDEM(header.showDem != 0);
            host->SetDOMLayer(header.domLayer);
        }
        std::string groupId;
        CGroup *group = nullptr;
        if (CreateGroup(hWnd, GroupNameOfFile(path), parentId, groupId) && GetGroup(groupId, group))
            tree.Commit(*group, window->GetObjectRegistry(), &m_root);
        if (ProjectFormat::HasStartUpObjectId(version)) {
            g_reportLog.InfoA("LoadGroup: StartUpObjectID");
            if (!startUpId.empty()) {
                m_startUpObjectID = startUpId;
                std::string id;
                platform::WideToMultiByte(platform::CP_OEMCP, startUpId, id);
                if (host != nullptr)
                    host->FlyToObject(id, 0);
            }
        }
        return true;
    } catch (const std::exception &e) {
        g_reportLog.ErrorA("CInformationTree::LoadGroup: %s", e.what());
        return false;
    }
}
