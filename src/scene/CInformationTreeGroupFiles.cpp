// The group-file members of CInformationTree: one group of the tree saved to
// and loaded from a file laid out like a project.
#include "scene/CInformationTree.h"

#include <vector>

#include "core/ConnectionStringMask.h"
#include "core/LogFile.h"
#include "platform/text/CodePage.h"
#include "scene/EntryGuard.h"
#include "scene/GroupNesting.h"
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
    return GuardedWindowCall(
        hWnd, false, [&](ISceneWindow &) { return SaveGroupFile(hWnd, path, password, groupId); });
}

bool CInformationTree::LoadGroup(const HWND &hWnd, std::wstring path, const std::wstring &password,
                                 const std::string &parentId) {
    return GuardedWindowCall(
        hWnd, false, [&](ISceneWindow &) { return LoadGroupFile(hWnd, path, password, parentId); });
}

bool CInformationTree::SaveGroupFile(const HWND &hWnd, std::wstring path,
                                     const std::wstring &password, const std::string &groupId) {
    try {
        if (!SceneWindows::IsCurrent(hWnd))
            return false;
        CMemoryStream stream;
        ProjectHeader header;
        header.password = password;
        // The host is asked before the scene lock is taken: it may need its
        // own locks, which come first in the lock order.
        if (IProjectHost *host = ProjectHosts::Get())
            header.xmlInfo = host->GetXMLInfo();
        {
            ScopedLock lock(&SceneLock());
            if (!IsGroup(hWnd, groupId))
                return false;
            ProjectFile::WriteHeader(stream, header);
            if (ProjectTree::Write(stream, groupId) != SceneResult::kOk) {
                g_reportLog.ErrorA("CInformationTree::SaveGroup: groups nest too deep");
                return false;
            }
            ProjectFile::WriteStartUpObjectId(stream, m_startUpObjectID);
        }
        return ProjectFile::WriteToFile(path, stream, !password.empty()) == SceneResult::kOk;
    } catch (const std::exception &e) {
        g_reportLog.ErrorA("CInformationTree::SaveGroup: %s", e.what());
        return false;
    }
}

bool CInformationTree::LoadGroupFile(const HWND &hWnd, std::wstring path,
                                     const std::wstring &password, const std::string &parentId) {
    try {
        if (!SceneWindows::IsCurrent(hWnd))
            return false;
        if (!ProjectFormat::HasProjectExtension(path) || !IsGroup(hWnd, parentId))
            return false;
        // The file is read and parsed into private staging without the scene
        // lock, so viewers keep drawing however large it is; the lock is taken
        // only to attach the result.
        const std::wstring resolved = ResPacker::instance().GetFile(path, L"");
        FileBytes bytes;
        if (resolved.empty() || ProjectFile::ReadWholeFile(resolved, bytes) != SceneResult::kOk)
            return false;
        g_reportLog.Info(L"CInformationTree::LoadGroup: %s", MaskConnectionPassword(path).c_str());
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
                g_reportLog.Info(L"LoadGroup: LoadTerrain出错! %s",
                                 MaskConnectionPassword(header.terrainPath).c_str());
            host->SetShowDEM(header.showDem != 0);
            host->SetDOMLayer(header.domLayer);
        }
        if (!AttachLoadedGroup(hWnd, GroupNameOfFile(path), parentId, tree))
            return false;
        if (ProjectFormat::HasStartUpObjectId(version)) {
            g_reportLog.InfoA("LoadGroup: StartUpObjectID");
            if (!startUpId.empty()) {
                SetStartUpObjectID(startUpId);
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

bool CInformationTree::AttachLoadedGroup(const HWND &hWnd, const std::wstring &name,
                                         const std::string &parentId, ProjectTree &tree) {
    ScopedLock lock(&SceneLock());
    ISceneWindow *window = SceneWindows::Current();
    CGroup *parent = nullptr;
    // The parent may have gone while the file was read.
    if (window == nullptr || !GetGroup(parentId, parent))
        return false;
    // The new group adds one level above what the file holds.
    if (GroupNesting::DepthOf(*parent) + 1 + tree.GetGroupLevels() > GroupNesting::kMaxDepth) {
        g_reportLog.ErrorA("LoadGroup: groups nest too deep");
        return false;
    }
    std::string groupId;
    CGroup *group = nullptr;
    if (!CreateGroup(hWnd, name, parentId, groupId) || !GetGroup(groupId, group))
        return false;
    tree.Commit(*group, window->GetObjectRegistry(), &m_root);
    return true;
}
