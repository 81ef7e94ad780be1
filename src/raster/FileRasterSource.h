#pragma once

#include <map>
#include <string>
#include <vector>

#include "raster/RasterSource.h"
#include "raster/SourceOpening.h"

namespace Raster {

// A raster file. Rasters it opens (and handles passed to it) are kept and
// destroyed with the source.
class ORBELUNE_API FileRasterSource : public RasterSource {
public:
    static FileRasterSource *CreateFileRasterSource(zkRasterSourceType kind,
                                                    const std::wstring &path,
                                                    const std::wstring &secondString);
    FileRasterSource(zkRasterSourceType kind, const std::wstring &path,
                     const std::wstring &secondString);

    // 1 when the path exists.
    int IsValid() const;
    // Type 1 appends the path again on every call.
    std::vector<std::wstring> DatasetNames(zkRasterDatasetType type) override;
    zkRasterDatasetType GetDatasetType(const std::wstring &name) override;
    void ForgetRaster(LRaster *raster) override;

    // A new raster over the path (kept by the source); throws the visitor's
    // result codes.
    LRaster *OpenRaster();
    // Opens the path into the handle, which the source keeps from then on.
    bool OpenRaster(LRaster *raster);

    const std::wstring &GetPath() const { return m_path; }
    // Kept only for the raster's stored record.
    const std::wstring &GetSecondString() const { return m_secondString; }

private:
    ~FileRasterSource() override;

    std::wstring m_secondString;
    std::wstring m_path;
    KeptRasters m_rasters;
    std::map<std::wstring, zkRasterDatasetType> m_types;
};

} // namespace Raster
