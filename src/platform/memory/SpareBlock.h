#pragma once

#include <cstddef>
#include <memory>

#include "platform/memory/ReservedBlock.h"

namespace platform {

// The block of the last large buffer (a project written or read whole), kept
// for the next one with its pages in place: a viewer saves and loads the same
// large project again and again, and fresh pages cost a fault and a clearing
// each (on a virtual machine a fault is dear). One block is kept, the one with
// the most pages committed; safe from any thread.

// The kept block when it can hold `capacity` bytes, else null (it stays kept).
std::unique_ptr<ReservedBlock> TakeSpareBlock(size_t capacity);
// Whether a kept block could hold `capacity` bytes; a hint, as another thread
// may take it first.
bool HasSpareBlock(size_t capacity);
// Keeps `block` unless the kept one has more pages committed or `block` has
// more than 256 MiB committed (then its memory goes back to the system).
void KeepSpareBlock(std::unique_ptr<ReservedBlock> block);

} // namespace platform
