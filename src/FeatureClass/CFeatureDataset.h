#pragma once

#include <string>
#include <vector>

#include "core/Export.h"

class CFeatureClass;

// A named group of feature classes sharing one spatial reference, as a host
// may ask a source for one. No source fills one: every source answers its
// layers one class at a time (FeatureSource::OpenFeatureClass), so a dataset
// stays empty. Declared for hosts that name the type.
class ORBELUNE_API CFeatureDataset {
public:
    // Declared: always 0.
    int featureclasscount() const { return static_cast<int>(m_featureClasses.size()); }
    // Declared: always null.
    CFeatureClass *GetFeatureClassByIndex(int) const { return nullptr; }
    // Declared: always null.
    CFeatureClass *GetFeatureClassByName(const std::wstring &) const { return nullptr; }
    // Declared: empty.
    const std::wstring &GetSRSWkt() const { return m_srsWkt; }
    // Declared: empty.
    std::vector<std::wstring> GetDatasetNames() const { return m_datasetNames; }

private:
    std::vector<CFeatureClass *> m_featureClasses; // never filled
    std::wstring m_srsWkt;
    std::vector<std::wstring> m_datasetNames;
};
