/*
 * Keeps layers that readers have finished with, so that a later reader of the same connection and
 * layer name can skip the open. Take moves a layer from the idle list to the lent map or opens a
 * new one; Give moves it back or closes it. A layer is reused only while its file's stamp and its
 * connection's generation are what they were when it was opened, and Forget raises the generation.
 * One lock guards the lists, and layers are opened and closed outside it.
 */
#include "FeatureClass/IdleLayerPool.h"

#include <ogrsf_frmts.h>
#include <sys/stat.h>

#include "platform/gdalbuild/GdalBuild.h"

IdleLayerPool &IdleLayerPool::Instance() {
    // Never destroyed: readers may give layers back while the process ends,
    // and closing datasets after GDAL's own teardown is unsafe.
    static IdleLayerPool *const pool = new IdleLayerPool;
    return *pool;
}

// False for whatever is not a regular file, such as a database connection string or a directory;
// such layers are not reused. The inode tells apart a file replaced by another of equal size and
// time.
bool IdleLayerPool::StampOf(const std::string &connection, FileStamp &stamp) {
    struct stat status {};
    if (::stat(connection.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    stamp.size = status.st_size;
    stamp.modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                     status.st_mtim.tv_nsec;
    stamp.inode = status.st_ino;
    return true;
}

void IdleLayerPool::Close(OGRLayer *layer) {
    gdalbuild::ReleaseLayer(layer);
}

OGRLayer *IdleLayerPool::Take(const std::string &connection, const std::string &layerName) {
    FileStamp stamp;
    const bool local = StampOf(connection, stamp);
    std::vector<OGRLayer *> stale;
    OGRLayer *layer = nullptr;
    uint64_t generation = 0;
    {
        std::lock_guard guard(m_lock);
        // Read before the open below: if Forget runs meanwhile, say from 4 to 5, the new layer is
        // lent with 4 and Give closes it.
        generation = m_generations[connection];
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            const Entry &entry = it->second;
            if (entry.connection != connection) {
                ++it;
                continue;
            }
            if (!local || !(entry.stamp == stamp) || entry.generation != generation) {
                stale.push_back(it->first);
                it = m_idle.erase(it);
                continue;
            }
            // The loop goes on after a match to clear out the connection's other stale entries;
            // further matches stay idle.
            if (!layer && entry.layerName == layerName) {
                layer = it->first;
                // The copy must come before the erase, because entry refers into the element being
                // erased.
                m_lent[layer] = entry;
                it = m_idle.erase(it);
                continue;
            }
            ++it;
        }
    }
    for (OGRLayer *old : stale)
        Close(old);
    if (layer)
        return layer;
    layer = gdalbuild::DuplicateLayer(connection.c_str(), layerName.c_str());
    if (layer) {
        std::lock_guard guard(m_lock);
        m_lent[layer] = Entry{connection, layerName, local ? stamp : FileStamp{}, generation};
    }
    return layer;
}

void IdleLayerPool::Give(OGRLayer *layer) {
    if (!layer)
        return;
    // Closed unless the checks below keep it, which also covers a layer this pool did not lend.
    OGRLayer *closed = layer;
    {
        std::lock_guard guard(m_lock);
        const auto found = m_lent.find(layer);
        if (found != m_lent.end()) {
            Entry entry = found->second;
            m_lent.erase(found);
            FileStamp now;
            if (entry.stamp.size >= 0 && StampOf(entry.connection, now) && now == entry.stamp &&
                entry.generation == m_generations[entry.connection]) {
                // The next reader starts from a layer as a fresh open leaves it.
                layer->SetAttributeFilter(nullptr);
                layer->SetSpatialFilter(nullptr);
                layer->SetIgnoredFields(nullptr);
                layer->ResetReading();
                m_idle.emplace_back(layer, std::move(entry));
                closed = nullptr;
                if (m_idle.size() > kMaxIdle) {
                    // New entries go to the back, so the front is the one idle longest; it is
                    // closed in place of the layer just given.
                    closed = m_idle.front().first;
                    m_idle.erase(m_idle.begin());
                }
            }
        }
    }
    if (closed)
        Close(closed);
}

void IdleLayerPool::Forget(const std::string &connection) {
    std::vector<OGRLayer *> stale;
    {
        std::lock_guard guard(m_lock);
        // Layers out on loan are not touched here; their older generation makes Give close them
        // when they return.
        ++m_generations[connection];
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            if (it->second.connection == connection) {
                stale.push_back(it->first);
                it = m_idle.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (OGRLayer *layer : stale)
        Close(layer);
}

// Counts neither lent layers nor checks stamps, so entries whose file has since changed are
// included until a Take drops them.
size_t IdleLayerPool::IdleCount(const std::string &connection) {
    std::lock_guard guard(m_lock);
    size_t count = 0;
    for (const auto &[layer, entry] : m_idle)
        count += entry.connection == connection ? 1 : 0;
    return count;
}
