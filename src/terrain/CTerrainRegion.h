#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Export.h"

// Where tile data exists: for each root tile (0 to 31) and level (0 to 18)
// of the pyramid, lists of rectangular column and row ranges with elevation
// (DEM) or imagery (DOM). Filled from the availability blob of a terrain, or
// from the region buffer of an imagery raster, before it is consulted.
//
// Availability blob, little-endian: int32 (not read), a kind byte (1 DEM,
// 2 DOM) and its section, a second kind byte and section. A section: int32 L
// (the bytes after it), a signed root count, per root its index and a signed
// level count, per level the level, an int32 range count n and n ranges of
// four uint32 (first row, first column, last row, last column).
class ORBELUNE_API CTerrainRegion {
public:
    static constexpr int kRootCount = 32;
    static constexpr int kLevelCount = 19;
    static constexpr uint8_t kKindDEM = 1;
    static constexpr uint8_t kKindDOM = 2;
    // The record logged for a kind byte other than 1 and 2.
    static constexpr const wchar_t *kKindErrorText =
        L"TerrainRegion: DOM/DEM range read flag error, one of them cannot be available.";

    // Both bounds inclusive.
    struct Range {
        uint32_t firstColumn = 0;
        uint32_t lastColumn = 0;
        uint32_t firstRow = 0;
        uint32_t lastRow = 0;
    };

    // One range of a blob being written.
    struct BlobRange {
        uint8_t root = 0;
        uint8_t level = 0;
        Range range;
    };
    // The availability blob of the ranges (DEM section first), as Create
    // reads it; what the terrain-build tool stores.
    static std::vector<uint8_t> MakeBlob(const std::vector<BlobRange> &dem,
                                         const std::vector<BlobRange> &dom);

    CTerrainRegion();
    ~CTerrainRegion();
    CTerrainRegion(const CTerrainRegion &other);
    CTerrainRegion &operator=(const CTerrainRegion &other);

    // Appends the ranges of a blob of `size` bytes; nothing beyond the size
    // is read. Entries naming a root above 31 or a level above 18 are
    // skipped; a section ends where its counts pass its length or the
    // buffer; a negative length, or an unknown first kind (after its log
    // record), ends the blob. False only for a null blob.
    bool Create(const unsigned char *data, size_t size);
    // Hosts that hold only the pointer: each section is bounded by its own
    // length field.
    bool Create(unsigned char *data);

    // Read one section starting at its length field into the DEM or DOM
    // table; the answer is L + 4, whatever the counts inside say (0 when
    // not even the length field fits, or L is negative).
    int ReadDEM(unsigned char *section) { return ReadSection(kDEM, section, kUnbounded); }
    int ReadDOM(unsigned char *section) { return ReadSection(kDOM, section, kUnbounded); }
    int ReadDEM(const unsigned char *section, size_t size) {
        return ReadSection(kDEM, section, size);
    }
    int ReadDOM(const unsigned char *section, size_t size) {
        return ReadSection(kDOM, section, size);
    }

    bool InDEM(const unsigned char &root, const unsigned char &level, const unsigned int &x,
               const unsigned int &y) const {
        return InTable(kDEM, root, level, x, y);
    }
    bool InDOM(const unsigned char &root, const unsigned char &level, const unsigned int &x,
               const unsigned int &y) const {
        return InTable(kDOM, root, level, x, y);
    }
    // The same for a tile id of the pyramid.
    bool InDEM(int64_t tileId) const;
    bool InDOM(int64_t tileId) const;

    // Ranges held for one cell (tests, tools).
    const std::vector<Range> &Ranges(bool dem, int root, int level) const;

private:
    enum Table { kDEM = 0, kDOM = 1 };
    static constexpr size_t kUnbounded = SIZE_MAX;
    static constexpr size_t kCellCount = size_t(kRootCount) * kLevelCount;
    using Cells = std::array<std::vector<Range>, kCellCount>;

    int ReadSection(Table table, const unsigned char *section, size_t size);
    bool InTable(Table table, int root, int level, uint32_t x, uint32_t y) const;

    Cells m_tables[2];
};
