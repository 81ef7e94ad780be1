#pragma once

#include <cstddef>
#include <cstdint>

// One decoded video frame as the graph hands it to its frame hook: 24-bit
// blue-green-red pixels, rows bottom-up and tightly packed. The bytes belong
// to the graph and stay valid only during the hook.
class IMediaSample {
public:
    IMediaSample(uint8_t *data, size_t length) : m_data(data), m_length(length) {}

    // 0 and the buffer when the sample holds one, 1 otherwise.
    int GetPointer(uint8_t **buffer) const {
        if (!buffer)
            return 1;
        *buffer = m_data;
        return m_data ? 0 : 1;
    }
    size_t GetActualDataLength() const { return m_data ? m_length : 0; }

private:
    uint8_t *m_data;
    size_t m_length;
};
