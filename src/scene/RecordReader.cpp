/*
 * Decodes length prefixes through I32 and compares them with the bytes left before allocating or
 * moving, sharing one failure flag across strings, counts and skips.
 */
#include "scene/RecordReader.h"

#include <algorithm>

#include "platform/text/Utf16.h"

std::string RecordReader::Str8() {
    const int32_t count = I32();
    if (count <= 0 || m_failed)
        return {};
    if (count > m_stream.Remaining()) {
        m_failed = true;
        return {};
    }
    std::string text(static_cast<size_t>(count), '\0');
    m_stream.Read(text.data(), count);
    return text;
}

std::wstring RecordReader::WStr() {
    const int32_t count = I32();
    if (count <= 0 || m_failed)
        return {};
    // The count is in two-byte units; widening first keeps 0x40000000 from overflowing 32 bits and
    // slipping past this check.
    if (static_cast<int64_t>(count) * 2 > m_stream.Remaining()) {
        m_failed = true;
        return {};
    }
    std::u16string units(static_cast<size_t>(count), u'\0');
    m_stream.Read(units.data(), count * 2);
    return platform::Utf16ToWide(units);
}

int32_t RecordReader::Count(int32_t minBytesPerElement) {
    const int32_t count = I32();
    if (m_failed)
        return 0;
    // With a minimum of 16, a count of 5 needs 80 bytes left; a minimum of 0 or less leaves only
    // the sign check.
    if (count < 0 ||
        static_cast<int64_t>(count) * std::max(minBytesPerElement, 0) > m_stream.Remaining()) {
        m_failed = true;
        return 0;
    }
    return count;
}

void RecordReader::Skip(int32_t n) {
    if (m_failed)
        return;
    if (n < 0 || n > m_stream.Remaining()) {
        m_failed = true;
        return;
    }
    m_stream.Skip(n);
}
