/*
 * Feeds small kernel text files to callers line by line and picks numbers out of the lines.
 * NextLine takes bytes from a block buffer that Fill reloads when it runs dry, and hands out a
 * second buffer that the next call overwrites. The parsers return the position where they stopped,
 * so calls can be chained along a line.
 */
#include "platform/system/ProcFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

ProcLineReader::ProcLineReader(const char *path) {
    m_fd = open(path, O_RDONLY | O_CLOEXEC);
}

ProcLineReader::~ProcLineReader() {
    if (m_fd >= 0)
        close(m_fd);
}

bool ProcLineReader::Fill() {
    if (m_fd < 0)
        return false;
    ssize_t n;
    do {
        // A signal can interrupt the read before data arrives, which is retried; a real error ends
        // the lines just as the end of the file does.
        n = read(m_fd, m_buffer, sizeof m_buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    m_begin = 0;
    m_end = static_cast<size_t>(n);
    return true;
}

const char *ProcLineReader::NextLine() {
    size_t length = 0;
    bool any = false;
    for (;;) {
        if (m_begin == m_end && !Fill())
            break;
        any = true;
        const char c = m_buffer[m_begin++];
        if (c == '\n')
            break;
        // One place stays free for the terminator, so 1023 characters are kept; the rest of a
        // longer line is still consumed up to its line feed.
        if (length + 1 < sizeof m_line)
            m_line[length++] = c;
    }
    // An empty line has set the flag through its line feed and gives "", not nullptr.
    if (!any)
        return nullptr;
    m_line[length] = '\0';
    return m_line;
}

const char *ParseHex(const char *text, uint64_t *value) {
    *value = 0;
    for (;; ++text) {
        const char c = *text;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return text;
        *value = (*value << 4) | static_cast<uint64_t>(digit);
    }
}

const char *ParseDecimal(const char *text, uint64_t *value) {
    *value = 0;
    while (*text >= '0' && *text <= '9')
        *value = *value * 10 + static_cast<uint64_t>(*text++ - '0');
    return text;
}

// On false the entry may already be partly filled.
bool ParseMapsLine(const char *line, MapsEntry *entry) {
    // start-end perms offset dev inode path
    const char *p = ParseHex(line, &entry->start);
    if (*p != '-')
        return false;
    p = ParseHex(p + 1, &entry->end);
    if (*p != ' ')
        return false;
    ++p;
    for (int i = 0; i < 4; ++i) {
        if (!p[i])
            return false;
        entry->permissions[i] = p[i];
    }
    entry->permissions[4] = '\0';
    p += 4;
    while (*p == ' ')
        ++p;
    p = ParseHex(p, &entry->offset);
    while (*p == ' ')
        ++p;
    while (*p && *p != ' ') // device
        ++p;
    while (*p == ' ')
        ++p;
    p = ParseDecimal(p, &entry->inode);
    while (*p == ' ')
        ++p;
    entry->path = p;
    return true;
}

} // namespace platform
