/*
 * Turns an availability blob into two tables of tile ranges, one for elevation and one for
 * imagery, and answers whether a tile falls inside a range. Create walks the kind bytes and hands
 * each section to ReadSection, which appends to the cell of its root and level and reports how far
 * to advance. Lookups by tile id unpack the id and scan that one cell. MakeBlob is the opposite
 * direction, so its byte layout and the reader's must change together. Nothing here clears the
 * tables: a second Create adds to what the first one read.
 */
#include "terrain/CTerrainRegion.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>

#include "core/LogFile.h"
#include "terrain/TilePyramid.h"

namespace {

// Reads little-endian fields from a bounded buffer; every read past the end
// fails and leaves the reader exhausted.
class BlobReader {
public:
    BlobReader(const unsigned char *data, size_t size) : m_data(data), m_size(size) {}

    bool Byte(uint8_t &value) {
        // The offset stays at or below the size, so this subtraction cannot wrap; comparing what
        // is left, rather than offset plus request, also keeps a huge request from overflowing in
        // Skip.
        if (m_size - m_offset < 1)
            return Exhaust();
        value = m_data[m_offset++];
        return true;
    }
    bool Int32(int32_t &value) {
        uint32_t bits = 0;
        if (!UInt32(bits))
            return false;
        value = static_cast<int32_t>(bits);
        return true;
    }
    bool UInt32(uint32_t &value) {
        if (m_size - m_offset < 4)
            return Exhaust();
        const unsigned char *p = m_data + m_offset;
        // Assembled byte by byte, so neither the host's byte order nor the alignment of the buffer
        // matters: E9 03 00 00 gives 1001.
        value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        m_offset += 4;
        return true;
    }
    bool Skip(size_t bytes) {
        if (m_size - m_offset < bytes)
            return Exhaust();
        m_offset += bytes;
        return true;
    }
    size_t Offset() const { return m_offset; }
    size_t Left() const { return m_size - m_offset; }

private:
    bool Exhaust() {
        m_offset = m_size;
        return false;
    }

    // Borrowed: the buffer must outlive the reader.
    const unsigned char *m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// The blob of a range: first row, first column, last row, last column.
constexpr size_t kRangeBytes = 16;

void PutInt32(std::vector<uint8_t> &out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// One section: the ranges grouped by root, then by level, in the order met.
void PutSection(std::vector<uint8_t> &out, const std::vector<CTerrainRegion::BlobRange> &ranges) {
    // The maps yield roots and levels in ascending number; only the ranges within one cell keep
    // their input order.
    std::map<uint8_t, std::map<uint8_t, std::vector<CTerrainRegion::Range>>> grouped;
    for (const auto &entry : ranges)
        grouped[entry.root][entry.level].push_back(entry.range);
    // Built apart from the output because its length has to be written ahead of it. One range
    // under one root and level takes 1 + 2 + 5 + 16 = 24 bytes, so the section is 28 with its
    // length field.
    std::vector<uint8_t> body;
    body.push_back(uint8_t(grouped.size()));
    for (const auto &[root, levels] : grouped) {
        body.push_back(root);
        body.push_back(uint8_t(levels.size()));
        for (const auto &[level, list] : levels) {
            body.push_back(level);
            PutInt32(body, uint32_t(list.size()));
            for (const CTerrainRegion::Range &range : list) {
                PutInt32(body, range.firstRow);
                PutInt32(body, range.firstColumn);
                PutInt32(body, range.lastRow);
                PutInt32(body, range.lastColumn);
            }
        }
    }
    PutInt32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

} // namespace

std::vector<uint8_t> CTerrainRegion::MakeBlob(const std::vector<BlobRange> &dem,
                                              const std::vector<BlobRange> &dom) {
    // The leading int32 is not read; 1001 marks the layout.
    std::vector<uint8_t> blob;
    PutInt32(blob, 1001);
    blob.push_back(kKindDEM);
    PutSection(blob, dem);
    blob.push_back(kKindDOM);
    PutSection(blob, dom);
    // Create stops after two sections and does not reach this byte.
    blob.push_back(0);
    return blob;
}

CTerrainRegion::CTerrainRegion() = default;
CTerrainRegion::~CTerrainRegion() = default;
CTerrainRegion::CTerrainRegion(const CTerrainRegion &other) = default;
CTerrainRegion &CTerrainRegion::operator=(const CTerrainRegion &other) = default;

bool CTerrainRegion::Create(unsigned char *data) {
    return Create(data, kUnbounded);
}

bool CTerrainRegion::Create(const unsigned char *data, size_t size) {
    if (!data)
        return false;
    // With no size given, the bound is the distance to the top of the address space, so that data
    // plus size cannot wrap round.
    if (size == kUnbounded)
        size = SIZE_MAX - reinterpret_cast<uintptr_t>(data);
    BlobReader blob(data, size);
    if (!blob.Skip(4))
        return true;
    for (int section = 0; section < 2; ++section) {
        uint8_t kind = 0;
        if (!blob.Byte(kind))
            return true;
        if (kind != kKindDEM && kind != kKindDOM) {
            g_reportLog.Error(L"%ls", kKindErrorText);
            // Without a known kind the length that follows cannot be
            // trusted: the rest of the blob is not read.
            return true;
        }
        // The kind byte alone picks the table, so the sections may come in either order, and two
        // of one kind both append to the same table.
        const int read =
            ReadSection(kind == kKindDEM ? kDEM : kDOM, data + blob.Offset(), blob.Left());
        // A section whose length runs past the buffer ends the walk here, but the ranges already
        // read from it stay in the table.
        if (read <= 0 || !blob.Skip(size_t(read)))
            return true;
    }
    return true;
}

int CTerrainRegion::ReadSection(Table table, const unsigned char *section, size_t size) {
    if (!section)
        return 0;
    if (size == kUnbounded)
        size = SIZE_MAX - reinterpret_cast<uintptr_t>(section);
    BlobReader head(section, size);
    int32_t length = 0;
    // The upper limit keeps the returned length + 4 within an int.
    if (!head.Int32(length) || length < 0 || length > INT32_MAX - 4)
        return 0;
    // The section's counts are read within its length and the buffer.
    BlobReader body(section + 4, std::min<size_t>(size_t(length), head.Left()));
    Cells &cells = m_tables[table];
    uint8_t rootCount = 0;
    if (body.Byte(rootCount)) {
        // The count is taken as signed: a byte of 200 becomes -56 and the loop does not run.
        for (int r = 0; r < int8_t(rootCount); ++r) {
            uint8_t root = 0, levelCount = 0;
            if (!body.Byte(root) || !body.Byte(levelCount))
                break;
            bool complete = true;
            for (int l = 0; l < int8_t(levelCount) && complete; ++l) {
                uint8_t level = 0;
                int32_t count = 0;
                if (!body.Byte(level) || !body.Int32(count)) {
                    complete = false;
                    break;
                }
                // Ranges of a root or level outside the table are still read, only not stored;
                // otherwise the entries after them would be read from the wrong offset.
                const bool kept = root < kRootCount && level < kLevelCount;
                std::vector<Range> *cell =
                    kept ? &cells[size_t(root) * kLevelCount + level] : nullptr;
                for (int32_t n = 0; n < count; ++n) {
                    Range range;
                    // Checked once for the whole range, so the four reads below cannot fail and no
                    // partial range is stored. It also bounds a false count: with 40 bytes left, a
                    // count of a million stores two ranges and stops.
                    if (body.Left() < kRangeBytes) {
                        complete = false;
                        break;
                    }
                    // The blob puts rows before columns and pairs the first corner with the last,
                    // unlike the field order of Range, so the fields are read one by one.
                    body.UInt32(range.firstRow);
                    body.UInt32(range.firstColumn);
                    body.UInt32(range.lastRow);
                    body.UInt32(range.lastColumn);
                    if (cell)
                        cell->push_back(range);
                }
            }
            if (!complete)
                break;
        }
    }
    // Taken from the length field even when the counts ended early, which lets the caller find the
    // next section regardless.
    return length + 4;
}

bool CTerrainRegion::InTable(Table table, int root, int level, uint32_t x, uint32_t y) const {
    if (root < 0 || root >= kRootCount || level < 0 || level >= kLevelCount)
        return false;
    // Cells lie root by root, 19 levels each: root 2, level 3 is cell 41. An empty cell answers
    // false.
    for (const Range &range : m_tables[table][size_t(root) * kLevelCount + level]) {
        if (range.firstColumn <= x && x <= range.lastColumn && range.firstRow <= y &&
            y <= range.lastRow)
            return true;
    }
    return false;
}

bool CTerrainRegion::InDEM(int64_t tileId) const {
    return InTable(kDEM, tile_pyramid::TileIdRoot(tileId), tile_pyramid::TileIdLevel(tileId),
                   uint32_t(tile_pyramid::TileIdX(tileId)),
                   uint32_t(tile_pyramid::TileIdY(tileId)));
}

bool CTerrainRegion::InDOM(int64_t tileId) const {
    return InTable(kDOM, tile_pyramid::TileIdRoot(tileId), tile_pyramid::TileIdLevel(tileId),
                   uint32_t(tile_pyramid::TileIdX(tileId)),
                   uint32_t(tile_pyramid::TileIdY(tileId)));
}

const std::vector<CTerrainRegion::Range> &CTerrainRegion::Ranges(bool dem, int root,
                                                                 int level) const {
    // Static, so that the reference returned for a root or level out of range stays valid after
    // the call.
    static const std::vector<Range> kNone;
    if (root < 0 || root >= kRootCount || level < 0 || level >= kLevelCount)
        return kNone;
    return m_tables[dem ? kDEM : kDOM][size_t(root) * kLevelCount + level];
}
