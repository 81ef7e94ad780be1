/*
 * Lists the raster classes of a database source and opens them by index or by name. Each lookup
 * asks the source to scan again and checks the request against that new list before MakeClass
 * builds the class. Source and visitor are borrowed, not owned.
 */
#include "raster/LRasterDataset.h"

#include <algorithm>
#include <memory>

#include "raster/LRasterClass.h"
#include "raster/RasterSource.h"

namespace Raster {

LRasterDataset::LRasterDataset(const std::wstring &name, RasterSource *source,
                               CRasterVisitor *visitor)
    : m_name(name), m_source(source), m_visitor(visitor) {}

LRasterDataset::~LRasterDataset() = default;

std::vector<std::wstring> LRasterDataset::GetRasterClassNames() {
    // File and web-map sources are not scanned, and the list stays as it was.
    if (m_source && m_source->GetRasterSourceType() != RasterSourceFile &&
        m_source->GetRasterSourceType() != RasterSourceWebMap) {
        // The scan answers every name the source has registered so far;
        // only the raster classes among them are this dataset's classes.
        m_classNames.clear();
        for (const std::wstring &name : m_source->DatasetNames(RasterDatasetClass))
            if (m_source->GetDatasetType(name) == RasterDatasetClass)
                m_classNames.push_back(name);
    }
    return m_classNames;
}

int32_t LRasterDataset::GetRasterClassCount() {
    return static_cast<int32_t>(GetRasterClassNames().size());
}

LRasterClass *LRasterDataset::MakeClass(const std::wstring &name) {
    auto rasterClass = std::make_unique<LRasterClass>(name, m_source, m_visitor);
    return rasterClass->InitInternal() ? rasterClass.release() : nullptr;
}

LRasterClass *LRasterDataset::GetRasterClassByIndex(int32_t index) {
    const std::vector<std::wstring> names = GetRasterClassNames();
    // DBRasterSource appends new names and keeps their first type, so a class found earlier keeps
    // its index after further scans.
    if (index < 0 || static_cast<size_t>(index) >= names.size())
        return nullptr;
    return MakeClass(names[static_cast<size_t>(index)]);
}

LRasterClass *LRasterDataset::GetRasterClassByName(const std::wstring &name) {
    const std::vector<std::wstring> names = GetRasterClassNames();
    if (std::find(names.begin(), names.end(), name) == names.end())
        return nullptr;
    return MakeClass(name);
}

} // namespace Raster
