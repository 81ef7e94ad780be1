#pragma once

#include <string>

// One layer of a web map service as its capabilities describe it.
class CWMSLayerDescription {
public:
    std::wstring m_name;
    // The layer's spatial reference ("EPSG:4326"); empty when it names none.
    std::wstring m_srs;
    // Units of the SRS per pixel at full resolution; 0 when not given.
    double m_resolution = 0.0;
    // Bounds in the SRS's units.
    double m_west = 0.0;
    double m_north = 0.0;
    double m_east = 0.0;
    double m_south = 0.0;
};
