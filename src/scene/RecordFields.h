#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Vector3D.h"
#include "scene/ReadVisitor.h"
#include "scene/RecordWire.h"
#include "scene/RecordWriter.h"
#include "scene/WriteVisitor.h"

// The stored fields of a record part described once, as a table the reader
// and the writer both walk (in the way a table of field definitions is read
// by one loop): each row names the field, its wire type, where its value
// lives (a member, or a getter and a setter), and the first file version
// that holds it. A field's default is the value its owner has before the read
// (a struct's member initialiser, a made object's own value): a file cut
// short leaves it, as every other read of a damaged file does.
//
// Only flat runs of fields are described; vertex lists, nested parts and
// conditional blocks stay hand-written beside the table that they follow or
// precede.

// The value type of a wire type.
template <RecordWire W> struct RecordWireValue { using type = std::wstring; };
template <> struct RecordWireValue<RecordWire::U8> { using type = uint8_t; };
template <> struct RecordWireValue<RecordWire::Flag> { using type = bool; };
template <> struct RecordWireValue<RecordWire::I32> { using type = int32_t; };
template <> struct RecordWireValue<RecordWire::U32> { using type = uint32_t; };
template <> struct RecordWireValue<RecordWire::F32> { using type = float; };
template <> struct RecordWireValue<RecordWire::F64> { using type = double; };
template <> struct RecordWireValue<RecordWire::Vec3> { using type = kmt::Vector3D; };

// One described field of a record part whose values live in Owner.
template <class Owner> struct RecordField {
    const char *name = nullptr;
    RecordWire wire = RecordWire::U8;
    // The versions that hold the field: from since to until, both included.
    uint32_t since = 0;
    uint32_t until = UINT32_MAX;
    void (*write)(WriteVisitor &visitor, const Owner &owner) = nullptr;
    // objectType: the record's type code, for the resource checks of paths.
    void (*read)(ReadVisitor &visitor, Owner &owner, uint8_t objectType) = nullptr;

    bool HeldIn(uint32_t version) const { return version >= since && version <= until; }
    // The same field, held by files up to the version only.
    RecordField Until(uint32_t last) const {
        RecordField field = *this;
        field.until = last;
        return field;
    }
};

namespace record_fields {

template <RecordWire W>
void Put(WriteVisitor &visitor, const typename RecordWireValue<W>::type &value) {
    RecordWriter w(visitor.Stream());
    if constexpr (W == RecordWire::U8)
        w.U8(value);
    else if constexpr (W == RecordWire::Flag)
        w.Flag(value);
    else if constexpr (W == RecordWire::I32)
        w.I32(value);
    else if constexpr (W == RecordWire::U32)
        w.U32(value);
    else if constexpr (W == RecordWire::F32)
        w.F32(value);
    else if constexpr (W == RecordWire::F64)
        w.F64(value);
    else if constexpr (W == RecordWire::Vec3)
        w.Vec3(value);
    else if constexpr (W == RecordWire::StoredPath || W == RecordWire::FoundPath)
        visitor.WritePath(value);
    else
        w.WStr(value);
}

template <RecordWire W>
typename RecordWireValue<W>::type Get(ReadVisitor &visitor, uint8_t objectType,
                                      const typename RecordWireValue<W>::type &preset) {
    RecordReader &r = visitor.Reader();
    if constexpr (W == RecordWire::U8)
        return r.U8(preset);
    else if constexpr (W == RecordWire::Flag)
        return r.Flag(preset);
    else if constexpr (W == RecordWire::I32)
        return r.I32(preset);
    else if constexpr (W == RecordWire::U32)
        return r.U32(preset);
    else if constexpr (W == RecordWire::F32)
        return r.F32(preset);
    else if constexpr (W == RecordWire::F64)
        return r.F64(preset);
    else if constexpr (W == RecordWire::Vec3) {
        (void)preset;
        return visitor.ReadVec3();
    } else if constexpr (W == RecordWire::StoredPath)
        return visitor.StoredResource(objectType, r.WStr());
    else if constexpr (W == RecordWire::FoundPath) {
        const std::wstring path = r.WStr();
        return visitor.CheckResource(objectType, path) ? path : preset;
    } else if constexpr (W == RecordWire::AdmittedName)
        return visitor.AdmittedName(objectType, r.WStr());
    else
        return r.WStr();
}

template <class Class, class Member> Class OwnerOf(Member Class::*);
template <class Class, class Result, class... Args> Class OwnerOf(Result (Class::*)(Args...));
template <class Class, class Result, class Arg> Arg ArgumentOf(Result (Class::*)(Arg));

} // namespace record_fields

// A field held in a data member of the owner.
template <RecordWire W, auto Member> auto FieldAt(const char *name, uint32_t since = 0) {
    using Owner = decltype(record_fields::OwnerOf(Member));
    using Value = typename RecordWireValue<W>::type;
    using Held = std::remove_cvref_t<decltype(std::declval<Owner &>().*Member)>;
    RecordField<Owner> field;
    field.name = name;
    field.wire = W;
    field.since = since;
    field.write = [](WriteVisitor &visitor, const Owner &owner) {
        record_fields::Put<W>(visitor, static_cast<Value>(owner.*Member));
    };
    field.read = [](ReadVisitor &visitor, Owner &owner, uint8_t objectType) {
        owner.*Member = static_cast<Held>(
            record_fields::Get<W>(visitor, objectType, static_cast<Value>(owner.*Member)));
    };
    return field;
}

// A field reached through the owner's getter and setter (Owner named where
// they are a base's).
template <RecordWire W, auto Getter, auto Setter,
          class Owner = decltype(record_fields::OwnerOf(Setter))>
auto FieldVia(const char *name, uint32_t since = 0) {
    using Value = typename RecordWireValue<W>::type;
    using Argument = std::remove_cvref_t<decltype(record_fields::ArgumentOf(Setter))>;
    RecordField<Owner> field;
    field.name = name;
    field.wire = W;
    field.since = since;
    field.write = [](WriteVisitor &visitor, const Owner &owner) {
        record_fields::Put<W>(visitor, static_cast<Value>((const_cast<Owner &>(owner).*Getter)()));
    };
    field.read = [](ReadVisitor &visitor, Owner &owner, uint8_t objectType) {
        (owner.*Setter)(static_cast<Argument>(
            record_fields::Get<W>(visitor, objectType, static_cast<Value>((owner.*Getter)()))));
    };
    return field;
}

// The walks of a described part: every field the version holds, in order.
template <class Owner>
void WriteFields(WriteVisitor &visitor, const Owner &owner,
                 std::span<const RecordField<Owner>> fields) {
    for (const RecordField<Owner> &field : fields)
        if (field.HeldIn(visitor.Version()))
            field.write(visitor, owner);
}

template <class Owner>
void ReadFields(ReadVisitor &visitor, Owner &owner, uint8_t objectType,
                std::span<const RecordField<Owner>> fields) {
    for (const RecordField<Owner> &field : fields)
        if (field.HeldIn(visitor.Version()))
            field.read(visitor, owner, objectType);
}

// What a kind's description tells about its fields (ObjectKind): the parts'
// rows in stored order.
template <class Owner, size_t N>
void AppendDescription(std::vector<RecordFieldInfo> &out, const RecordField<Owner> (&fields)[N]) {
    for (const RecordField<Owner> &field : fields)
        out.push_back({field.name, field.wire, field.since, field.until});
}

template <class... Parts> std::vector<RecordFieldInfo> Described(const Parts &...parts) {
    std::vector<RecordFieldInfo> out;
    (AppendDescription(out, parts), ...);
    return out;
}
