#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

// The entries of a wide sweep line (edge numbers), left to right, in blocks
// of at most kCapacity entries: an entry put in or taken out shifts only the
// entries of its own block, where one sorted array would shift every entry
// right of it. A sweep over a ring with many teeth cuts a share of all its
// edges at once, and one array makes that sweep quadratic.
//
// The order is the caller's: the searches take a predicate that is false for
// the entries left of the point sought and true from there on. Each entry is
// given a code on being placed (its block and offset), which the caller keeps
// beside the entry and hands back to find it again: its block stays exact
// (entries that move to another block are given new codes), its offset is a
// hint, as the entries before it in its block come and go.
class BlockedSweepLine {
public:
    static constexpr int kCapacity = 256;

    // A place between entries, or on one: the block, the offset in it and the
    // block's rank in the line (-1 where not known).
    struct Place {
        int block;
        int at;
        int rank;
    };

    static int Code(Place place) { return place.block * kCapacity + place.at; }

    // Starts the line with `count` entries in their order, blocks half full;
    // `note(entry, code)` for each.
    template <class Note> void Lay(const int *entries, int count, Note note) {
        m_order.clear();
        m_free.clear();
        m_count.clear();
        m_prev.clear();
        m_next.clear();
        int laid = 0;
        do {
            const int block = NewBlock();
            const int take = std::min(count - laid, kCapacity / 2);
            std::copy_n(entries + laid, take, Data(block));
            m_count[block] = take;
            for (int i = 0; i < take; ++i)
                note(entries[laid + i], block * kCapacity + i);
            Link(m_order.empty() ? -1 : m_order.back(), block);
            m_order.push_back(block);
            laid += take;
        } while (laid < count);
    }

    // Where the entry noted with `code` is; block -1 when it is not there
    // (a code not given for this entry).
    Place Find(int entry, int code) const {
        const int block = code / kCapacity, hint = code % kCapacity;
        const int *data = Data(block);
        const int count = m_count[block];
        for (int at : {hint, hint - 1, hint + 1})
            if (at >= 0 && at < count && data[at] == entry)
                return {block, at, -1};
        const int *found = std::find(data, data + count, entry);
        if (found == data + count)
            return {-1, -1, -1};
        return {block, static_cast<int>(found - data), -1};
    }

    // The first place whose entry makes `rightOf` true (the end when none
    // does): `rightOf` is false for a run of entries from the left, then true.
    template <class Pred> Place PartitionPoint(Pred rightOf) const {
        if (m_count[m_order[0]] == 0) // the line is empty
            return {m_order[0], 0, 0};
        // The first block whose first entry is right of the point: the point
        // lies in the block before it.
        const auto first = std::partition_point(
            m_order.begin(), m_order.end(), [&](int block) { return !rightOf(Data(block)[0]); });
        const int rank = static_cast<int>(first - m_order.begin());
        if (rank == 0)
            return {m_order[0], 0, 0};
        const int block = m_order[static_cast<size_t>(rank) - 1];
        const int *data = Data(block);
        const int *at = std::partition_point(data + 1, data + m_count[block],
                                             [&](int e) { return !rightOf(e); });
        if (at == data + m_count[block] && rank < static_cast<int>(m_order.size()))
            return {m_order[static_cast<size_t>(rank)], 0, rank};
        return {block, static_cast<int>(at - data), rank - 1};
    }

    // The entry on the place, -1 at the end of the line.
    int EntryAt(Place place) const {
        return place.at < m_count[place.block] ? Data(place.block)[place.at] : -1;
    }
    // The entry left of the place, -1 at the start of the line.
    int EntryBefore(Place place) const {
        if (place.at > 0)
            return Data(place.block)[place.at - 1];
        const int prev = m_prev[place.block];
        return prev < 0 ? -1 : Data(prev)[m_count[prev] - 1];
    }
    // The entry right of the one on the place, -1 at the end of the line.
    int EntryAfter(Place place) const {
        if (place.at + 1 < m_count[place.block])
            return Data(place.block)[place.at + 1];
        const int next = m_next[place.block];
        return next < 0 ? -1 : Data(next)[0];
    }

    // The place right of the entry on the place.
    Place After(Place place) const {
        if (place.at + 1 < m_count[place.block] || m_next[place.block] < 0)
            return {place.block, place.at + 1, -1};
        return {m_next[place.block], 0, -1};
    }

    void Replace(Place place, int entry) { Data(place.block)[place.at] = entry; }

    // Puts `entry` on the place (before the entry there); a full block is
    // split first, `note(entry, code)` telling the new codes of the entries
    // moved. Returns the place the entry took.
    template <class Note> Place Insert(Place place, int entry, Note note) {
        if (m_count[place.block] == kCapacity) {
            const int upper = Split(place);
            if (place.at > kCapacity / 2)
                place = {upper, place.at - kCapacity / 2, -1};
            for (int i = 0; i < m_count[upper]; ++i)
                note(Data(upper)[i], upper * kCapacity + i);
        }
        int *data = Data(place.block);
        int &count = m_count[place.block];
        std::memmove(data + place.at + 1, data + place.at, sizeof(int) * (count - place.at));
        data[place.at] = entry;
        ++count;
        return place;
    }

    // Takes the entry on the place off the line; returns the place of the
    // entry that was right of it (the end of the line when none was). A
    // block left empty goes, unless it is the line's only one.
    Place Erase(Place place) {
        int *data = Data(place.block);
        int &count = m_count[place.block];
        std::memmove(data + place.at, data + place.at + 1, sizeof(int) * (count - place.at - 1));
        --count;
        const int block = place.block, prev = m_prev[block], next = m_next[block];
        if (count == 0 && m_order.size() > 1) {
            m_order.erase(std::find(m_order.begin(), m_order.end(), block));
            if (prev >= 0)
                m_next[prev] = next;
            if (next >= 0)
                m_prev[next] = prev;
            m_free.push_back(block);
            return next >= 0 ? Place{next, 0, -1} : Place{prev, m_count[prev], -1};
        }
        if (place.at < count || next < 0)
            return {block, place.at, -1};
        return {next, 0, -1};
    }

    void swap(BlockedSweepLine &other) noexcept {
        m_entries.swap(other.m_entries);
        m_count.swap(other.m_count);
        m_prev.swap(other.m_prev);
        m_next.swap(other.m_next);
        m_order.swap(other.m_order);
        m_free.swap(other.m_free);
    }

private:
    int *Data(int block) { return m_entries.data() + static_cast<size_t>(block) * kCapacity; }
    const int *Data(int block) const {
        return m_entries.data() + static_cast<size_t>(block) * kCapacity;
    }

    int NewBlock() {
        if (!m_free.empty()) {
            const int block = m_free.back();
            m_free.pop_back();
            return block;
        }
        const int block = static_cast<int>(m_count.size());
        m_count.push_back(0);
        m_prev.push_back(-1);
        m_next.push_back(-1);
        if (m_entries.size() < m_count.size() * kCapacity)
            m_entries.resize(m_count.size() * kCapacity);
        return block;
    }

    // Puts `block` right of `left` (-1: first) in the links.
    void Link(int left, int block) {
        const int right = left < 0 ? -1 : m_next[left];
        m_prev[block] = left;
        m_next[block] = right;
        if (left >= 0)
            m_next[left] = block;
        if (right >= 0)
            m_prev[right] = block;
    }

    // Moves the upper half of the full block of `place` to a new block right
    // of it; returns the new block.
    int Split(Place place) {
        const int lower = place.block;
        const int upper = NewBlock();
        std::copy_n(Data(lower) + kCapacity / 2, kCapacity / 2, Data(upper));
        m_count[lower] = kCapacity / 2;
        m_count[upper] = kCapacity / 2;
        Link(lower, upper);
        const auto rank = place.rank >= 0 ? m_order.begin() + place.rank
                                          : std::find(m_order.begin(), m_order.end(), lower);
        m_order.insert(rank + 1, upper);
        return upper;
    }

    std::vector<int> m_entries; // kCapacity slots per block
    std::vector<int> m_count;   // per block
    std::vector<int> m_prev, m_next; // per block: its neighbours in the line, -1 at the ends
    std::vector<int> m_order;   // the blocks from left to right
    std::vector<int> m_free;    // blocks no longer in the line
};
