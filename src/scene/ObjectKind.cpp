/*
 * Keeps a process-wide table of object kinds indexed by the one-byte type code, so its 256 slots
 * cover each possible code without a bounds check. Register and Find share one mutex.
 */
#include "scene/ObjectKind.h"

#include <array>
#include <mutex>

#include "scene/CLocation.h"
#include "scene/ReadVisitor.h"

namespace ObjectKinds {
namespace {

struct Table {
    std::mutex mutex;
    std::array<ObjectKind, 256> kinds{};
    std::array<bool, 256> registered{};
};

// Built on the first call, so it is ready even during static initialization.
Table &Kinds() {
    static Table table;
    return table;
}

} // namespace

void Register(const ObjectKind &kind) {
    Table &table = Kinds();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.kinds[kind.typeCode] = kind;
    table.registered[kind.typeCode] = true;
}

const ObjectKind *Find(uint8_t typeCode) {
    Table &table = Kinds();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Slots never move, so the pointer outlives the lock; registering the code again changes the
    // kind behind it.
    return table.registered[typeCode] ? &table.kinds[typeCode] : nullptr;
}

} // namespace ObjectKinds

void RegisterSceneKinds() {
    ObjectKind location;
    location.typeCode = CLocation::kType;
    location.create = CreateDefault<CLocation>;
    location.read = [](ReadVisitor &visitor, CInfoTreeItem &item) {
        if (auto *node = dynamic_cast<CLocation *>(&item))
            visitor.apply(*node);
    };
    ObjectKinds::Register(location);
}
