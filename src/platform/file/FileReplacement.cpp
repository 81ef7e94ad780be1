#include "platform/file/FileReplacement.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/file/File.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The file a link chain ends at; the path itself when it is no link.
std::string FollowLinks(const std::string &path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::path(path), ec))
        return path;
    // Resolves every link on the way, also one whose target does not exist yet.
    const fs::path target = fs::weakly_canonical(fs::path(path), ec);
    return ec ? std::string() : target.string();
}

std::string TemporaryBeside(const std::string &target) {
    std::random_device device;
    return target + ".tmp" + std::to_string(device());
}

} // namespace

FileReplacement::FileReplacement(const std::wstring &path, Links links, uint32_t newFileMode) {
    const std::string native = ToNativePath(path);
    // A NUL would cut the name short where the system reads it.
    if (native.empty() || native.find('\0') != std::string::npos)
        return;
    struct stat existing {};
    if (lstat(native.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
        if (links == Links::Refuse)
            return;
        m_target = FollowLinks(native);
        if (m_target.empty())
            return;
    } else {
        m_target = native;
    }
    const bool exists = stat(m_target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
        return;
    m_temporary = TemporaryBeside(m_target);
    // The temporary name is new (O_EXCL) and never a link that was planted.
    m_fd = open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                exists ? 0600 : static_cast<mode_t>(newFileMode));
    if (m_fd >= 0 && exists && fchmod(m_fd, existing.st_mode & 07777) != 0)
        Discard();
}

FileReplacement::~FileReplacement() {
    Discard();
}

bool FileReplacement::Write(const void *data, size_t size) {
    if (m_fd < 0 || !WriteAllToDescriptor(m_fd, data, size))
        m_failed = true;
    return !m_failed;
}

bool FileReplacement::Commit() {
    if (m_fd < 0 || m_failed || fsync(m_fd) != 0) {
        Discard();
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0 || rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        unlink(m_temporary.c_str());
        return false;
    }
    m_temporary.clear();
    return true;
}

void FileReplacement::Discard() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

bool CopyFileReplacing(const std::wstring &source, const std::wstring &destination) {
    File input;
    if (!input.Open(source, File::Mode::OpenExisting, false))
        return false;
    FileReplacement output(destination, FileReplacement::Links::Refuse, 0666);
    if (!output.IsOpen())
        return false;
    char buffer[65536];
    for (;;) {
        const int64_t n = input.Read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return output.Commit();
        if (!output.Write(buffer, static_cast<size_t>(n)))
            return false;
    }
}

bool HasLinkBelow(const std::wstring &base, const std::wstring &path) {
    const fs::path root(ToNativePath(base));
    const fs::path relative = fs::path(ToNativePath(path)).lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        return true;
    fs::path current = root;
    for (const fs::path &part : relative) {
        current /= part;
        struct stat entry {};
        if (lstat(current.c_str(), &entry) != 0)
            return false; // nothing further exists yet
        if (S_ISLNK(entry.st_mode))
            return true;
    }
    return false;
}

} // namespace platform
