#include "platform/memory/SpareBlock.h"

#include <mutex>

namespace platform {

namespace {

struct Spare {
    std::mutex lock;
    std::unique_ptr<ReservedBlock> block;
};

// Never destroyed: buffers may die during the process's static teardown.
Spare &TheSpare() {
    static Spare *const spare = new Spare;
    return *spare;
}

// A block kept holds its pages for the rest of the process: one left by a
// rare huge project must not pin that much memory for good.
constexpr size_t kMostKeptBytes = size_t{256} << 20;

} // namespace

std::unique_ptr<ReservedBlock> TakeSpareBlock(size_t capacity) {
    Spare &spare = TheSpare();
    std::lock_guard<std::mutex> lock(spare.lock);
    if (!spare.block || spare.block->Capacity() < capacity)
        return nullptr;
    return std::move(spare.block);
}

bool HasSpareBlock(size_t capacity) {
    Spare &spare = TheSpare();
    std::lock_guard<std::mutex> lock(spare.lock);
    return spare.block && spare.block->Capacity() >= capacity;
}

void KeepSpareBlock(std::unique_ptr<ReservedBlock> block) {
    if (!block || block->Data() == nullptr || block->Committed() > kMostKeptBytes)
        return;
    Spare &spare = TheSpare();
    std::lock_guard<std::mutex> lock(spare.lock);
    if (!spare.block || spare.block->Committed() < block->Committed())
        spare.block = std::move(block);
}

} // namespace platform
