#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

class CModelMesh;
class CXObjectImptor;

// The process-wide meshes of model files by the name models were given, with
// the animated source of "X" files. The host's thread and the feature-block
// loader import at the same time: one mutex guards the maps, and a name
// being imported is imported once (a second importer waits and shares).
// Models count as users of their entry; an entry is freed only when no live
// model of any window uses it.
class ModelMeshCache {
public:
    struct Entry {
        CModelMesh *mesh = nullptr;
        CXObjectImptor *source = nullptr;
    };

    static ModelMeshCache &Instance();

    // The entry of `name` with one more user. Unless present, `import` runs
    // (outside the cache's mutex) to make it: its result is answered and, on
    // 0, its entry is kept. `fresh` tells whether this call imported.
    long Acquire(const std::wstring &name, bool animated,
                 const std::function<long(Entry &)> &import, Entry &entry, bool &fresh);
    // The entry of `name` with one more user when present; false, and
    // nothing done, otherwise. Lets a model share a mesh without importing
    // its file again.
    bool Share(const std::wstring &name, bool animated, Entry &entry);
    // One user less.
    void Drop(const std::wstring &name, CModelMesh *mesh);
    // Releases and deletes every entry without users; answers how many.
    size_t ClearUnused();
    size_t Users(const std::wstring &name) const;
    size_t Size() const;

private:
    struct Slot {
        Entry entry;
        size_t users = 0;
    };
    static void Destroy(Entry &entry);
    // Under m_lock.
    static bool ShareLocked(std::map<std::wstring, Slot> &slots, const std::wstring &name,
                            Entry &entry);

    mutable std::mutex m_lock;
    std::condition_variable m_imported;
    std::map<std::wstring, Slot> m_static;
    std::map<std::wstring, Slot> m_animated;
    std::set<std::wstring> m_importing;
};
