/*
 * Serves one path as the single raster of a source. Both open calls first ask DatasetNames for
 * type 1, which registers the path, then open it inside GuardSourceOpen and put the handle in
 * m_rasters, from which ForgetRaster takes it out again.
 */
#include "raster/FileRasterSource.h"

#include "platform/file/File.h"
#include "raster/LRaster.h"
#include "raster/SourceOpenGuard.h"
#include "raster/SourceOpening.h"

namespace Raster {

namespace {

constexpr const wchar_t *kOpenFailed = L"Open Raster failed! Error code:%d";

} // namespace

FileRasterSource *FileRasterSource::CreateFileRasterSource(zkRasterSourceType kind,
                                                           const std::wstring &path,
                                                           const std::wstring &secondString) {
    return new FileRasterSource(kind, path, secondString);
}

FileRasterSource::FileRasterSource(zkRasterSourceType kind, const std::wstring &path,
                                   const std::wstring &secondString)
    : RasterSource(kind), m_secondString(secondString), m_path(path) {}

FileRasterSource::~FileRasterSource() = default;

int FileRasterSource::IsValid() const {
    // A directory counts as well as a file, as some raster formats are stored as directories.
    return platform::FileExists(m_path) || platform::DirectoryExists(m_path) ? 1 : 0;
}

std::vector<std::wstring> FileRasterSource::DatasetNames(zkRasterDatasetType type) {
    if (type == RasterDatasetSingle) {
        m_names.push_back(m_path);
        m_types[m_path] = RasterDatasetSingle;
    }
    return m_names;
}

zkRasterDatasetType FileRasterSource::GetDatasetType(const std::wstring &name) {
    const auto found = m_types.find(name);
    return found == m_types.end() ? RasterDatasetUnknown : found->second;
}

void FileRasterSource::ForgetRaster(LRaster *raster) {
    m_rasters.Forget(raster);
}

LRaster *FileRasterSource::OpenRaster() {
    return GuardSourceOpen(kOpenFailed, [&] {
        // DatasetNames adds the path before it returns, so front() never meets an empty list.
        const std::wstring name = DatasetNames(RasterDatasetSingle).front();
        LRaster *raster = OpenNew(name, this);
        // Keeping comes after opening, so an open that throws leaves nothing in the list.
        m_rasters.Keep(raster);
        return raster;
    });
}

bool FileRasterSource::OpenRaster(LRaster *raster) {
    if (!raster)
        return false;
    return GuardSourceOpen(kOpenFailed, [&] {
        OpenInto(*raster, DatasetNames(RasterDatasetSingle).front(), this);
        // From here the source destroys the handle unless ForgetRaster is called first.
        m_rasters.Keep(raster);
        return true;
    });
}

} // namespace Raster
