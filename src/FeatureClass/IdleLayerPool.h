#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class OGRLayer;

// Read-only layers of local files kept open between cursors. A fresh
// connection starts with a cold page cache and reads the file again, a fixed
// cost of every full read that dominates small layers; an idle one that the
// file has not changed under serves the next reader instead. Layers whose
// source was edited since they were lent, or whose file changed (size,
// time, inode), are closed rather than kept: their counts and definitions
// would be stale.
class IdleLayerPool {
public:
    static IdleLayerPool &Instance();

    // An idle layer of the connection's named layer, or a newly opened one;
    // null when the layer cannot be opened.
    OGRLayer *Take(const std::string &connection, const std::string &layerName);
    // Gives a layer of Take back; it is kept when still current, else closed.
    void Give(OGRLayer *layer);
    // Closes the connection's idle layers and marks the lent ones stale: the
    // source was written.
    void Forget(const std::string &connection);

    // How many of the connection's layers wait for a reader.
    size_t IdleCount(const std::string &connection);

private:
    struct FileStamp {
        int64_t size = -1;
        int64_t modified = 0;
        uint64_t inode = 0;
        bool operator==(const FileStamp &) const = default;
    };
    struct Entry {
        std::string connection;
        std::string layerName;
        FileStamp stamp;
        uint64_t generation = 0;
    };
    static constexpr size_t kMaxIdle = 8;

    // The file's stamp; false when the connection is no local file (such
    // layers are never kept).
    static bool StampOf(const std::string &connection, FileStamp &stamp);
    static void Close(OGRLayer *layer);

    std::mutex m_lock;
    std::map<OGRLayer *, Entry> m_lent;
    std::vector<std::pair<OGRLayer *, Entry>> m_idle; // oldest first
    std::map<std::string, uint64_t> m_generations;
};
