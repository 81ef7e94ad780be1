#include "core/BlockedSweepLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Place = BlockedSweepLine::Place;

// A blocked line beside a plain sorted vector of the same entries, kept as a
// sweep keeps it: every entry's code noted on placing it and on every move,
// places found by the predicate searches. Entries are distinct ints ordered
// by value, so the predicate "right of k" is "greater than k".
class LineAndReference {
public:
    explicit LineAndReference(unsigned seed) : m_rng(seed) {}

    size_t Size() const { return m_reference.size(); }

    void Lay(int count) {
        std::vector<int> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back(kSpan / 4 + i * 16);
        m_codes.clear();
        m_line.Lay(entries.data(), count, [&](int entry, int code) { m_codes[entry] = code; });
        m_reference = entries;
        ASSERT_EQ(m_codes.size(), entries.size());
    }

    // Puts a new entry in: anywhere, left of all, right of all, or right
    // next to an entry already there.
    void InsertOne() {
        const int value = NewValue();
        if (value >= 0)
            InsertValue(value);
    }

    // Puts in an entry on the `index`th place (before the entry there), half
    // way between its neighbours, or as far from the end as Lay spaces its
    // entries.
    void InsertAt(size_t index) {
        if (index == 0)
            InsertValue(m_reference.front() - 16);
        else if (index == m_reference.size())
            InsertValue(m_reference.back() + 16);
        else
            InsertValue(m_reference[index - 1] + (m_reference[index] - m_reference[index - 1]) / 2);
    }

    void InsertValue(int value) {
        const Place place = m_line.PartitionPoint([value](int e) { return e > value; });
        const auto right = std::upper_bound(m_reference.begin(), m_reference.end(), value);
        ASSERT_EQ(m_line.EntryAt(place), right == m_reference.end() ? -1 : *right);
        ASSERT_EQ(m_line.EntryBefore(place), right == m_reference.begin() ? -1 : right[-1]);
        const Place put =
            m_line.Insert(place, value, [&](int entry, int code) { m_codes[entry] = code; });
        m_codes[value] = BlockedSweepLine::Code(put);
        const auto at = m_reference.insert(right, value);
        ASSERT_EQ(m_line.EntryAt(put), value);
        ASSERT_EQ(m_line.EntryBefore(put), at == m_reference.begin() ? -1 : at[-1]);
        ASSERT_EQ(m_line.EntryAfter(put), at + 1 == m_reference.end() ? -1 : at[1]);
    }

    // Takes off one entry, or now and then a run of up to `longestRun`,
    // each next one on the place the erasure before it returned.
    void EraseSome(int longestRun) {
        if (m_reference.empty())
            return;
        size_t index = PickIndex();
        const int run = Draw(0, 7) == 0 ? Draw(1, longestRun) : 1;
        Place place = FindOnLine(m_reference[index]);
        for (int k = 0; k < run && index < m_reference.size(); ++k) {
            const int entry = m_reference[index];
            ASSERT_EQ(m_line.EntryAt(place), entry);
            const int code = m_codes[entry];
            place = m_line.Erase(place);
            m_reference.erase(m_reference.begin() + static_cast<std::ptrdiff_t>(index));
            m_codes.erase(entry);
            ASSERT_EQ(m_line.EntryAt(place),
                      index < m_reference.size() ? m_reference[index] : -1);
            ASSERT_EQ(m_line.EntryBefore(place), index > 0 ? m_reference[index - 1] : -1);
            ASSERT_EQ(m_line.Find(entry, code).block, -1) << "erased " << entry;
        }
    }

    // Puts another entry on an entry's place, one that keeps the order.
    void ReplaceOne() {
        if (m_reference.empty())
            return;
        const size_t index = PickIndex();
        const int entry = m_reference[index];
        const int low = index > 0 ? m_reference[index - 1] + 1 : 0;
        const int high = index + 1 < m_reference.size() ? m_reference[index + 1] - 1 : kSpan;
        const int other = Draw(low, high);
        if (other == entry)
            return;
        const Place place = FindOnLine(entry);
        m_line.Replace(place, other);
        m_codes.erase(entry);
        m_codes[other] = BlockedSweepLine::Code(place);
        m_reference[index] = other;
    }

    // The first entry greater than k, for k anywhere (on entries, between,
    // beyond both ends).
    void CheckPartitionPoint() {
        int k = Draw(-1, kSpan);
        if (!m_reference.empty() && Draw(0, 1) == 0)
            k = m_reference[PickIndex()] + Draw(-1, 1);
        const Place place = m_line.PartitionPoint([k](int e) { return e > k; });
        const auto right = std::upper_bound(m_reference.begin(), m_reference.end(), k);
        ASSERT_EQ(m_line.EntryAt(place), right == m_reference.end() ? -1 : *right) << "k " << k;
        ASSERT_EQ(m_line.EntryBefore(place), right == m_reference.begin() ? -1 : right[-1])
            << "k " << k;
    }

    // The whole line, left to right: walked place by place from the first,
    // then each entry found by its code with the reference's neighbours on
    // both sides.
    void CheckWhole() {
        const Place first = m_line.PartitionPoint([](int) { return true; });
        ASSERT_EQ(m_line.EntryBefore(first), -1);
        Place place = first;
        for (size_t i = 0; i < m_reference.size(); ++i, place = m_line.After(place))
            ASSERT_EQ(m_line.EntryAt(place), m_reference[i]) << "walked to " << i;
        ASSERT_EQ(m_line.EntryAt(place), -1) << "past the last entry";
        const Place end = m_line.PartitionPoint([](int) { return false; });
        ASSERT_EQ(m_line.EntryAt(end), -1);
        ASSERT_EQ(m_line.EntryBefore(end), m_reference.empty() ? -1 : m_reference.back());
        ASSERT_EQ(m_codes.size(), m_reference.size());
        for (size_t i = 0; i < m_reference.size(); ++i) {
            const int entry = m_reference[i];
            const Place place = m_line.Find(entry, m_codes.at(entry));
            ASSERT_GE(place.block, 0) << "entry " << entry << " at " << i;
            ASSERT_EQ(m_line.EntryAt(place), entry);
            ASSERT_EQ(m_line.EntryBefore(place), i > 0 ? m_reference[i - 1] : -1) << "at " << i;
            ASSERT_EQ(m_line.EntryAfter(place),
                      i + 1 < m_reference.size() ? m_reference[i + 1] : -1)
                << "at " << i;
        }
    }

    int Draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }

private:
    static constexpr int kSpan = 1 << 30;

    size_t PickIndex() {
        switch (Draw(0, 5)) {
        case 0:
            return 0;
        case 1:
            return m_reference.size() - 1;
        default:
            return static_cast<size_t>(Draw(0, static_cast<int>(m_reference.size()) - 1));
        }
    }

    // A value not on the line, or -1 when the one drawn is taken.
    int NewValue() {
        int value = Draw(0, kSpan);
        if (!m_reference.empty()) {
            const int low = m_reference.front(), high = m_reference.back();
            switch (Draw(0, 5)) {
            case 0:
                value = low > 0 ? Draw(0, low - 1) : -1;
                break;
            case 1:
                value = high < kSpan ? Draw(high + 1, kSpan) : -1;
                break;
            case 2: { // right after an entry, again and again at one spot
                const size_t at = m_hot < m_reference.size() && Draw(0, 7) != 0
                                      ? m_hot
                                      : static_cast<size_t>(PickIndex());
                m_hot = at;
                const int next = at + 1 < m_reference.size() ? m_reference[at + 1] : kSpan + 1;
                value = m_reference[at] + (next - m_reference[at]) / 2; // taken when no gap
                break;
            }
            default:
                break;
            }
        }
        if (value < 0 || std::binary_search(m_reference.begin(), m_reference.end(), value))
            return -1;
        return value;
    }

    Place FindOnLine(int entry) {
        const Place place = m_line.Find(entry, m_codes.at(entry));
        EXPECT_GE(place.block, 0) << "entry " << entry;
        return place;
    }

    std::mt19937 m_rng;
    BlockedSweepLine m_line;
    std::vector<int> m_reference;
    std::unordered_map<int, int> m_codes;
    size_t m_hot = 0;
};

// Laid with some entries (none, one, exactly one half-full block, many),
// grown to thousands of entries (blocks split again and again), taken down
// to nothing (blocks emptied and dropped, runs erased on the places the
// erasures return), grown again (dropped blocks taken up anew), then laid
// anew over all that, as a sweep's line is handed from one ring group to
// the next, and used once more: after every step the places around it,
// every few steps the whole line, match a sorted vector.
TEST(BlockedSweepLineTest, MatchesASortedVectorThroughGrowthEmptyingAndRegrowth) {
    struct Case {
        unsigned seed;
        int laid;
        size_t peak;
        int laidAgain;
    };
    const Case cases[] = {
        {1, 0, 3000, 700},
        {2, 1, 7000, 0},
        {3, BlockedSweepLine::kCapacity / 2, 2000, 2600},
        {4, 5000, 6000, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", laid " << c.laid << ", peak "
                                        << c.peak << ", laid again " << c.laidAgain);
        struct Phase {
            int lay; // entries laid first, -1: none
            size_t goal;
        };
        const Phase phases[] = {
            {c.laid, c.peak}, {-1, 0}, {-1, c.peak / 2}, {c.laidAgain, c.peak / 2}, {-1, 0},
        };
        LineAndReference line(c.seed);
        int step = 0;
        for (int phase = 0; phase < 5; ++phase) {
            if (phases[phase].lay >= 0) {
                ASSERT_NO_FATAL_FAILURE(line.Lay(phases[phase].lay));
                ASSERT_NO_FATAL_FAILURE(line.CheckWhole());
            }
            const size_t goal = phases[phase].goal;
            const bool growing = goal > line.Size();
            while (growing ? line.Size() < goal : line.Size() > goal) {
                SCOPED_TRACE(testing::Message() << "phase " << phase << ", step " << step
                                                << ", size " << line.Size());
                const int roll = line.Draw(0, 99);
                if (roll < 10) {
                    ASSERT_NO_FATAL_FAILURE(line.ReplaceOne());
                } else if ((roll < 70) == growing) {
                    ASSERT_NO_FATAL_FAILURE(line.InsertOne());
                } else {
                    ASSERT_NO_FATAL_FAILURE(line.EraseSome(growing ? 4 : 300));
                }
                ASSERT_NO_FATAL_FAILURE(line.CheckPartitionPoint());
                if (++step % 32 == 0 || line.Size() < 4) {
                    ASSERT_NO_FATAL_FAILURE(line.CheckWhole());
                }
            }
            ASSERT_NO_FATAL_FAILURE(line.CheckWhole());
        }
    }
}

// A block filled to the brim, then one more entry put on each of its places
// in turn (in a copy each time): the block splits in two halves, and the new
// entry lands in the lower or the upper half, at its end or its start, with
// every code of the entries moved given anew.
TEST(BlockedSweepLineTest, AnEntryPutInAFullBlockLandsInTheRightHalf) {
    constexpr int kFull = BlockedSweepLine::kCapacity;
    for (int at = 0; at <= kFull; ++at) {
        SCOPED_TRACE(testing::Message() << "put on place " << at);
        LineAndReference line(static_cast<unsigned>(at));
        ASSERT_NO_FATAL_FAILURE(line.Lay(kFull / 2)); // one half-full block
        for (int i = kFull / 2; i < kFull; ++i) {
            ASSERT_NO_FATAL_FAILURE(line.InsertAt(static_cast<size_t>(i)));
        }
        ASSERT_NO_FATAL_FAILURE(line.InsertAt(static_cast<size_t>(at)));
        ASSERT_EQ(line.Size(), size_t(kFull) + 1);
        ASSERT_NO_FATAL_FAILURE(line.CheckWhole());
    }
}

} // namespace
