#include "scene/CMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/LogFile.h"
#include "platform/memory/ReservedBlock.h"
#include "platform/memory/SpareBlock.h"
#include "platform/system/SystemInfo.h"
#include "platform/text/Utf16.h"

void ReverseBytes(void *bytes, int32_t n) {
    auto *p = static_cast<uint8_t *>(bytes);
    for (int32_t i = 0, j = n - 1; i < j; ++i, --j)
        std::swap(p[i], p[j]);
}

CMemoryStream::CMemoryStream()
    : m_data(new uint8_t[kGrowthStep]), m_size(kGrowthStep), m_ownsData(true),
      m_allocated(kGrowthStep) {}

CMemoryStream::CMemoryStream(const void *data, int32_t size)
    // A reader never writes through the pointer; only writers patch bytes.
    : m_data(static_cast<uint8_t *>(const_cast<void *>(data))),
      m_size(data != nullptr ? std::max(size, 0) : 0) {}

namespace {

// Address space a writer's block reserves: all a stream can hold.
constexpr size_t kBlockCapacity = static_cast<size_t>(std::numeric_limits<int32_t>::max());
// Size from which a writer takes the kept block of an earlier large stream
// when there is one: its pages are in place, while the ordinary heap would
// hand the doubling steps below kBlockThreshold fresh pages again.
constexpr int64_t kSpareThreshold = int64_t{64} << 10;

} // namespace

CMemoryStream::~CMemoryStream() {
    if (m_block)
        platform::KeepSpareBlock(std::move(m_block));
    else if (m_ownsData)
        delete[] m_data;
}

void CMemoryStream::Grow(int32_t needed) {
    // The capacity the format's writers see grows by the smallest multiple of
    // the step that is strictly larger than the shortfall.
    const int64_t shortfall = static_cast<int64_t>(m_position) + needed - m_size;
    const int64_t step = (shortfall / kGrowthStep + 1) * kGrowthStep;
    const int64_t newSize = static_cast<int64_t>(m_size) + step;
    if (newSize > std::numeric_limits<int32_t>::max())
        throw std::length_error("CMemoryStream: a stream holds at most 2 GiB");
    if (static_cast<size_t>(newSize) > m_allocated &&
        (newSize > kBlockThreshold ||
         (newSize > kSpareThreshold && platform::HasSpareBlock(kBlockCapacity))) &&
        MoveIntoBlock(static_cast<size_t>(newSize))) {
        m_size = static_cast<int32_t>(newSize);
        return;
    }
    if (static_cast<size_t>(newSize) > m_allocated) {
        // The memory behind it doubles, so copies stay linear in the total.
        const size_t doubled =
            std::min<size_t>(m_allocated * 2, std::numeric_limits<int32_t>::max());
        const size_t allocation = std::max<size_t>(static_cast<size_t>(newSize), doubled);
        std::unique_ptr<uint8_t[]> fresh(new uint8_t[allocation]);
        if (m_position > 0)
            std::memcpy(fresh.get(), m_data, static_cast<size_t>(m_position));
        m_bytesCopiedByGrowth += static_cast<uint64_t>(m_position);
        if (m_ownsData)
            delete[] m_data;
        m_data = fresh.release();
        m_ownsData = true;
        m_allocated = allocation;
    }
    m_size = static_cast<int32_t>(newSize);
}

bool CMemoryStream::MoveIntoBlock(size_t bytes) {
    if (!m_block) {
        std::unique_ptr<platform::ReservedBlock> block = platform::TakeSpareBlock(kBlockCapacity);
        if (!block)
            block = std::make_unique<platform::ReservedBlock>(kBlockCapacity);
        if (!block->Commit(bytes))
            return false;
        if (m_position > 0)
            std::memcpy(block->Data(), m_data, static_cast<size_t>(m_position));
        m_bytesCopiedByGrowth += static_cast<uint64_t>(m_position);
        if (m_ownsData)
            delete[] m_data;
        m_block = std::move(block);
        m_data = m_block->Data();
        m_ownsData = true;
    } else if (!m_block->Commit(bytes)) {
        throw std::bad_alloc();
    }
    m_allocated = m_block->Committed();
    return true;
}

int32_t CMemoryStream::WriteSlow(const void *source, int32_t n, bool reverse) {
    if (n <= 0)
        return std::max(n, 0);
    if (static_cast<int64_t>(m_position) + n >= m_size) {
        try {
            Grow(n);
        } catch (const std::exception &) {
            // Free address space and its largest region, in megabytes.
            platform::AddressSpaceSurvey survey;
            platform::SurveyAddressSpace(&survey);
            g_reportLog.ErrorA("CMemoryStream Write Exception: %d\tFree : %d\tMaxFreeBlock : %d",
                               m_size, static_cast<int>(survey.totalFree >> 20),
                               static_cast<int>(survey.largestFree >> 20));
            throw;
        }
    }
    uint8_t *target = m_data + m_position;
    std::memcpy(target, source, static_cast<size_t>(n));
    if (reverse)
        ReverseBytes(target, n);
    m_position += n;
    return n;
}

int32_t CMemoryStream::ReadSlow(void *destination, int32_t n, bool reverse) {
    const int32_t count = std::clamp(n, 0, Remaining());
    if (count > 0)
        std::memcpy(destination, m_data + m_position, static_cast<size_t>(count));
    m_position += count;
    if (reverse && n > 0)
        ReverseBytes(destination, n);
    return count;
}

void CMemoryStream::Skip(int32_t n) {
    m_position += std::clamp(n, 0, Remaining());
}

void CMemoryStream::Seek(int32_t offset) {
    m_position = std::clamp(offset, 0, m_size);
}

void CMemoryStream::WriteString8(const std::string &text) {
    const auto count = static_cast<int32_t>(text.size());
    WriteValue(count);
    Write(text.data(), count);
}

void CMemoryStream::WriteWString(const std::wstring &text) {
    // Encoded through a buffer on the stack: a save writes several strings
    // per object, most of them short or empty.
    constexpr size_t kPiece = 256;
    char16_t units[kPiece + 1];
    int32_t count = 0;
    for (wchar_t w : text)
        count += platform::Utf16Length(static_cast<char32_t>(w));
    WriteValue(count);
    size_t used = 0;
    for (wchar_t w : text) {
        used += platform::EncodeUtf16(static_cast<char32_t>(w), units + used);
        if (used >= kPiece) {
            Write(units, static_cast<int32_t>(used * 2));
            used = 0;
        }
    }
    if (used > 0)
        Write(units, static_cast<int32_t>(used * 2));
}

std::string CMemoryStream::ReadString8() {
    int32_t count = 0;
    ReadValue(count);
    if (count <= 0)
        return {};
    std::string text(static_cast<size_t>(std::min(count, Remaining())), '\0');
    Read(text.data(), static_cast<int32_t>(text.size()));
    return text;
}

std::wstring CMemoryStream::ReadWString() {
    int32_t count = 0;
    ReadValue(count);
    if (count <= 0)
        return {};
    const int64_t wanted = static_cast<int64_t>(count) * 2;
    const int32_t available = static_cast<int32_t>(std::min<int64_t>(wanted, Remaining()));
    std::u16string units(static_cast<size_t>(available / 2), u'\0');
    Read(units.data(), available & ~1);
    // An odd trailing byte cannot form a code unit; it is consumed all the same.
    Skip(available & 1);
    return platform::Utf16ToWide(units);
}
