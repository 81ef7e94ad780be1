#pragma once

#include <array>
#include <cstdint>

#include "platform/sync/Event.h"

class CTerrainDiamond;

// The tile requests the terrain loader thread serves. Every tile entering
// the mesh is queued with a mode (1 imagery, 2 heights, 3 both) in one of
// four categories, each with one list per tile level:
//   1  visible, drawn at least in part at its own level
//   2  visible, all four kids split (and every other case not 1 or 4)
//   3  raised again: served before 1 and 2, finest level first
//   4  outside the view frustum: never popped
// A request is pending in categories 1 to 3; the request event is set when
// the pending count goes from 0 to 1 and reset when it drops to 0.
//
// Lists run through the diamonds' request links; new entries go to the head.
// Every member is called under the engine's node lock.
class TerrainRequestSet {
public:
    static constexpr int kLevels = 20;
    static constexpr uint8_t kVisible = 1;
    static constexpr uint8_t kSplitVisible = 2;
    static constexpr uint8_t kRaised = 3;
    static constexpr uint8_t kOutside = 4;

    void Init();
    // Queues D, or widens a queued request's mode to 3 when it differs.
    void Add(CTerrainDiamond *diamond, int32_t mode);
    // A queued request of category 1 or 2 moves to category 3.
    void Promote(CTerrainDiamond *diamond);
    void Remove(CTerrainDiamond *diamond);
    // c is 1, 2 or 4; raised-again requests keep their category.
    void SetCategory(CTerrainDiamond *diamond, uint8_t category);
    // Forgets every request; the event is left as it is.
    void Clear();
    void ResetVisibleSamples();
    // The next request: category 3 first (finest level, then highest
    // priority); otherwise the most visible of categories 1 and 2, levels
    // ascending. False when nothing is pending. The diamond leaves the set.
    bool Pop(int64_t &tileId, int32_t &mode);

    int32_t PendingCount() const { return m_count[kSlot3] + m_count[kSlot1] + m_count[kSlot2]; }
    int32_t Count(uint8_t category) const { return m_count[SlotOf(category)]; }
    // Head of the list of a category and tile level (tests, the measuring
    // pass).
    CTerrainDiamond *Head(uint8_t category, int level) const {
        return m_heads[SlotOf(category)][level];
    }
    platform::Event &RequestEvent() { return m_event; }

private:
    // Lists and counters are kept in the order: category 3, 1, 2, 4.
    enum Slot { kSlot3 = 0, kSlot1 = 1, kSlot2 = 2, kSlot4 = 3 };
    static int SlotOf(uint8_t category) {
        return category == 3 ? kSlot3 : category == 1 ? kSlot1 : category == 2 ? kSlot2 : kSlot4;
    }
    static int LevelOf(const CTerrainDiamond *diamond);

    void Link(CTerrainDiamond *diamond, uint8_t category);
    void Unlink(CTerrainDiamond *diamond);
    void SignalPendingChange(int32_t before);

    std::array<std::array<CTerrainDiamond *, kLevels>, 4> m_heads{};
    std::array<int32_t, 4> m_count{};
    platform::Event m_event{false, false};
};
