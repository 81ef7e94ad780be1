#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Export.h"

class CRasterVisitor;

namespace Raster {

class LRasterClass;
class RasterSource;

// The raster classes of a raster database, opened by name or index. Made by
// DBRasterSource::OpenRasterDataset; the caller owns it and deletes it, and
// does not use it after the source's release.
class ORBELUNE_API LRasterDataset {
public:
    LRasterDataset(const std::wstring &name, RasterSource *source, CRasterVisitor *visitor);
    ~LRasterDataset();
    LRasterDataset(const LRasterDataset &) = delete;
    LRasterDataset &operator=(const LRasterDataset &) = delete;

    // The raster classes of the source, refreshed by a scan of the source
    // (sources of kind 0 and 3 hold none: the names stay as they were).
    std::vector<std::wstring> GetRasterClassNames();
    int32_t GetRasterClassCount();
    // A new class the caller owns, or null for a bad index or name (names
    // compare with case) and for a catalog whose definition cannot be read.
    LRasterClass *GetRasterClassByIndex(int32_t index);
    LRasterClass *GetRasterClassByName(const std::wstring &name);

    RasterSource *GetRasterSource() const { return m_source; }
    const std::wstring &GetName() const { return m_name; }

private:
    LRasterClass *MakeClass(const std::wstring &name);

    std::wstring m_name;
    RasterSource *m_source = nullptr;
    CRasterVisitor *m_visitor = nullptr;
    std::vector<std::wstring> m_classNames;
};

} // namespace Raster
