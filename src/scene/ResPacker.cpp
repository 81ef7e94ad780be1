#include "scene/ResPacker.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "platform/file/File.h"
#include "platform/file/FileReplacement.h"
#include "platform/sendrik/CommonFunc.h"
#include "platform/text/Utf16.h"
#include "platform/window/WindowProcedure.h"

namespace fs = std::filesystem;

namespace ResourcePath {

size_t LastSeparator(const std::wstring &path) {
    return path.find_last_of(L"\\/");
}

std::wstring FileName(const std::wstring &path) {
    const size_t sep = LastSeparator(path);
    return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

std::wstring Folder(const std::wstring &path) {
    const size_t sep = LastSeparator(path);
    return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep);
}

std::wstring StemOf(const std::wstring &fileName) {
    const size_t dot = fileName.rfind(L'.');
    return dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
}

std::wstring ToNative(const std::wstring &path) {
    std::wstring native = path;
    std::replace(native.begin(), native.end(), L'\\', L'/');
    return native;
}

bool StaysInside(const std::wstring &relative) {
    int depth = 0;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = relative.size();
        const std::wstring part = relative.substr(start, end - start);
        if (part == L"..") {
            if (--depth < 0)
                return false;
        } else if (!part.empty() && part != L".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

std::filesystem::path FsPath(const std::wstring &path) {
    return std::filesystem::path(platform::ToNativePath(path));
}

bool FileExists(const std::wstring &path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(FsPath(path), ec);
}

std::wstring Absolute(const std::wstring &path) {
    if (path.empty() || platform::GetCommonFunc()->ClassifyPath(path.c_str()) !=
                            platform::ICommonFunc::kOtherPath)
        return path;
    std::error_code ec;
    const fs::path absolute = fs::absolute(FsPath(path), ec);
    return ec ? path : platform::Utf8ToWide(absolute.lexically_normal().string());
}

} // namespace ResourcePath

namespace {

using namespace ResourcePath;

bool EndsWithNoCase(const std::wstring &text, const std::wstring &suffix) {
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

bool EqualNoCase(const std::wstring &a, const std::wstring &b) {
    return a.size() == b.size() && EndsWithNoCase(a, b);
}

std::wstring ReplaceAll(std::wstring text, const std::wstring &what, const std::wstring &with) {
    for (size_t at = text.find(what); at != std::wstring::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

void CreateFolder(const std::wstring &folder) {
    // Failures surface later as failed copies, as the package layout allows.
    std::error_code ec;
    fs::create_directories(FsPath(folder), ec);
}

} // namespace

ResPacker &ResPacker::instance() {
    static ResPacker packer;
    return packer;
}

void ResPacker::SetStatus(ResPackerStatus status) {
    m_status = status;
    m_stop = status == ResPackerIdle;
}

void ResPacker::Reset() {
    m_status = ResPackerIdle;
    m_filesToPack.clear();
    m_totalSize = 0;
    m_packageFolder.clear();
    m_stop = true;
}

std::wstring ResPacker::ResolvePlaceholder(const std::wstring &path) {
    // Packages store "_$data$_\name": the placeholder comes first, and
    // whatever follows it must stay inside the data folder. Text in front of
    // it or a stored "..\..\" must not reach files elsewhere on the machine.
    const size_t at = path.find(kPlaceholder);
    if (at != 0 || !StaysInside(path.substr(std::wcslen(kPlaceholder))))
        return {};
    platform::ICommonFunc *common = platform::GetCommonFunc();
    if (common->ClassifyPath(m_projectPath.c_str()) == platform::ICommonFunc::kServicePath) {
        const size_t slash = m_projectPath.rfind(L'/');
        const std::wstring dataFolder =
            (slash == std::wstring::npos ? std::wstring() : m_projectPath.substr(0, slash)) +
            L"/data";
        std::wstring result = ReplaceAll(path, kPlaceholder, dataFolder);
        std::replace(result.begin(), result.end(), L'\\', L'/');
        return common->RewritePath(result, 0);
    }
    if (m_status == ResPackerSaveAs)
        return ToNative(m_lastDataFolder + L"\\" + FileName(path));
    const std::wstring dataFolder = Folder(m_projectPath) + L"\\data";
    m_lastDataFolder = dataFolder;
    return ToNative(ReplaceAll(path, kPlaceholder, dataFolder));
}

std::wstring ResPacker::GetFile(const std::wstring &path, const std::wstring &subFolder) {
    // The system would read such a name only up to the NUL: what is checked
    // here would not be what is opened.
    if (path.find(L'\0') != std::wstring::npos)
        return {};
    platform::ICommonFunc *common = platform::GetCommonFunc();
    const int kind = common->ClassifyPath(path.c_str());
    std::wstring result = path;
    bool local = false;
    bool resolved = false;
    if (kind == platform::ICommonFunc::kServicePath) {
        result = common->RewritePath(path, 0);
    } else if (kind == platform::ICommonFunc::kLocalPath) {
        local = true;
        // A missing file may have travelled with the project into its data
        // folder; without a project there is nowhere else to look, and no
        // reason to ask the file system (a model's every cache hit passes
        // here).
        if (!m_configFileName.empty() && !FileExists(path))
            result = ToNative(Folder(m_configFileName) + L"\\data\\" + FileName(path));
    } else {
        if (path.find(kPlaceholder) == std::wstring::npos)
            return path;
        resolved = true;
        result = ResolvePlaceholder(path);
    }
    if (m_status == ResPackerIdle || (!local && !resolved) || result.empty())
        return result;
    if (EndsWithNoCase(path, L"tqx"))
        return result;
    if (m_status == ResPackerCollecting) {
        if (local && !m_packReceivedPaths &&
            (m_receivedPaths.count(path) != 0 || m_receivedPaths.count(result) != 0)) {
            AddErrorInfo(0, path, static_cast<int32_t>(SceneResult::kResourceNotFound));
            return result;
        }
        RegisterForPack(path, result, subFolder);
    } else if (m_status == ResPackerPacking) {
        result = std::wstring(kPlaceholder) + L"\\" + FileName(result);
    }
    return result;
}

std::wstring ResPacker::LocateInProject(const std::wstring &resolved) const {
    if (resolved.empty() || m_projectPath.empty() ||
        platform::GetCommonFunc()->ClassifyPath(resolved.c_str()) !=
            platform::ICommonFunc::kOtherPath)
        return resolved;
    // A project named without a folder lies in the working directory.
    const std::wstring folder = Folder(m_projectPath);
    return folder.empty() ? resolved : ToNative(folder + L"\\" + resolved);
}

void ResPacker::RegisterForPack(const std::wstring &passedPath, const std::wstring &result,
                                const std::wstring &subFolder) {
    if (EndsWithNoCase(passedPath, L"shp") || EndsWithNoCase(passedPath, L"img")) {
        // A shapefile or image travels with its companions of the same base
        // name (.shx, .dbf, .prj, ...). The folder is listed directly; the
        // process's working directory is never changed.
        const std::wstring folder = Folder(result);
        const std::wstring stem = StemOf(FileName(result));
        std::error_code ec;
        std::vector<std::wstring> companions;
        for (fs::directory_iterator it(FsPath(folder), ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::wstring name = platform::Utf8ToWide(it->path().filename().string());
            if (StemOf(name) == stem)
                companions.push_back(name);
        }
        std::sort(companions.begin(), companions.end());
        for (const std::wstring &name : companions) {
            const std::wstring source = folder + L"/" + name;
            if (AddResFile(source, subFolder))
                m_totalSize += GetFileSize(source);
        }
        return;
    }
    if (EndsWithNoCase(passedPath, L"dae")) {
        const std::wstring fileName = FileName(result);
        AddDirectoryToCreate(fileName.substr(0, fileName.size() >= 4 ? fileName.size() - 4 : 0));
        AddResFile(result, subFolder);
        return;
    }
    if (AddResFile(result, subFolder))
        m_totalSize += GetFileSize(result);
}

bool ResPacker::AddResFile(const std::wstring &source, const std::wstring &subFolder) {
    if (!StaysInside(subFolder)) {
        AddErrorInfo(0, source, static_cast<int32_t>(SceneResult::kResourceNotFound));
        return false;
    }
    std::wstring destination = L"\\";
    if (!subFolder.empty())
        destination += subFolder + L"\\";
    m_filesToPack[source] = destination + FileName(source);
    return true;
}

void ResPacker::AddDirectoryToCreate(const std::wstring &name) {
    if (StaysInside(name))
        m_directoriesToCreate.insert(name);
}

uint64_t ResPacker::GetFileSize(const std::wstring &path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(FsPath(path), ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

void ResPacker::SetPackPath(const std::wstring &folder) {
    std::wstring base = folder;
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/'))
        base.pop_back();
    CreateFolder(base);
    const std::wstring name = StemOf(FileName(m_configFileName));
    m_packageFolder = base + L"/Package_" + name;
    CreateFolder(m_packageFolder);
    m_dataFolder = m_packageFolder + L"/data";
    CreateFolder(m_dataFolder);
    for (const std::wstring &directory : m_directoriesToCreate)
        CreateFolder(m_dataFolder + L"/" + directory);
    m_projectPath = m_packageFolder + L"/" + name + L".tqx";
}

void ResPacker::SendProgress(long index) {
    platform::SendMessage(m_notifyWindow, kViewerNotifyMessage, kPackProgressNotify, index);
}

void ResPacker::StartPack() {
    SendProgress(kPackProgressStart);
    long index = 0;
    for (const auto &[sourcePath, destinationPath] : m_filesToPack) {
        const long current = index++;
        const std::wstring source = ToNative(sourcePath);
        const std::wstring destination = ToNative(m_dataFolder + destinationPath);
        if (EqualNoCase(source, destination) || !FileExists(source))
            continue;
        SendProgress(current);
        if (m_stop)
            break;
        // The package is written only through its own folders: a link found
        // on the way (planted or left from an earlier pack) could lead the
        // copy anywhere on the machine.
        const std::wstring outside = Folder(m_packageFolder);
        if (!platform::HasLinkBelow(outside, destination)) {
            std::error_code ec;
            fs::create_directories(FsPath(destination).parent_path(), ec);
        }
        if (platform::HasLinkBelow(outside, destination) ||
            !platform::CopyFileReplacing(source, destination))
            AddErrorInfo(0, sourcePath, static_cast<int32_t>(SceneResult::kCannotWrite));
    }
    SendProgress(kPackProgressEnd);
}

void ResPacker::NoteReceivedPath(const std::wstring &path) {
    if (!path.empty() &&
        platform::GetCommonFunc()->ClassifyPath(path.c_str()) == platform::ICommonFunc::kLocalPath)
        m_receivedPaths.insert(path);
}

void ResPacker::AddErrorInfo(uint8_t objectType, const std::wstring &name, int32_t code) {
    m_errors.push_back(LoadErrorInfo{objectType, name, code});
}

void ResPacker::ClearLoadInfo() {
    m_errors.clear();
    m_totalItems = 0;
}
