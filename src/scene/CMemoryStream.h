#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace platform {
class ReservedBlock;
}

// Reverses the order of n bytes in place; the operation behind the reverse
// flag of the stream (big-endian records of the feature blocks and the web
// service).
void ReverseBytes(void *bytes, int32_t n);

// Byte stream through which every binary record of the engine is written and
// read. A stream is either a writer that owns a growable buffer or a reader
// laid over bytes someone else owns.
//
// While writing, GetSize() is the capacity in the 4096-byte steps the record
// writers expect, but the memory behind it grows geometrically, so a large
// project costs a linear number of copied bytes rather than a quadratic one.
// Past a few megabytes the bytes move once into a reserved block that grows
// in place (a project of 100,000 objects is tens of megabytes): no further
// copies, and fresh memory in huge pages.
class CMemoryStream {
public:
    static constexpr int32_t kGrowthStep = 4096;
    // Size from which a writer's bytes live in a reserved block.
    static constexpr int32_t kBlockThreshold = 2 << 20;

    // Writer: a fresh 4096-byte buffer.
    CMemoryStream();
    // Reader over a caller's buffer, which the stream never frees.
    CMemoryStream(const void *data, int32_t size);
    ~CMemoryStream();

    CMemoryStream(const CMemoryStream &) = delete;
    CMemoryStream &operator=(const CMemoryStream &) = delete;

    // Appends n bytes (byte-reversed with reverse set; the caller's bytes are
    // left unchanged). Returns n.
    int32_t Write(const void *source, int32_t n, bool reverse = false) {
        // Records are written a value at a time: the common case stays inline.
        if (!reverse && n > 0 && n < m_size - m_position) {
            std::memcpy(m_data + m_position, source, static_cast<size_t>(n));
            m_position += n;
            return n;
        }
        return WriteSlow(source, n, reverse);
    }
    // Copies min(n, remaining) bytes; bytes of the destination beyond that
    // keep what the caller put there. Returns the count copied.
    int32_t Read(void *destination, int32_t n, bool reverse = false) {
        if (!reverse && n > 0 && n <= m_size - m_position) {
            std::memcpy(destination, m_data + m_position, static_cast<size_t>(n));
            m_position += n;
            return n;
        }
        return ReadSlow(destination, n, reverse);
    }
    void Skip(int32_t n);
    int32_t Tell() const { return m_position; }
    // Clamped to [0, size] so a damaged length can never move a reader
    // outside its buffer.
    void Seek(int32_t offset);

    uint8_t *GetData() { return m_data; }
    const uint8_t *GetData() const { return m_data; }
    int32_t GetSize() const { return m_size; }
    int32_t Remaining() const { return m_size - m_position; }
    bool OwnsData() const { return m_ownsData; }
    // Bytes moved from an old buffer to a new one by growth, for measuring.
    uint64_t GetBytesCopiedByGrowth() const { return m_bytesCopiedByGrowth; }

    template <class T> int32_t WriteValue(const T &value, bool reverse = false) {
        static_assert(std::is_trivially_copyable_v<T>);
        return Write(&value, static_cast<int32_t>(sizeof(T)), reverse);
    }
    // Leaves value as it was when the stream holds fewer than sizeof(T)
    // bytes; true when the whole value was read.
    template <class T> bool ReadValue(T &value, bool reverse = false) {
        static_assert(std::is_trivially_copyable_v<T>);
        return Read(&value, static_cast<int32_t>(sizeof(T)), reverse) ==
               static_cast<int32_t>(sizeof(T));
    }

    // Counted strings: a signed 32-bit count, then one byte per character
    // (8-bit) or one UTF-16 code unit per count (wide).
    void WriteString8(const std::string &text);
    void WriteWString(const std::wstring &text);
    // A count of 0 or less yields an empty string and consumes only the count.
    // A count larger than what remains yields the characters that are there;
    // nothing is allocated for the characters that are not.
    std::string ReadString8();
    std::wstring ReadWString();

private:
    int32_t WriteSlow(const void *source, int32_t n, bool reverse);
    int32_t ReadSlow(void *destination, int32_t n, bool reverse);
    void Grow(int32_t needed);
    // Puts the bytes into the reserved block (made on first use) with at
    // least `bytes` usable; false when no block can be had, so growth goes
    // on in ordinary memory.
    bool MoveIntoBlock(size_t bytes);

    uint8_t *m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_position = 0;
    bool m_ownsData = false;
    // Real allocation behind m_size while writing (>= m_size).
    size_t m_allocated = 0;
    uint64_t m_bytesCopiedByGrowth = 0;
    // Behind m_data once the stream outgrew kBlockThreshold.
    std::unique_ptr<platform::ReservedBlock> m_block;
};
