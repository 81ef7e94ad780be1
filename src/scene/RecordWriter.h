#pragma once

#include <cstdint>
#include <string>

#include "core/Vector3D.h"
#include "scene/CMemoryStream.h"

// Appends the values of a record to a stream in the file's byte layout; the
// writing counterpart of RecordReader.
class RecordWriter {
public:
    explicit RecordWriter(CMemoryStream &stream) : m_stream(stream) {}

    void U8(uint8_t v) { m_stream.WriteValue(v); }
    void Flag(bool v) { U8(v ? 1 : 0); }
    void I32(int32_t v) { m_stream.WriteValue(v); }
    void U32(uint32_t v) { m_stream.WriteValue(v); }
    void F32(float v) { m_stream.WriteValue(v); }
    void F64(double v) { m_stream.WriteValue(v); }
    void Vec3(const kmt::Vector3D &v) {
        F64(v.x);
        F64(v.y);
        F64(v.z);
    }
    void Str8(const std::string &s) { m_stream.WriteString8(s); }
    void WStr(const std::wstring &s) { m_stream.WriteWString(s); }

private:
    CMemoryStream &m_stream;
};
