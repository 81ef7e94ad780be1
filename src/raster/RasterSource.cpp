/*
 * Gives raster sources their default answers; Release deletes the object, so its pointer is dead
 * afterwards, and the flag stops a second Release made while the destructors are running.
 */
#include "raster/RasterSource.h"

namespace Raster {

RasterSource::RasterSource(zkRasterSourceType kind) : m_kind(kind) {}

std::vector<std::wstring> RasterSource::DatasetNames(zkRasterDatasetType) {
    return m_names;
}

zkRasterDatasetType RasterSource::GetDatasetType(const std::wstring &) {
    return RasterDatasetSet;
}

void RasterSource::Release() {
    if (m_released)
        return;
    m_released = true;
    delete this;
}

void RasterSource::ForgetRaster(LRaster *) {}

} // namespace Raster
