/*
 * Holds an answer and the view of it that data() and length() report. m_blob owns the whole
 * answer, m_entry the archive entry last selected, and m_data points into one of them, so code
 * that replaces either vector must set m_data again. Assign stores a blob and shows it whole;
 * unzip then moves the view to an entry while the archive stays in m_blob.
 */
#include "platform/dataengine/FILEHANDLE.h"

#include <cstring>
#include <limits>
#include <utility>

#include "platform/dataengine/ZipArchive.h"

FILEHANDLE::FILEHANDLE(FILEHANDLE &&other) noexcept {
    *this = std::move(other);
}

FILEHANDLE &FILEHANDLE::operator=(FILEHANDLE &&other) noexcept {
    if (this == &other)
        return *this;
    // Worked out before the moves, after which the source's vectors no longer tell which one
    // m_data pointed into.
    const bool onEntry = other.m_data == other.m_entry.data() && !other.m_entry.empty();
    m_blob = std::move(other.m_blob);
    m_entry = std::move(other.m_entry);
    m_packed = other.m_packed;
    m_length = other.m_length;
    m_data = m_length ? (onEntry ? m_entry.data() : m_blob.data()) : nullptr;
    layer = other.layer;
    requestPath = std::move(other.requestPath);
    requestBody = other.requestBody;
    requestBodyLength = other.requestBodyLength;
    extraHeader = std::move(other.extraHeader);
    other.init();
    return *this;
}

void FILEHANDLE::init() {
    // Swapping with a temporary releases the memory, where clear would keep the capacity.
    std::vector<uint8_t>().swap(m_blob);
    std::vector<uint8_t>().swap(m_entry);
    m_packed = false;
    m_data = nullptr;
    m_length = 0;
    layer = nullptr;
    requestPath.clear();
    requestBody = nullptr;
    requestBodyLength = 0;
    extraHeader.clear();
}

void FILEHANDLE::PointAt(const std::vector<uint8_t> &bytes) {
    // A blob beyond 4 GiB cannot be described by the 32-bit length: such an
    // answer reads as empty rather than as a truncated one.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) {
        m_data = nullptr;
        m_length = 0;
        return;
    }
    m_data = bytes.data();
    m_length = static_cast<uint32_t>(bytes.size());
}

void FILEHANDLE::SetData(const uint8_t *bytes, size_t count) {
    std::vector<uint8_t> copy;
    if (bytes && count)
        copy.assign(bytes, bytes + count);
    Assign(std::move(copy), false);
}

void FILEHANDLE::Assign(std::vector<uint8_t> &&blob, bool packed) {
    m_blob = std::move(blob);
    std::vector<uint8_t>().swap(m_entry);
    m_packed = packed;
    PointAt(m_blob);
}

int FILEHANDLE::unzip(int index) {
    // Without an archive, asking for the count leaves the view alone, while selecting an entry
    // empties it.
    if (!m_packed || m_blob.empty())
        return index < 0 ? 0 : (m_data = nullptr, m_length = 0, 0);
    ZipArchiveReader archive(m_blob.data(), m_blob.size());
    if (index < 0)
        return archive.EntryCount();
    m_entry.clear();
    if (!archive.ReadEntry(index, m_entry)) {
        std::vector<uint8_t>().swap(m_entry);
        m_data = nullptr;
        m_length = 0;
        return 0;
    }
    // A readable entry of zero bytes still returns 1, with data() null and length() 0.
    PointAt(m_entry);
    return 1;
}
