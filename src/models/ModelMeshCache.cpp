/*
 * Shares imported meshes between models by counting the users of each name, with separate maps for
 * static and animated imports. Acquire answers from a map or runs the caller's import without the
 * mutex, while m_importing makes other callers for the same name wait. Drop only lowers a count;
 * the memory stays until ClearUnused deletes entries at zero users.
 */
#include "models/ModelMeshCache.h"

#include "models/CModelMesh.h"
#include "models/CXObjectImptor.h"

ModelMeshCache &ModelMeshCache::Instance() {
    // Never destroyed: models may outlive static destruction at exit.
    static ModelMeshCache *cache = new ModelMeshCache;
    return *cache;
}

long ModelMeshCache::Acquire(const std::wstring &name, bool animated,
                             const std::function<long(Entry &)> &import, Entry &entry,
                             bool &fresh) {
    fresh = false;
    auto &slots = animated ? m_animated : m_static;
    std::unique_lock lock(m_lock);
    // Static and animated imports of one name are different entries; the
    // key is made only when a hit did not answer at once.
    std::wstring key;
    for (;;) {
        // Tested again after every wait: a waiter shares the finished entry, or, if that import
        // failed, finds the key gone and imports itself.
        if (ShareLocked(slots, name, entry))
            return 0;
        if (key.empty())
            key = (animated ? L"X|" : L"S|") + name;
        if (!m_importing.count(key))
            break;
        m_imported.wait(lock);
    }
    m_importing.insert(key);
    lock.unlock();
    Entry made;
    long result = -1;
    try {
        result = import(made);
    } catch (...) {
        // An exception becomes -1, so the key is still erased below; left in the set, it would
        // block later callers for this name forever.
        result = -1;
    }
    lock.lock();
    m_importing.erase(key);
    if (result == 0 && made.mesh) {
        // No slot can exist yet: the lookup missed under the lock, and the key kept other
        // importers out since.
        Slot &slot = slots[name];
        slot.entry = made;
        slot.users = 1;
        entry = made;
        fresh = true;
    } else if (result == 0) {
        result = -1;
    }
    // Wakes all waiters, since they may be waiting for different names.
    m_imported.notify_all();
    return result;
}

bool ModelMeshCache::ShareLocked(std::map<std::wstring, Slot> &slots, const std::wstring &name,
                                 Entry &entry) {
    auto found = slots.find(name);
    if (found == slots.end())
        return false;
    ++found->second.users;
    entry = found->second.entry;
    return true;
}

bool ModelMeshCache::Share(const std::wstring &name, bool animated, Entry &entry) {
    std::lock_guard lock(m_lock);
    return ShareLocked(animated ? m_animated : m_static, name, entry);
}

void ModelMeshCache::Drop(const std::wstring &name, CModelMesh *mesh) {
    std::lock_guard lock(m_lock);
    for (auto *slots : {&m_static, &m_animated}) {
        auto found = slots->find(name);
        // The mesh pointer tells the static entry from the animated one of the same name; the
        // count never goes below zero.
        if (found != slots->end() && found->second.entry.mesh == mesh && found->second.users > 0) {
            --found->second.users;
            return;
        }
    }
}

void ModelMeshCache::Destroy(Entry &entry) {
    delete entry.source;
    if (entry.mesh) {
        entry.mesh->Release();
        delete entry.mesh;
    }
    entry = {};
}

size_t ModelMeshCache::ClearUnused() {
    std::lock_guard lock(m_lock);
    size_t freed = 0;
    for (auto *slots : {&m_animated, &m_static}) {
        for (auto it = slots->begin(); it != slots->end();) {
            if (it->second.users == 0) {
                Destroy(it->second.entry);
                // erase returns the next iterator, as the erased one is no longer valid.
                it = slots->erase(it);
                ++freed;
            } else {
                ++it;
            }
        }
    }
    return freed;
}

size_t ModelMeshCache::Users(const std::wstring &name) const {
    std::lock_guard lock(m_lock);
    size_t users = 0;
    for (auto *slots : {&m_static, &m_animated}) {
        auto found = slots->find(name);
        if (found != slots->end())
            users += found->second.users;
    }
    return users;
}

size_t ModelMeshCache::Size() const {
    std::lock_guard lock(m_lock);
    return m_static.size() + m_animated.size();
}
