#include "platform/file/FileReplacement.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/file/File.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The file a link chain ends at, resolved link by link: a link whose target
// folder does not exist yet must lead there (and fail there), never be taken
// for the file itself and replaced. Empty for a loop or an unreadable link.
std::string FollowLinks(const std::string &path) {
    constexpr int kMaxLinks = 40; // as the system's own resolution
    fs::path current(path);
    for (int i = 0; i < kMaxLinks; ++i) {
        std::error_code ec;
        if (!fs::is_symlink(current, ec))
            return current.string();
        const fs::path target = fs::read_symlink(current, ec);
        if (ec)
            return {};
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return {};
}

// "<name>.tmp<digits>": the temporaries this class makes beside a file.
bool IsTemporaryOf(const std::string &entry, const std::string &fileName) {
    const std::string prefix = fileName + ".tmp";
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i)
        if (entry[i] < '0' || entry[i] > '9')
            return false;
    return true;
}

// A save killed before its rename leaves its temporary behind. A save in
// progress holds a lock on its own, so only the abandoned ones are removed.
void RemoveAbandonedTemporaries(const std::string &target) {
    const fs::path targetPath(target);
    const std::string fileName = targetPath.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(targetPath.parent_path().empty() ? fs::path(".")
                                                                     : targetPath.parent_path(),
                                   ec),
         end;
         !ec && it != end; it.increment(ec)) {
        if (!IsTemporaryOf(it->path().filename().string(), fileName))
            continue;
        const int fd = open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat entry {};
        if (fstat(fd, &entry) == 0 && S_ISREG(entry.st_mode) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(it->path().c_str());
        close(fd);
    }
}

std::string TemporaryBeside(const std::string &target) {
    std::random_device device;
    return target + ".tmp" + std::to_string(device());
}

} // namespace

FileReplacement::FileReplacement(const std::wstring &path, Links links, uint32_t newFileMode)
    : FileReplacement(fs::path(ToNativePath(path)), links, newFileMode) {}

FileReplacement::FileReplacement(const fs::path &path, Links links, uint32_t newFileMode) {
    const std::string &native = path.native();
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
    RemoveAbandonedTemporaries(m_target);
    m_temporary = TemporaryBeside(m_target);
    // The temporary name is new (O_EXCL) and never a link that was planted.
    m_fd = open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                exists ? 0600 : static_cast<mode_t>(newFileMode));
    // Held until the descriptor closes, also when the process is killed: it
    // tells a live save's temporary from an abandoned one.
    if (m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        Discard();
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
    return CopyFileReplacing(fs::path(ToNativePath(source)), fs::path(ToNativePath(destination)));
}

bool CopyFileReplacing(const fs::path &source, const fs::path &destination) {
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
    return HasLinkBelow(fs::path(ToNativePath(base)), fs::path(ToNativePath(path)));
}

bool HasLinkBelow(const fs::path &root, const fs::path &path) {
    const fs::path relative = path.lexically_relative(root);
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
