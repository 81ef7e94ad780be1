#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// New content for a file, written beside it under a temporary name and renamed
// over it only once it is whole: a reader sees the old file or the new one,
// and a failed write leaves the old file as it was. An existing file keeps its
// permission bits. The rename replaces a directory entry; it never writes
// into whatever an existing entry points at.
class FileReplacement {
public:
    enum class Links {
        Refuse,         // a symbolic link at the path fails the replacement
        FollowToTarget, // the file the link (chain) leads to is replaced
    };

    // newFileMode: permission bits of a file that does not exist yet, before
    // the process's umask.
    FileReplacement(const std::wstring &path, Links links, uint32_t newFileMode);
    FileReplacement(const std::filesystem::path &path, Links links, uint32_t newFileMode);
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // False when the temporary file could not be made (or the path is a link
    // that is refused).
    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const void *data, size_t size);
    // Flushes, closes and renames; false (the old file untouched) when any
    // step failed. Without a commit the temporary file is removed.
    bool Commit();

private:
    void Discard();

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    bool m_failed = false;
};

// Copies source to destination through a FileReplacement that refuses links.
bool CopyFileReplacing(const std::wstring &source, const std::wstring &destination);
bool CopyFileReplacing(const std::filesystem::path &source,
                       const std::filesystem::path &destination);

// True when some entry from below base down to path (path included) is a
// symbolic link. Both are native paths; path lies below base.
bool HasLinkBelow(const std::wstring &base, const std::wstring &path);
bool HasLinkBelow(const std::filesystem::path &base, const std::filesystem::path &path);

} // namespace platform
