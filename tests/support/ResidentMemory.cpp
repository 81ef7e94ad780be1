/*
 * Sums the Anonymous figures in the process's own smaps, skipping file-backed mappings; each
 * mapping's header sets the flag by which the detail lines after it are judged.
 */
#include "support/ResidentMemory.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace test {

long ResidentAnonymousKb() {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool fileBacked = false;
    long total = 0;
    while (std::getline(smaps, line)) {
        long kb = 0;
        if (std::sscanf(line.c_str(), "Anonymous: %ld kB", &kb) == 1) {
            if (!fileBacked)
                total += kb;
            continue;
        }
        // A mapping's header: range, permissions, offset, device, inode, path.
        std::istringstream fields(line);
        std::string range, permissions, offset, device, path;
        long inode = -1;
        // Detail lines such as "Rss: 4 kB" run out of fields before the inode, so they leave the
        // flag alone.
        if ((fields >> range >> permissions >> offset >> device >> inode) &&
            range.find('-') != std::string::npos &&
            std::isxdigit(static_cast<unsigned char>(range[0]))) {
            fields >> path;
            fileBacked = inode != 0 || (!path.empty() && path != "[heap]" && path[0] == '/');
        }
    }
    // Also zero when smaps could not be opened.
    return total;
}

} // namespace test
