/*
 * Hands out numbered cells that a caller claims in two steps: FirstFree only reports a cell, Take
 * sets its bit. The lock covers one call, so another thread can claim the cell in between and Take
 * then answers false.
 */
#include "labels/BitSpaceManager.h"

namespace {

constexpr int32_t kInitialCells = 4;

} // namespace

BitSpaceManager::BitSpaceManager() : m_bits(kInitialCells, false), m_count(kInitialCells) {}

bool BitSpaceManager::Take(int32_t cell) {
    Lock();
    LockerGuard guard(this);
    if (cell < 0 || cell >= m_count || m_bits[size_t(cell)])
        return false;
    m_bits[size_t(cell)] = true;
    return true;
}

bool BitSpaceManager::FreeCells(const std::vector<int32_t> &cells) {
    Lock();
    LockerGuard guard(this);
    // The whole list is checked before a bit changes. A cell listed twice passes and is freed
    // once; an empty list answers true.
    for (int32_t cell : cells)
        if (cell < 0 || cell >= m_count || !m_bits[size_t(cell)])
            return false;
    for (int32_t cell : cells)
        m_bits[size_t(cell)] = false;
    return true;
}

int32_t BitSpaceManager::FirstFree() {
    Lock();
    LockerGuard guard(this);
    for (int32_t cell = 0; cell < m_count; ++cell)
        if (!m_bits[size_t(cell)])
            return cell;
    return -1;
}

void BitSpaceManager::SetCount(int32_t count) {
    Lock();
    LockerGuard guard(this);
    m_count = count < 0 ? 0 : count;
    // Bits cut off by shrinking are lost: growing again brings those cells back free.
    m_bits.resize(size_t(m_count), false);
}

void BitSpaceManager::Reset() {
    Lock();
    LockerGuard guard(this);
    m_bits.assign(size_t(m_count), false);
}

int32_t BitSpaceManager::Count() {
    Lock();
    LockerGuard guard(this);
    return m_count;
}

bool BitSpaceManager::IsTaken(int32_t cell) {
    Lock();
    LockerGuard guard(this);
    return cell >= 0 && cell < m_count && m_bits[size_t(cell)];
}
