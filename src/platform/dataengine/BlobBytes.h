#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// The bytes of a blob the data engine serves (index pages, models, routes),
// written field by field in the machine's little-endian order. Used where
// blobs are made rather than read: generated cities, test pages and seeds.
class BlobBytes {
public:
    template <class T> BlobBytes &Put(const T &value) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof(T));
        return *this;
    }
    BlobBytes &Append(const std::vector<uint8_t> &bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Overwrites a value put earlier at `offset`: a count known only once
    // the records it counts are written.
    template <class T> void PutAt(size_t offset, const T &value) {
        std::memcpy(m_bytes.data() + offset, &value, sizeof(T));
    }
    const std::vector<uint8_t> &Get() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};
