#pragma once

#include <cstdint>

// The wire types of the stored fields of project and group file records.
enum class RecordWire : uint8_t {
    U8,
    Flag,
    I32,
    U32,
    F32,
    F64,
    Vec3,
    WStr,
    // A resource path: written as the packer wants it stored, read back as
    // stored once the data-path policy admits it (the name is kept even when
    // the file is missing).
    StoredPath,
    // A resource path read back only when the file is found; written as the
    // packer wants it stored.
    FoundPath,
    // A file name kept exactly as given on writing; read back unless the
    // data-path policy refuses it.
    AdmittedName,
};

// One described field of a record as a kind tells it (see RecordFields).
struct RecordFieldInfo {
    const char *name = nullptr;
    RecordWire wire = RecordWire::U8;
    // The versions that hold the field: from since to until, both included.
    uint32_t since = 0;
    uint32_t until = UINT32_MAX;
};
