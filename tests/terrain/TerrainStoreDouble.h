#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/dataengine/ForwardingKelvoran.h"
#include "terrain/TerrainDataEngine.h"

namespace test {

// A data engine serving terrain packages from memory, or from a backing
// engine, and counting the fetches (fault hooks make them fail); every other
// call goes to the backing engine, or fails without one.
class TerrainStoreDouble final : public ForwardingKelvoran {
public:
    explicit TerrainStoreDouble(Kelvoran *backing = nullptr) : ForwardingKelvoran(backing) {}

    using Key = std::tuple<int, int, int, int, int>; // layer, root, level, x, y

    void Put(int layer, int root, int level, int x, int y, std::vector<uint8_t> package) {
        std::lock_guard lock(m_mutex);
        m_packages[{layer, root, level, x, y}] = std::move(package);
    }
    int Fetches() const { return m_fetches.load(); }

    bool getTerrain(FILEHANDLE &handle, int layerId, int root, int x, int y, int level) override {
        ++m_fetches;
        if (!PassFaultHook(kelvoran::Operation::GetTerrain))
            return false;
        if (Target())
            return ForwardingKelvoran::getTerrain(handle, layerId, root, x, y, level);
        std::lock_guard lock(m_mutex);
        auto found = m_packages.find({layerId, root, level, x, y});
        if (found == m_packages.end())
            return false;
        handle.Assign(std::vector<uint8_t>(found->second));
        return true;
    }

private:
    std::mutex m_mutex;
    std::map<Key, std::vector<uint8_t>> m_packages;
    std::atomic<int> m_fetches{0};
};

// Makes `engine` the data engine of every window for the life of the object.
class ScopedTerrainDataEngine {
public:
    explicit ScopedTerrainDataEngine(Kelvoran *engine) {
        Current() = engine;
        TerrainDataEngine::SetLookup([](HWND) { return Current().load(); });
    }
    ~ScopedTerrainDataEngine() {
        TerrainDataEngine::SetLookup(nullptr);
        Current() = nullptr;
    }
    ScopedTerrainDataEngine(const ScopedTerrainDataEngine &) = delete;
    ScopedTerrainDataEngine &operator=(const ScopedTerrainDataEngine &) = delete;

private:
    static std::atomic<Kelvoran *> &Current() {
        static std::atomic<Kelvoran *> engine{nullptr};
        return engine;
    }
};

} // namespace test
