#pragma once

#include "core/Export.h"
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scene/SceneTypes.h"
#include "scene/StoredPath.h"

struct HWND__;
using HWND = HWND__ *;

// What the packer is doing; the project operations set it around each save
// or load and return it to Idle afterwards.
enum ResPackerStatus : int32_t {
    ResPackerIdle = 0,
    ResPackerCollecting = 1, // every resolved resource is registered; no file is written
    ResPackerProbe = 2,      // a load only reports the password state
    ResPackerPacking = 3,    // resources are written in placeholder form
    ResPackerSaveAs = 4,     // placeholders resolve against the last data folder
};

// A resource that could not be loaded while a project was read.
struct LoadErrorInfo {
    uint8_t objectType = 0; // type code of the object whose resource failed; 0 the terrain
    std::wstring name;      // the resource path as stored
    int32_t errorCode = 0;
};

// Message the packer sends to the host window: wParam 3 with the index of the
// file about to be copied, -1 when packing starts and 9999 when it ends.
inline constexpr uint32_t kViewerNotifyMessage = 1025;
inline constexpr uint32_t kPackProgressNotify = 3;
inline constexpr long kPackProgressStart = -1;
inline constexpr long kPackProgressEnd = 9999;

// Every resource path stored in or read from a project passes through here:
// it resolves the "_$data$_" placeholder of packages, registers files while a
// pack is prepared, copies them into the package, and keeps the list of
// resources that failed while a project was read.
class ORBELUNE_API ResPacker {
public:
    static constexpr const wchar_t *kPlaceholder = L"_$data$_";

    static ResPacker &instance();

    void SetStatus(ResPackerStatus status);
    ResPackerStatus GetStatus() const { return m_status; }
    // Status idle, nothing registered; errors, counter and project path stay.
    void Reset();

    // The path to open (or, while packing, to store) for a stored path.
    // Empty when a placeholder path would leave the package's data folder.
    std::wstring GetFile(const std::wstring &path, const std::wstring &subFolder);
    // The file to open for a stored path, outside packing (a service path
    // has none: empty, as for a refused one).
    std::filesystem::path FileToOpen(const StoredPath &stored);
    const std::wstring &GetTQXFilePath() const { return m_projectPath; }
    // A stored path resolved once for a caller that opens it: `resolved` is
    // what GetFile gives (the name the caller keeps and writes back),
    // `located` where it is opened: a relative path lies in the project's
    // folder, whatever the process's working directory is. Both empty when
    // the path is refused.
    struct Location {
        std::wstring resolved;
        std::wstring located;
    };
    Location Locate(const std::wstring &path);
    void SetTQXFilePath(const std::wstring &path);
    // The project being loaded: a relative name is made absolute against the
    // working directory once, here, so that everything found beside it is
    // found whatever the working directory is later.
    void SetProjectFile(const StoredPath &project);

    // The configuration's project file name: missing local resources are
    // looked for in its "data" folder, and packages are named after it.
    void SetConfigFileName(const std::wstring &name);
    const std::wstring &GetConfigFileName() const { return m_configFileName; }

    // Registers source for packing into the data folder, below subFolder
    // when given. A sub-folder that would leave the data folder is refused
    // (false) and listed as a failed resource.
    bool AddResFile(const std::wstring &source, const std::wstring &subFolder);
    void AddDirectoryToCreate(const std::wstring &name);
    static uint64_t GetFileSize(const std::wstring &path);
    int32_t GetFileNumber() const { return static_cast<int32_t>(m_filesToPack.size()); }
    uint64_t GetFileTotalSize() const { return m_totalSize; }
    const std::map<std::wstring, std::wstring> &GetFilesToPack() const { return m_filesToPack; }

    // Creates "<folder>/Package_<name>/data" and points the project path at
    // "<folder>/Package_<name>/<name>.tqx".
    void SetPackPath(const std::wstring &folder);
    // Copies every registered file into the data folder, telling the notify
    // window about each one; a stop requested from its handler is honoured
    // before the next copy.
    void StartPack();
    void StopPack() { m_stop = true; }
    const std::wstring &GetPackageFolder() const { return m_packageFolder; }
    const std::wstring &GetDataFolder() const { return m_dataFolder; }

    // Window that receives the progress messages: the current viewer window.
    void SetNotifyWindow(HWND hWnd) { m_notifyWindow = hWnd; }
    HWND GetNotifyWindow() const { return m_notifyWindow; }

    void IncrementTotalItem() { ++m_totalItems; }
    int32_t GetTotalItem() const { return m_totalItems; }
    void AddErrorInfo(uint8_t objectType, const std::wstring &name, int32_t code);
    std::vector<LoadErrorInfo> &GetErrorInfo() { return m_errors; }
    void ClearLoadInfo();

    // Absolute paths read from project and group files. A project from
    // elsewhere may name any file of this machine (/etc/passwd, a key): such
    // paths go into a package only when the host allows it (off by default);
    // otherwise they are listed as failed resources and left out.
    void NoteReceivedPath(const std::wstring &path);
    void SetPackReceivedPathsAllowed(bool allowed) { m_packReceivedPaths = allowed; }
    bool GetPackReceivedPathsAllowed() const { return m_packReceivedPaths; }

    void SetPasswordProbe(bool hasPassword, bool matches) {
        m_hasPassword = hasPassword;
        m_passwordMatches = matches;
    }
    bool GetHasPassword() const { return m_hasPassword; }
    bool GetPasswordMatches() const { return m_passwordMatches; }

private:
    ResPacker() = default;

    // Where a stored path leads: nowhere, to the stored text itself, to a
    // service path rewritten by the sibling library, or to a file.
    struct Resolution {
        enum Kind { Refused, AsStored, Rewritten, File } kind = Refused;
        std::wstring rewritten;
        std::filesystem::path file;
    };
    Resolution Resolve(const StoredPath &stored, const std::wstring &subFolder);
    // The text GetFile gives for a resolution of `stored`.
    std::wstring TextOf(const StoredPath &stored, const Resolution &result) const;
    // Where a resolved path is opened (Location::located).
    std::wstring LocatedText(const StoredPath &resolved) const;
    Resolution ResolvePlaceholder(const StoredPath &stored);
    void RegisterForPack(const StoredPath &stored, const std::filesystem::path &result,
                         const std::wstring &subFolder);
    bool AddSource(const std::filesystem::path &source, const std::wstring &subFolder);
    void SendProgress(long index);

    std::vector<LoadErrorInfo> m_errors;
    int32_t m_totalItems = 0;
    std::set<std::filesystem::path> m_directoriesToCreate;
    ResPackerStatus m_status = ResPackerIdle;
    std::map<std::wstring, std::wstring> m_filesToPack;
    uint64_t m_totalSize = 0;
    // The wide names are kept as the host gave or reads them; the packer
    // works on the file-system forms beside them.
    std::wstring m_packageFolder;
    std::filesystem::path m_packageFolderPath;
    std::wstring m_projectPath;
    std::filesystem::path m_projectFile;
    bool m_projectIsService = false;
    std::wstring m_dataFolder;
    std::filesystem::path m_dataFolderPath;
    bool m_stop = true;
    bool m_hasPassword = false;
    bool m_passwordMatches = false;

    std::wstring m_configFileName;
    std::filesystem::path m_configFile;
    // Data folder of the last placeholder resolved outside save-as; save-as
    // resolves against it.
    std::filesystem::path m_lastDataFolder;
    HWND m_notifyWindow = nullptr;
    // Kept for the process's life: a path once read from a file stays
    // received, whatever is loaded later.
    std::set<std::filesystem::path> m_receivedPaths;
    bool m_packReceivedPaths = false;
};

// Path helpers shared by the packer and the project files. Stored paths keep
// their backslashes; both separators are understood.
namespace ResourcePath {
// Index of the last "\" or "/", npos when there is none.
size_t LastSeparator(const std::wstring &path);
std::wstring FileName(const std::wstring &path);
std::wstring Folder(const std::wstring &path);
std::wstring StemOf(const std::wstring &fileName);
// Backslashes turned into the separator of this system, for opening.
std::wstring ToNative(const std::wstring &path);
// True when relative, once "." and ".." are applied, stays below its base.
bool StaysInside(const std::wstring &relative);
bool StaysInside(const std::filesystem::path &relative);
bool FileExists(const std::wstring &path);
// A file-system path for a wide path, through UTF-8: wide text that the
// process's locale cannot convert never throws.
std::filesystem::path FsPath(const std::wstring &path);
// The wide form of a file-system path, where one leaves for the host.
std::wstring Wide(const std::filesystem::path &path);
} // namespace ResourcePath
