#pragma once

#include <cstdint>
#include <vector>

#include "core/Locker.h"

// The cell allocator of the glyph atlas: one bit per cell, set while a glyph
// holds the cell. Each operation takes the allocator's own lock (a leaf).
class BitSpaceManager : public Locker {
public:
    BitSpaceManager();

    // False when the cell is out of range or already taken.
    bool Take(int32_t cell);
    // All or nothing: false (and nothing freed) when a cell is out of range
    // or free.
    bool FreeCells(const std::vector<int32_t> &cells);
    // Lowest free cell, or -1.
    int32_t FirstFree();
    // Kept bits keep their value; added bits are free.
    void SetCount(int32_t count);
    // Every cell free.
    void Reset();
    int32_t Count();
    bool IsTaken(int32_t cell);

private:
    std::vector<bool> m_bits;
    int32_t m_count;
};
