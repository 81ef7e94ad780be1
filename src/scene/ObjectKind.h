#pragma once

#include <cstdint>
#include <vector>

#include "scene/RecordWire.h"

class CInfoTreeItem;
class ReadVisitor;
class WriteVisitor;

// How one kind of tree item is stored in project and group files: its record
// type code, a default-filled object for the reader to fill, and the
// functions that read and write its whole record (base part first). Each
// kind registers itself next to its class; the scene's ReadVisitor and
// WriteVisitor find it by the type code and know no kind by name.
struct ObjectKind {
    using Create = CInfoTreeItem *(*)();
    using Read = void (*)(ReadVisitor &visitor, CInfoTreeItem &item);
    // False when the item is not of the kind's class (nothing written).
    using Write = bool (*)(WriteVisitor &visitor, CInfoTreeItem &item);

    uint8_t typeCode = 0;
    Create create = nullptr;
    Read read = nullptr;
    // Null for kinds whose record the scene's own visits write.
    Write write = nullptr;
    // The described fields of the kind's record, its bases' parts first; the
    // round trip of every kind walks them. Null for kinds whose record the
    // scene's own visits write.
    using Describe = std::vector<RecordFieldInfo> (*)();
    Describe describe = nullptr;
};

// A kind stored as class Record (the class itself, or the nearest base whose
// record it shares) by the given functions.
template <class Record, long (*ReadRecord)(ReadVisitor &, Record &),
          long (*WriteRecord)(WriteVisitor &, Record &)>
ObjectKind MakeObjectKind(uint8_t typeCode, ObjectKind::Create create,
                          ObjectKind::Describe describe = nullptr) {
    ObjectKind kind;
    kind.typeCode = typeCode;
    kind.create = create;
    kind.describe = describe;
    kind.read = [](ReadVisitor &visitor, CInfoTreeItem &item) {
        if (auto *record = dynamic_cast<Record *>(&item))
            ReadRecord(visitor, *record);
    };
    kind.write = [](WriteVisitor &visitor, CInfoTreeItem &item) {
        auto *record = dynamic_cast<Record *>(&item);
        if (record == nullptr)
            return false;
        WriteRecord(visitor, *record);
        return true;
    };
    return kind;
}

template <class Stored> CInfoTreeItem *CreateDefault() {
    return new Stored();
}

namespace ObjectKinds {
// Registers (or replaces) the kind of its type code.
void Register(const ObjectKind &kind);
// The kind of a type code; null when none is registered.
const ObjectKind *Find(uint8_t typeCode);
} // namespace ObjectKinds

// The kinds the scene itself defines (plain locations).
void RegisterSceneKinds();
