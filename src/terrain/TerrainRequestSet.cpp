/*
 * Requests sit in doubly linked lists threaded through the diamonds themselves, one list per
 * category and tile level, so queueing allocates nothing. Add files a diamond, SetCategory and
 * Promote move it to another list, and Pop chooses one and takes it out through Remove. These
 * moves all go through Link and Unlink, which keep the counters in step with the lists; the
 * callers then bring the event into line with the pending count.
 */
#include "terrain/TerrainRequestSet.h"

#include <algorithm>

#include "terrain/CTerrainDiamond.h"

// Unlink works the list out again from the tile level, so that level must not change while the
// diamond is queued. Level 23, for example, shares list 19.
int TerrainRequestSet::LevelOf(const CTerrainDiamond *diamond) {
    return std::clamp(diamond->TileLevel(), 0, kLevels - 1);
}

void TerrainRequestSet::Init() {
    Clear();
    m_event.Reset();
}

void TerrainRequestSet::Link(CTerrainDiamond *d, uint8_t category) {
    CTerrainDiamond *&head = m_heads[SlotOf(category)][LevelOf(d)];
    d->requestPrev = nullptr;
    d->requestNext = head;
    if (head)
        head->requestPrev = d;
    head = d;
    d->requestCategory = category;
    ++m_count[SlotOf(category)];
}

// Needs the category the diamond was linked with, and leaves it set: the caller links again or
// zeroes it.
void TerrainRequestSet::Unlink(CTerrainDiamond *d) {
    CTerrainDiamond *&head = m_heads[SlotOf(d->requestCategory)][LevelOf(d)];
    if (d->requestPrev)
        d->requestPrev->requestNext = d->requestNext;
    else
        head = d->requestNext;
    if (d->requestNext)
        d->requestNext->requestPrev = d->requestPrev;
    d->requestPrev = d->requestNext = nullptr;
    --m_count[SlotOf(d->requestCategory)];
}

void TerrainRequestSet::SignalPendingChange(int32_t before) {
    const int32_t now = PendingCount();
    if (before == 0 && now > 0)
        m_event.Set();
    else if (before > 0 && now == 0)
        m_event.Reset();
}

void TerrainRequestSet::Add(CTerrainDiamond *d, int32_t mode) {
    if (d->requestCategory != 0) {
        // Mode 1 followed by 2 becomes 3, and a 3 stays; the category is not chosen anew.
        if (d->requestMode != 3 && d->requestMode != mode)
            d->requestMode = 3;
        return;
    }
    const int32_t before = PendingCount();
    uint8_t category = kSplitVisible;
    if (d->IsOutside())
        category = kOutside;
    else if (d->IsTile() && d->IsActive() &&
             (d->splitBits & CTerrainDiamond::kKidSplitMask) != CTerrainDiamond::kKidSplitMask)
        category = kVisible;
    Link(d, category);
    d->requestMode = mode;
    if (category != kOutside && before == 0 && PendingCount() == 1)
        m_event.Set();
}

void TerrainRequestSet::Promote(CTerrainDiamond *d) {
    if (d->requestCategory != kVisible && d->requestCategory != kSplitVisible)
        return;
    // Both categories count as pending, so the total and the event stay as they are.
    Unlink(d);
    Link(d, kRaised);
}

void TerrainRequestSet::Remove(CTerrainDiamond *d) {
    if (d->requestCategory == 0)
        return;
    Unlink(d);
    d->requestCategory = 0;
    d->requestMode = 0;
    if (PendingCount() == 0)
        m_event.Reset();
}

void TerrainRequestSet::SetCategory(CTerrainDiamond *d, uint8_t category) {
    if (d->requestCategory == 0 || d->requestCategory == category || d->requestCategory == kRaised)
        return;
    // Taken before the move: the last pending request going to category 4 gives 1 to 0 and resets
    // the event.
    const int32_t before = PendingCount();
    Unlink(d);
    Link(d, category);
    SignalPendingChange(before);
}

void TerrainRequestSet::Clear() {
    for (auto &heads : m_heads) {
        for (CTerrainDiamond *&head : heads) {
            for (CTerrainDiamond *d = head; d;) {
                // Read before the links are wiped, or the walk would end at the first entry.
                CTerrainDiamond *next = d->requestNext;
                d->requestPrev = d->requestNext = nullptr;
                d->requestCategory = 0;
                d->requestMode = 0;
                d = next;
            }
            head = nullptr;
        }
    }
    m_count.fill(0);
}

void TerrainRequestSet::ResetVisibleSamples() {
    for (int slot : {kSlot3, kSlot1, kSlot2})
        for (CTerrainDiamond *head : m_heads[slot])
            for (CTerrainDiamond *d = head; d; d = d->requestNext)
                d->visibleSamples = 0;
}

bool TerrainRequestSet::Pop(int64_t &tileId, int32_t &mode) {
    if (PendingCount() == 0)
        return false;
    CTerrainDiamond *chosen = nullptr;
    if (m_count[kSlot3] > 0) {
        // Stops at the finest level that has an entry; on equal priority the one nearer the head,
        // queued later, wins.
        for (int level = kLevels - 1; level >= 0 && !chosen; --level) {
            for (CTerrainDiamond *d = m_heads[kSlot3][level]; d; d = d->requestNext)
                if (!chosen || d->priority > chosen->priority)
                    chosen = d;
        }
    } else {
        // Looks through all levels. With 40 samples at levels 3 and 7, level 3 wins; 41 at level 7
        // would beat it.
        for (int level = 0; level < kLevels; ++level) {
            for (int slot : {kSlot1, kSlot2})
                for (CTerrainDiamond *d = m_heads[slot][level]; d; d = d->requestNext)
                    if (!chosen || d->visibleSamples > chosen->visibleSamples)
                        chosen = d;
        }
    }
    if (!chosen)
        return false;
    tileId = chosen->TileId();
    mode = chosen->requestMode;
    // Comes after the mode is copied, since Remove zeroes it.
    Remove(chosen);
    return true;
}
