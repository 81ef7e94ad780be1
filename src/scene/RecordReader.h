#pragma once

#include <cstdint>
#include <string>

#include "scene/CMemoryStream.h"

// Reads values of a file from outside the process through a stream and
// remembers whether the file was damaged: cut short, or holding a count or a
// length that the remaining bytes cannot back. Every count is checked against
// what remains before the caller allocates or loops on it, so a hostile file
// can neither allocate much nor spin for long; once failed, every later read
// yields its preset and consumes nothing.
class RecordReader {
public:
    explicit RecordReader(CMemoryStream &stream) : m_stream(stream) {}

    CMemoryStream &Stream() { return m_stream; }
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }
    int32_t Remaining() const { return m_failed ? 0 : m_stream.Remaining(); }

    template <class T> T Value(T preset = T{}) {
        if (m_failed)
            return preset;
        T value = preset;
        if (!m_stream.ReadValue(value)) {
            m_failed = true;
            return preset;
        }
        return value;
    }
    uint8_t U8(uint8_t preset = 0) { return Value<uint8_t>(preset); }
    int32_t I32(int32_t preset = 0) { return Value<int32_t>(preset); }
    uint32_t U32(uint32_t preset = 0) { return Value<uint32_t>(preset); }
    float F32(float preset = 0.0f) { return Value<float>(preset); }
    double F64(double preset = 0.0) { return Value<double>(preset); }
    bool Flag(bool preset = false) { return U8(preset ? 1 : 0) != 0; }

    // A count of 0 or less is an empty string (as the stream reads it); a
    // count beyond the remaining bytes marks the file damaged.
    std::string Str8();
    std::wstring WStr();
    // A count of elements of at least minBytesPerElement bytes each: negative
    // or more than the remaining bytes can hold marks the file damaged and
    // yields 0.
    int32_t Count(int32_t minBytesPerElement);
    // Skips n bytes, which must be there.
    void Skip(int32_t n);

private:
    CMemoryStream &m_stream;
    bool m_failed = false;
};
