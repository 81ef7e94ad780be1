#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/MyGUID.h"

// A set of GUIDs kept as their 16 bytes in one open-addressed table: a load
// of many objects asks it about every stored id, so a lookup costs a hash of
// two words and usually one cache line, and the set is one block to free.
// The hash is keyed per set with random bits, so ids chosen by a file's
// author cannot be made to pile up in one run of slots.
class GuidSet {
public:
    GuidSet();

    // True when the id was not in the set yet.
    bool Insert(const MyGUID &id);
    bool Contains(const MyGUID &id) const;
    // Starts fetching the memory a later Contains or Insert of the id reads.
    void Prefetch(const MyGUID &id) const;
    size_t Size() const { return m_count; }

private:
    // The all-zero GUID marks an empty slot; the set holds that id in a
    // flag of its own.
    struct Slot {
        uint64_t low = 0;
        uint64_t high = 0;
        bool Empty() const { return (low | high) == 0; }
    };
    size_t SlotOf(uint64_t low, uint64_t high) const;
    void Grow();

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    bool m_hasZero = false;
    uint64_t m_key[2];
};
