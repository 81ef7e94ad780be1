#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// Native path of a wide path: UTF-8 bytes, with Windows backslashes turned
// into slashes (stored paths keep their backslashes; they change only here).
std::string ToNativePath(const std::wstring &path);

bool FileExists(const std::wstring &path);
bool DirectoryExists(const std::wstring &path);
// Creates one directory level; true when it exists afterwards.
bool CreateDirectoryOneLevel(const std::wstring &path);
// True when the file is gone afterwards (also when it never existed).
bool DeleteFileW(const std::wstring &path);
// Renames a file, replacing what the new name held; false when it failed.
bool MoveFileReplacing(const std::wstring &from, const std::wstring &to);
// Folder part of a path (without the trailing separator).
std::wstring ParentDirectory(const std::wstring &path);

// Writes all bytes to a descriptor, retrying short and interrupted writes.
// Uses only write() and errno, so it is safe inside a signal handler.
bool WriteAllToDescriptor(int fd, const void *data, size_t size);

// A file handle with the few operations the engine's writers need. Every
// write is one system call, so records appended by different handles to the
// same file never overwrite one another.
class File {
public:
    enum class Mode {
        OpenExisting, // fail when missing
        OpenOrCreate, // keep content, create when missing
        CreateAlways, // truncate or create
    };

    File() = default;
    ~File() { Close(); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    File(File &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    File &operator=(File &&other) noexcept;

    // `append` makes every write go to the current end of the file.
    // `created` (optional) tells whether this call created the file.
    // `permissions` apply to a created file (before the umask).
    bool Open(const std::wstring &path, Mode mode, bool writable, bool append = false,
              bool *created = nullptr, uint32_t permissions = 0644);
    // The same for a path already in native form.
    bool Open(const std::filesystem::path &path, Mode mode, bool writable, bool append = false,
              bool *created = nullptr, uint32_t permissions = 0644);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Takes over an open descriptor (closed with the handle).
    static File Adopt(int fd) {
        File file;
        file.m_fd = fd;
        return file;
    }

    bool Write(const void *data, size_t size);
    // Bytes read, 0 at the end, -1 on error.
    int64_t Read(void *data, size_t size);
    bool SeekToEnd();
    bool Seek(int64_t offset);
    int64_t Size() const;
    // True when path names the very file this handle has open.
    bool IsSameFileAs(const std::wstring &path) const;

private:
    int m_fd = -1;
};

// Whole-file helpers for small files (configuration, fixtures).
bool ReadWholeFile(const std::wstring &path, std::string &bytes);
bool WriteWholeFile(const std::wstring &path, const std::string &bytes);

// Why ReadRegularFile refused a path.
enum class ReadRefusal { None, Missing, NotRegular, TooLarge, ReadFailed };
// The bytes of a named input a user gave: a regular file of at most
// `maxBytes` only. Devices, pipes and folders are refused before a byte is
// read (a FIFO would block, /dev/zero would never end).
ReadRefusal ReadRegularFile(const std::wstring &path, size_t maxBytes, std::string &bytes);

} // namespace platform
