#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Reads a /proc text file line by line with plain system calls into fixed
// buffers: no allocation and no locks, so the crash handler can use it too.
// Lines longer than the line buffer are cut.
class ProcLineReader {
public:
    explicit ProcLineReader(const char *path);
    ~ProcLineReader();
    ProcLineReader(const ProcLineReader &) = delete;
    ProcLineReader &operator=(const ProcLineReader &) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The next line without its line feed, or nullptr at the end.
    const char *NextLine();

private:
    bool Fill();

    int m_fd = -1;
    char m_buffer[4096];
    size_t m_begin = 0;
    size_t m_end = 0;
    char m_line[1024];
};

// One line of /proc/self/maps.
struct MapsEntry {
    uint64_t start = 0;
    uint64_t end = 0;
    char permissions[5] = {}; // "r-xp"
    uint64_t offset = 0;
    uint64_t inode = 0;
    const char *path = ""; // points into the reader's line; "" when anonymous
};
bool ParseMapsLine(const char *line, MapsEntry *entry);

// Small number parsers that stop at the first non-digit.
const char *ParseHex(const char *text, uint64_t *value);
const char *ParseDecimal(const char *text, uint64_t *value);

} // namespace platform
