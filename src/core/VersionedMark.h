#pragma once

#include <atomic>
#include <cstdint>

// A "something changed" mark that one thread consumes while others keep
// setting it. A plain flag loses a change made while the consumer works:
// the consumer reads it, another thread sets it again for a newer change,
// and the consumer's clear at the end of its work wipes that newer change
// too. Here every Set counts up a version; the consumer takes the version
// it serves (Take) and clears only up to that version (ClearUpTo), so a Set
// after the Take stays set for the next round.
class VersionedMark {
public:
    // What a consumer serves: the version it saw and whether that version
    // was set (not yet cleared) when it looked.
    struct Taken {
        uint64_t version = 0;
        bool set = false;
    };

    explicit VersionedMark(bool set = false) : m_version(set ? 1 : 0) {}
    VersionedMark(const VersionedMark &) = delete;
    VersionedMark &operator=(const VersionedMark &) = delete;

    void Set() { m_version.fetch_add(1, std::memory_order_acq_rel); }
    bool IsSet() const {
        return m_version.load(std::memory_order_acquire) !=
               m_cleared.load(std::memory_order_acquire);
    }
    Taken Take() const {
        const uint64_t version = m_version.load(std::memory_order_acquire);
        return {version, version != m_cleared.load(std::memory_order_acquire)};
    }
    // Clears the changes up to the version taken; later ones stay set. Two
    // consumers clearing at once keep the higher version cleared.
    void ClearUpTo(uint64_t version) {
        uint64_t cleared = m_cleared.load(std::memory_order_acquire);
        while (cleared < version &&
               !m_cleared.compare_exchange_weak(cleared, version, std::memory_order_acq_rel)) {
        }
    }

private:
    std::atomic<uint64_t> m_version;
    std::atomic<uint64_t> m_cleared{0};
};
