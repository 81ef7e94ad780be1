/*
 * Wraps POSIX file calls for callers that hold wide paths with Windows separators, converting each
 * path just before the system call. File owns one descriptor, with -1 for closed, and its
 * operations on a closed handle fail without reaching the system. ReadWholeFile, WriteWholeFile
 * and ReadRegularFile build on it, the last by adopting a descriptor opened with flags of its own.
 * Interrupted reads and writes are retried; other failures are reported through return values, not
 * exceptions.
 */
#include "platform/file/File.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/Utf16.h"

namespace platform {

std::string ToNativePath(const std::wstring &path) {
    std::string native = WideToUtf8(path);
    // Working on bytes after the conversion is sound because UTF-8 uses only values from 0x80 up
    // for non-ASCII characters, so no part of one can look like a backslash.
    for (char &c : native)
        if (c == '\\')
            c = '/';
    return native;
}

bool FileExists(const std::wstring &path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as one.
    return stat(ToNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::wstring &path) {
    struct stat st {};
    return stat(ToNativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryOneLevel(const std::wstring &path) {
    if (mkdir(ToNativePath(path).c_str(), 0755) == 0)
        return true;
    // EEXIST is also reported when a plain file has the name, so the kind is checked. A missing
    // parent folder is a failure.
    return errno == EEXIST && DirectoryExists(path);
}

bool DeleteFileW(const std::wstring &path) {
    return unlink(ToNativePath(path).c_str()) == 0 || errno == ENOENT;
}

std::wstring ParentDirectory(const std::wstring &path) {
    // Either separator counts: C:\data\a.txt gives C:\data, /a gives the root /, and a bare name
    // gives an empty string.
    const size_t slash = path.find_last_of(L"/\\");
    if (slash == std::wstring::npos)
        return std::wstring();
    if (slash == 0)
        return path.substr(0, 1);
    return path.substr(0, slash);
}

File &File::operator=(File &&other) noexcept {
    // Without this test, assigning a handle to itself would close its own file.
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        // The source gives up the descriptor, so it is closed once.
        other.m_fd = -1;
    }
    return *this;
}

bool File::Open(const std::wstring &path, Mode mode, bool writable, bool append, bool *created,
                uint32_t permissions) {
    return Open(std::filesystem::path(ToNativePath(path)), mode, writable, append, created,
                permissions);
}

bool File::Open(const std::filesystem::path &path, Mode mode, bool writable, bool append,
                bool *created, uint32_t permissions) {
    // A handle can be reused; if the new open fails, it stays closed rather than keeping the old
    // file.
    Close();
    if (created)
        *created = false;
    const std::string &native = path.native();
    // Close-on-exec keeps the descriptor out of programs this process starts.
    int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (append)
        flags |= O_APPEND;
    switch (mode) {
    case Mode::OpenExisting:
        m_fd = open(native.c_str(), flags);
        break;
    case Mode::CreateAlways:
        m_fd = open(native.c_str(), flags | O_CREAT | O_TRUNC, permissions);
        // Set for an existing file that was truncated as well: in this mode it means the file
        // starts empty.
        if (m_fd >= 0 && created)
            *created = true;
        break;
    case Mode::OpenOrCreate:
        // Create exclusively first so that exactly one opener learns it made the file.
        m_fd = open(native.c_str(), flags | O_CREAT | O_EXCL, permissions);
        if (m_fd >= 0) {
            if (created)
                *created = true;
        } else if (errno == EEXIST) {
            // Another opener made the file first, so created stays false. Without O_CREAT this
            // fails if the file has vanished in between.
            m_fd = open(native.c_str(), flags);
        }
        break;
    }
    return m_fd >= 0;
}

void File::Close() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool WriteAllToDescriptor(int fd, const void *data, size_t size) {
    if (fd < 0)
        return false;
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part: if 4096 of 10000 bytes go out, the next round starts at byte
        // 4096 with 5904 left.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool File::Write(const void *data, size_t size) {
    return WriteAllToDescriptor(m_fd, data, size);
}

// One call may return fewer bytes than asked before the end is reached, so callers that want the
// whole file loop until 0.
int64_t File::Read(void *data, size_t size) {
    if (m_fd < 0)
        return -1;
    ssize_t n;
    do {
        n = read(m_fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool File::SeekToEnd() {
    return m_fd >= 0 && lseek(m_fd, 0, SEEK_END) >= 0;
}

bool File::Seek(int64_t offset) {
    return m_fd >= 0 && lseek(m_fd, offset, SEEK_SET) >= 0;
}

int64_t File::Size() const {
    struct stat st {};
    // Asks the descriptor, not a path, so the answer holds after the file is renamed.
    if (m_fd < 0 || fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}

bool File::IsSameFileAs(const std::wstring &path) const {
    struct stat own {};
    struct stat named {};
    // Device and inode together identify a file. The path is looked up anew on each call, so the
    // result turns false once another file has taken the name.
    return m_fd >= 0 && fstat(m_fd, &own) == 0 && stat(ToNativePath(path).c_str(), &named) == 0 &&
           own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

bool MoveFileReplacing(const std::wstring &from, const std::wstring &to) {
    // The replacement is atomic, but rename fails when the two paths lie on different file
    // systems.
    return rename(ToNativePath(from).c_str(), ToNativePath(to).c_str()) == 0;
}

bool ReadWholeFile(const std::wstring &path, std::string &bytes) {
    bytes.clear();
    File file;
    if (!file.Open(path, File::Mode::OpenExisting, false))
        return false;
    char buffer[65536];
    for (;;) {
        const int64_t n = file.Read(buffer, sizeof buffer);
        // What was read before the error stays in bytes, so its content counts only when true is
        // returned.
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

ReadRefusal ReadRegularFile(const std::wstring &path, size_t maxBytes, std::string &bytes) {
    bytes.clear();
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int fd = open(ToNativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ReadRefusal::Missing;
    // From here on the handle closes the descriptor on every return path.
    File adopted = File::Adopt(fd);
    struct stat st {};
    // The check is made on the opened descriptor, so the file examined is the one read even if the
    // path is changed meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return ReadRefusal::NotRegular;
    if (uint64_t(st.st_size) > maxBytes)
        return ReadRefusal::TooLarge;
    // Reserved only after the size passed the limit, so a huge file cannot cause a huge
    // allocation.
    bytes.reserve(size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        const int64_t n = adopted.Read(buffer, sizeof buffer);
        if (n < 0)
            return ReadRefusal::ReadFailed;
        if (n == 0)
            return ReadRefusal::None;
        // The file may grow while it is read.
        if (bytes.size() + size_t(n) > maxBytes)
            return ReadRefusal::TooLarge;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

bool WriteWholeFile(const std::wstring &path, const std::string &bytes) {
    File file;
    // Opening truncates at once, so the old content is gone even when the write then fails.
    return file.Open(path, File::Mode::CreateAlways, true) &&
           file.Write(bytes.data(), bytes.size());
}

} // namespace platform
