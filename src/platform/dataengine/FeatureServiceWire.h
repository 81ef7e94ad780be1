#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The byte layout the feature web service and its clients share: every reply
// and every edit body starts with its total length, a check word and a
// status, all big-endian.
namespace featurewire {

// Combined with a message's total length by exclusive or to form its check
// word; the same in both directions.
inline constexpr uint32_t kCheckConstant = 0x4F52424CU;
inline constexpr size_t kHeaderSize = 10;

inline uint32_t CheckWord(uint32_t totalLength) {
    return totalLength ^ kCheckConstant;
}

// Statuses of a reply: 0 success, 1 to 11 failures.
enum Status : int16_t {
    kOk = 0,
    kNoService = 1,
    kNotFeatureService = 2,
    kNoDataSource = 3,
    kConnectFailed = 4,
    kNoLayer = 5,
    kQueryFailed = 6,
    kEmptyResult = 7,
    kBadWhereClause = 8,
    kBadSpatialFilter = 9,
    kBadSrs = 10,
    kSessionTimeOut = 11,
};

// Appends big-endian values.
class Writer {
public:
    void Int16(int16_t value) { Unsigned(static_cast<uint16_t>(value), 2); }
    void Int32(int32_t value) { Unsigned(static_cast<uint32_t>(value), 4); }
    void UInt32(uint32_t value) { Unsigned(value, 4); }
    void Float(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Unsigned(bits, 4);
    }
    void Double(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        Unsigned(static_cast<uint32_t>(bits >> 32), 4);
        Unsigned(static_cast<uint32_t>(bits), 4);
    }
    void Bytes(std::string_view bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    // A length-prefixed text.
    void Text(std::string_view bytes) {
        Int32(static_cast<int32_t>(bytes.size()));
        Bytes(bytes);
    }
    // Overwrites four bytes at `offset` (the length of a header written last).
    void PatchUInt32(size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            m_bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    // Length, check word and status of the message written so far, put in
    // front of it.
    void SealMessage(int16_t status) {
        Writer header;
        const auto total = static_cast<uint32_t>(m_bytes.size() + kHeaderSize);
        header.UInt32(total);
        header.UInt32(CheckWord(total));
        header.Int16(status);
        m_bytes.insert(m_bytes.begin(), header.m_bytes.begin(), header.m_bytes.end());
    }
    const std::vector<uint8_t> &Data() const { return m_bytes; }
    std::vector<uint8_t> &Data() { return m_bytes; }

private:
    void Unsigned(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i)
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    std::vector<uint8_t> m_bytes;
};

// Reads big-endian values and never past the end: a read that would sets
// the failed flag and yields zero.
class Reader {
public:
    Reader(const uint8_t *data, size_t length) : m_data(data), m_length(data ? length : 0) {}

    bool Failed() const { return m_failed; }
    size_t Remaining() const { return m_length - m_offset; }

    int16_t Int16() { return static_cast<int16_t>(Unsigned(2)); }
    int32_t Int32() { return static_cast<int32_t>(Unsigned(4)); }
    uint32_t UInt32() { return Unsigned(4); }
    float Float() {
        const uint32_t bits = Unsigned(4);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    double Double() {
        const uint64_t high = Unsigned(4);
        const uint64_t bits = high << 32 | Unsigned(4);
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }
    // `count` bytes; empty (and failed) when fewer are left or count < 0.
    std::string Bytes(int64_t count) {
        if (count < 0 || static_cast<uint64_t>(count) > Remaining()) {
            m_failed = true;
            m_offset = m_length;
            return {};
        }
        std::string bytes(reinterpret_cast<const char *>(m_data + m_offset),
                          static_cast<size_t>(count));
        m_offset += static_cast<size_t>(count);
        return bytes;
    }

private:
    uint32_t Unsigned(int count) {
        if (Remaining() < static_cast<size_t>(count)) {
            m_failed = true;
            m_offset = m_length;
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | m_data[m_offset++];
        return value;
    }

    const uint8_t *m_data;
    size_t m_length;
    size_t m_offset = 0;
    bool m_failed = false;
};

} // namespace featurewire
