#include "scene/ResPacker.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <filesystem>
#include <optional>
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
    return StaysInside(FsPath(relative));
}

bool StaysInside(const fs::path &relative) {
    // A leading root counts for nothing: "/.." climbs out as "..", as the
    // stored text "\\.." does.
    int depth = 0;
    for (const fs::path &part : relative) {
        if (part == "..") {
            if (--depth < 0)
                return false;
        } else if (!part.empty() && part != "." && part != "/") {
            ++depth;
        }
    }
    return true;
}

std::filesystem::path FsPath(const std::wstring &path) {
    return std::filesystem::path(platform::ToNativePath(path));
}

std::wstring Wide(const std::filesystem::path &path) {
    return platform::Utf8ToWide(path.native());
}

bool FileExists(const std::wstring &path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(FsPath(path), ec);
}

} // namespace ResourcePath

namespace {

using namespace ResourcePath;

// Case is ignored as the process's "C" locale ignores it in wide text: for
// ASCII letters only.
bool EqualNoCase(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The name without its last extension, as stored names are cut: at the last
// dot, so that "a.b.shp" has the stem "a.b" and ".shp" the stem "".
std::string StemOf(const fs::path &path) {
    const std::string name = path.filename().native();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Everything before the last separator; empty when there is none, also for
// a name right below the root. Not parent_path(), which keeps the root and
// drops doubled separators: joined below, the text stays what the package
// layout has always written.
fs::path FolderOf(const fs::path &path) {
    const std::string &text = path.native();
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? fs::path() : fs::path(text.substr(0, slash));
}

// Joined as text, not with "/": an empty folder leaves the name at the root,
// as the package layout has it.
fs::path Joined(const fs::path &folder, const std::string &tail) {
    fs::path joined = folder;
    joined += tail;
    return joined;
}

bool IsRegularFile(const fs::path &path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

uint64_t SizeOf(const fs::path &path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

void CreateFolder(const fs::path &folder) {
    // Failures surface later as failed copies, as the package layout allows.
    std::error_code ec;
    fs::create_directories(folder, ec);
}

const std::string kPlaceholderNative = platform::ToNativePath(ResPacker::kPlaceholder);

// The part of a native path after a leading placeholder; nullopt when the
// path does not start with one.
std::optional<fs::path> AfterPlaceholder(const fs::path &path) {
    const std::string &text = path.native();
    if (text.compare(0, kPlaceholderNative.size(), kPlaceholderNative) != 0)
        return std::nullopt;
    return fs::path(text.substr(kPlaceholderNative.size()));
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
    m_packageFolderPath.clear();
    m_stop = true;
}

void ResPacker::SetTQXFilePath(const std::wstring &path) {
    const StoredPath project(path);
    m_projectPath = path;
    m_projectFile = project.Native();
    m_projectIsService = project.IsService();
}

void ResPacker::SetProjectFile(const StoredPath &project) {
    m_projectPath = project.Text();
    m_projectFile = project.Native();
    m_projectIsService = project.IsService();
    if (project.Empty() || !project.IsOther())
        return;
    std::error_code ec;
    const fs::path absolute = fs::absolute(project.Native(), ec);
    if (ec)
        return;
    m_projectFile = absolute.lexically_normal();
    m_projectPath = Wide(m_projectFile);
}

void ResPacker::SetConfigFileName(const std::wstring &name) {
    m_configFileName = name;
    m_configFile = FsPath(name);
}

ResPacker::Resolution ResPacker::ResolvePlaceholder(const StoredPath &stored) {
    // Packages store "_$data$_\name": the placeholder comes first, and
    // whatever follows it must stay inside the data folder. Text in front of
    // it or a stored "..\..\" must not reach files elsewhere on the machine.
    const std::optional<fs::path> inside = AfterPlaceholder(stored.Native());
    if (!inside || !StaysInside(*inside))
        return {};
    if (m_projectIsService) {
        const fs::path dataFolder = Joined(FolderOf(m_projectFile), "/data");
        return {
            Resolution::Rewritten,
            platform::GetCommonFunc()->RewritePath(Wide(Joined(dataFolder, inside->native())), 0),
            {}};
    }
    if (m_status == ResPackerSaveAs)
        return {Resolution::File,
                {},
                Joined(m_lastDataFolder, "/" + stored.Native().filename().native())};
    const fs::path dataFolder = Joined(FolderOf(m_projectFile), "/data");
    m_lastDataFolder = dataFolder;
    return {Resolution::File, {}, Joined(dataFolder, inside->native())};
}

ResPacker::Resolution ResPacker::Resolve(const StoredPath &stored, const std::wstring &subFolder) {
    if (stored.HasNul())
        return {};
    if (stored.IsService())
        return {
            Resolution::Rewritten, platform::GetCommonFunc()->RewritePath(stored.Text(), 0), {}};
    Resolution result{Resolution::AsStored, {}, stored.Native()};
    if (stored.IsLocal()) {
        // A missing file may have travelled with the project into its data
        // folder; without a project there is nowhere else to look, and no
        // reason to ask the file system (a model's every cache hit passes
        // here).
        if (!m_configFileName.empty() && !IsRegularFile(stored.Native()))
            result = {
                Resolution::File,
                {},
                Joined(FolderOf(m_configFile), "/data/" + stored.Native().filename().native())};
    } else {
        if (stored.Text().find(kPlaceholder) == std::wstring::npos)
            return result;
        result = ResolvePlaceholder(stored);
    }
    if (m_status == ResPackerIdle || result.kind == Resolution::Refused)
        return result;
    if (stored.EndsWithNoCase(L"tqx"))
        return result;
    if (m_status == ResPackerCollecting) {
        const fs::path file =
            result.kind == Resolution::Rewritten ? FsPath(result.rewritten) : result.file;
        if (stored.IsLocal() && !m_packReceivedPaths &&
            (m_receivedPaths.count(stored.Native()) != 0 || m_receivedPaths.count(file) != 0)) {
            AddErrorInfo(0, stored.Text(), static_cast<int32_t>(SceneResult::kResourceNotFound));
            return result;
        }
        RegisterForPack(stored, file, subFolder);
    }
    return result;
}

std::wstring ResPacker::TextOf(const StoredPath &stored, const Resolution &result) const {
    std::wstring text;
    switch (result.kind) {
    case Resolution::Refused:
        return {};
    case Resolution::AsStored:
        text = stored.Text();
        break;
    case Resolution::Rewritten:
        text = result.rewritten;
        break;
    case Resolution::File:
        text = Wide(result.file);
        break;
    }
    // A package stores its resources by name below the placeholder; the
    // project file itself and paths used as they are keep their form.
    if (m_status == ResPackerPacking && !stored.IsService() &&
        (stored.IsLocal() || result.kind != Resolution::AsStored) && !stored.EndsWithNoCase(L"tqx"))
        text = std::wstring(kPlaceholder) + L"\\" + FileName(text);
    return text;
}

std::wstring ResPacker::GetFile(const std::wstring &path, const std::wstring &subFolder) {
    const StoredPath stored(path);
    return TextOf(stored, Resolve(stored, subFolder));
}

std::filesystem::path ResPacker::FileToOpen(const StoredPath &stored) {
    const Resolution result = Resolve(stored, L"");
    return result.kind == Resolution::Rewritten ? FsPath(result.rewritten) : result.file;
}

std::wstring ResPacker::LocatedText(const StoredPath &resolved) const {
    if (resolved.Empty() || m_projectPath.empty() || !resolved.IsOther())
        return resolved.Text();
    // A project named without a folder lies in the working directory.
    const fs::path folder = FolderOf(m_projectFile);
    return folder.empty() ? resolved.Text()
                          : Wide(Joined(folder, "/" + resolved.Native().native()));
}

ResPacker::Location ResPacker::Locate(const std::wstring &path) {
    const StoredPath stored(path);
    const Resolution result = Resolve(stored, L"");
    Location where;
    where.resolved = TextOf(stored, result);
    if (where.resolved.empty())
        return where;
    // A path used as it was stored is classified already; any other text
    // is a new path.
    where.located = where.resolved == stored.Text() ? LocatedText(stored)
                                                    : LocatedText(StoredPath(where.resolved));
    return where;
}

void ResPacker::RegisterForPack(const StoredPath &stored, const fs::path &result,
                                const std::wstring &subFolder) {
    if (stored.EndsWithNoCase(L"shp") || stored.EndsWithNoCase(L"img")) {
        // A shapefile or image travels with its companions of the same base
        // name (.shx, .dbf, .prj, ...). The folder is listed directly; the
        // process's working directory is never changed.
        const fs::path folder = FolderOf(result);
        const std::string stem = StemOf(result);
        std::error_code ec;
        std::vector<std::string> companions;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (StemOf(it->path()) == stem)
                companions.push_back(it->path().filename().native());
        }
        std::sort(companions.begin(), companions.end());
        for (const std::string &name : companions) {
            const fs::path source = Joined(folder, "/" + name);
            if (AddSource(source, subFolder))
                m_totalSize += SizeOf(source);
        }
        return;
    }
    if (stored.EndsWithNoCase(L"dae")) {
        const std::string fileName = result.filename().native();
        const fs::path directory =
            fileName.substr(0, fileName.size() >= 4 ? fileName.size() - 4 : 0);
        if (StaysInside(directory))
            m_directoriesToCreate.insert(directory);
        AddSource(result, subFolder);
        return;
    }
    if (AddSource(result, subFolder))
        m_totalSize += SizeOf(result);
}

bool ResPacker::AddResFile(const std::wstring &source, const std::wstring &subFolder) {
    return AddSource(FsPath(source), subFolder);
}

bool ResPacker::AddSource(const fs::path &source, const std::wstring &subFolder) {
    const std::wstring sourceText = Wide(source);
    if (!StaysInside(subFolder)) {
        AddErrorInfo(0, sourceText, static_cast<int32_t>(SceneResult::kResourceNotFound));
        return false;
    }
    // Stored in the package's own form: backslashes, below the data folder.
    std::wstring destination = L"\\";
    if (!subFolder.empty())
        destination += subFolder + L"\\";
    m_filesToPack[sourceText] = destination + Wide(source.filename());
    return true;
}

void ResPacker::AddDirectoryToCreate(const std::wstring &name) {
    const fs::path directory = FsPath(name);
    if (StaysInside(directory))
        m_directoriesToCreate.insert(directory);
}

uint64_t ResPacker::GetFileSize(const std::wstring &path) {
    return SizeOf(FsPath(path));
}

void ResPacker::SetPackPath(const std::wstring &folder) {
    std::string base = FsPath(folder).native();
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    CreateFolder(base);
    const std::string name = StemOf(m_configFile);
    m_packageFolderPath = Joined(base, "/Package_" + name);
    CreateFolder(m_packageFolderPath);
    m_dataFolderPath = Joined(m_packageFolderPath, "/data");
    CreateFolder(m_dataFolderPath);
    for (const fs::path &directory : m_directoriesToCreate)
        CreateFolder(Joined(m_dataFolderPath, "/" + directory.native()));
    m_packageFolder = Wide(m_packageFolderPath);
    m_dataFolder = Wide(m_dataFolderPath);
    SetTQXFilePath(Wide(Joined(m_packageFolderPath, "/" + name + ".tqx")));
}

void ResPacker::SendProgress(long index) {
    platform::SendMessage(m_notifyWindow, kViewerNotifyMessage, kPackProgressNotify, index);
}

void ResPacker::StartPack() {
    SendProgress(kPackProgressStart);
    long index = 0;
    // The package is written only through its own folders: a link found on
    // the way (planted or left from an earlier pack) could lead the copy
    // anywhere on the machine.
    const fs::path outside = FolderOf(m_packageFolderPath);
    for (const auto &[sourcePath, destinationPath] : m_filesToPack) {
        const long current = index++;
        const fs::path source = FsPath(sourcePath);
        const fs::path destination = Joined(m_dataFolderPath, FsPath(destinationPath).native());
        if (EqualNoCase(source.native(), destination.native()) || !IsRegularFile(source))
            continue;
        SendProgress(current);
        if (m_stop)
            break;
        if (!platform::HasLinkBelow(outside, destination)) {
            std::error_code ec;
            fs::create_directories(destination.parent_path(), ec);
        }
        if (platform::HasLinkBelow(outside, destination) ||
            !platform::CopyFileReplacing(source, destination))
            AddErrorInfo(0, sourcePath, static_cast<int32_t>(SceneResult::kCannotWrite));
    }
    SendProgress(kPackProgressEnd);
}

void ResPacker::NoteReceivedPath(const std::wstring &path) {
    const StoredPath received(path);
    if (!received.Empty() && received.IsLocal())
        m_receivedPaths.insert(received.Native());
}

void ResPacker::AddErrorInfo(uint8_t objectType, const std::wstring &name, int32_t code) {
    m_errors.push_back(LoadErrorInfo{objectType, name, code});
}

void ResPacker::ClearLoadInfo() {
    m_errors.clear();
    m_totalItems = 0;
}
