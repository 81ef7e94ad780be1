#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// One decoded video frame as the graph hands it to its frame hook: 24-bit
// blue-green-red pixels, rows bottom-up and tightly packed. The bytes belong
// to the graph and stay valid only during the hook.
class IMediaSample {
public:
    IMediaSample(uint8_t *data, size_t length) : m_data(data), m_length(length) {}
    // A frame at the start of a buffer the graph can give away.
    IMediaSample(std::vector<uint8_t> &buffer, size_t length)
        : m_data(buffer.data()), m_length(length), m_buffer(&buffer) {}

    // For a hook that keeps the frame: `buffer` takes over the graph's
    // buffer, cut to the frame's length, and the graph takes what `buffer`
    // held, to decode a later frame into. The frame changes hands without a
    // copy, and the graph no longer writes into what the hook keeps. False,
    // and nothing exchanged, when the sample's bytes are not the graph's to
    // give (the hook then copies them).
    bool ExchangeBuffer(std::vector<uint8_t> &buffer) {
        if (!m_buffer || !m_data || m_buffer == &buffer)
            return false;
        std::swap(*m_buffer, buffer);
        buffer.resize(m_length);
        m_buffer = nullptr;
        m_data = buffer.data();
        return true;
    }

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
    std::vector<uint8_t> *m_buffer = nullptr;
};
