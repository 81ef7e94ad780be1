#pragma once

#include <cstddef>

// Memory for the scene's objects: blocks of up to 4 KiB in 64-byte size
// classes, cut from one address range reserved once and backed by huge pages.
// A project load makes objects by the hundred thousand; here each costs a
// lock and a pop or a bump instead of a walk through the general heap, and a
// page fault per 2 MiB instead of per 4 KiB. A freed block goes back to its
// class and serves the next object of that size (the memory stays with the
// process for that).
//
// Safe from any thread. Larger blocks, and any once the range is used up,
// come from the general heap; Free tells them apart by address.
namespace ObjectPool {

void *Allocate(std::size_t bytes);
// bytes: the size given to Allocate.
void Free(void *block, std::size_t bytes) noexcept;

// Size-class limit and granule.
inline constexpr std::size_t kLargestBlock = 4096;
inline constexpr std::size_t kGranule = 64;

} // namespace ObjectPool
