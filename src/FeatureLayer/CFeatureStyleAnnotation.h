#pragma once

#include <cstdint>
#include <string>

#include "FeatureLayer/CStyleValue.h"
#include "core/ClonePtr.h"

// The text label a layer may attach to each of its features.
class CFeatureStyleAnnotation {
public:
    CFeatureStyleAnnotation() = default;
    CFeatureStyleAnnotation(const CFeatureStyleAnnotation &) = default;
    CFeatureStyleAnnotation &operator=(const CFeatureStyleAnnotation &) = delete;
    virtual ~CFeatureStyleAnnotation() = default;

    int32_t m_eLockMode = 3; // AutoPitch
    int32_t m_eHAlign = 4;
    int32_t m_eVAlign = 3;
    StyleValuePtr m_pText;
    StyleValuePtr m_pLODMin;
    StyleValuePtr m_pLODMax;
    std::wstring m_strFontName;
    int32_t m_nFontSize = 20;
    uint32_t m_clrColor = 0xFFFFFFFFu;
    uint32_t m_clrBackColor = 0;
    double m_dScale = 10000.0;
    double m_dAltitude = 0.0; // metres added to the label's height
    bool m_bDrawLine = false;
};
