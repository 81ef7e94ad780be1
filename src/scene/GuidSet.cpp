/*
 * Stores each id as two 64-bit words in a table probed linearly. Insert and Contains start at the
 * slot SlotOf gives and step forward until they meet the id or an empty slot. The all-zero id
 * would read as an empty slot, so a flag answers for it. Ids are never removed, so no gap can open
 * in a probe run and end a search early.
 */
#include "scene/GuidSet.h"

#include <cstring>
#include <random>

namespace {

// Must be a power of two, which doubling preserves: SlotOf and the probe loops wrap with size - 1
// as a bit mask.
constexpr size_t kFirstSlots = 64;

void Words(const MyGUID &id, uint64_t &low, uint64_t &high) {
    std::memcpy(&low, &id, sizeof(low));
    std::memcpy(&high, reinterpret_cast<const uint8_t *>(&id) + sizeof(low), sizeof(high));
}

// The finaliser of MurmurHash3: every input bit reaches every output bit.
uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

uint64_t RandomWord() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator();
}

} // namespace

GuidSet::GuidSet() : m_slots(kFirstSlots), m_key{RandomWord(), RandomWord()} {}

size_t GuidSet::SlotOf(uint64_t low, uint64_t high) const {
    const uint64_t hash = Mix(low ^ m_key[0]) ^ Mix(high ^ m_key[1]);
    return static_cast<size_t>(hash) & (m_slots.size() - 1);
}

bool GuidSet::Contains(const MyGUID &id) const {
    uint64_t low, high;
    Words(id, low, high);
    if ((low | high) == 0)
        return m_hasZero;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = SlotOf(low, high);; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.Empty())
            return false;
        if (slot.low == low && slot.high == high)
            return true;
    }
}

void GuidSet::Prefetch(const MyGUID &id) const {
    uint64_t low, high;
    Words(id, low, high);
    __builtin_prefetch(&m_slots[SlotOf(low, high)]);
}

bool GuidSet::Insert(const MyGUID &id) {
    uint64_t low, high;
    Words(id, low, high);
    if ((low | high) == 0) {
        const bool added = !m_hasZero;
        m_count += added ? 1 : 0;
        m_hasZero = true;
        return added;
    }
    // At most half full, so probe runs stay short and an empty slot is
    // always ahead.
    if ((m_count + 1) * 2 > m_slots.size())
        Grow();
    // Taken after Grow, since a new table size changes both the mask and the starting slot.
    const size_t mask = m_slots.size() - 1;
    for (size_t i = SlotOf(low, high);; i = (i + 1) & mask) {
        Slot &slot = m_slots[i];
        if (slot.Empty()) {
            slot = Slot{low, high};
            ++m_count;
            return true;
        }
        if (slot.low == low && slot.high == high)
            return false;
    }
}

// With 64 slots, the insert that would bring the count to 33 doubles the table to 128.
void GuidSet::Grow() {
    std::vector<Slot> old(m_slots.size() * 2);
    // From here SlotOf works on the larger table, while old holds the entries to move.
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot &entry : old) {
        if (entry.Empty())
            continue;
        size_t i = SlotOf(entry.low, entry.high);
        while (!m_slots[i].Empty())
            i = (i + 1) & mask;
        m_slots[i] = entry;
    }
}
