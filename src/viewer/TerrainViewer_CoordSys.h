#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

// Facade of the viewer singleton: the process-wide source coordinate system
// in which every facade takes and gives positions, and conversions between
// systems. System 1 is geographic WGS 84 (longitude, latitude in degrees,
// altitude in metres); other ids name systems made with CreateCS. No member
// is bound to a window.
class ORBELUNE_API TerrainViewer_CoordSys {
public:
    // Makes the id the source system (any value is taken as it is); returns
    // the previous id.
    uint32_t SetCurrentCS(const uint32_t &id);
    uint32_t GetCurrentCS() const;
    // Registers the system a WKT text describes under a new id and returns
    // it; 0 when the text describes no usable system. Every call uses up an
    // id, so the ids of successful calls are not consecutive after a
    // failure.
    uint32_t CreateCS(const std::string &wkt);
    // "WGS84" for id 1, else the registered WKT; empty for an unknown id.
    std::string GetWKT(const uint32_t &id) const;
    // (x, y) from one system into the other, in degrees for system 1. True
    // and unchanged for equal ids; false between two projected systems and
    // when the conversion fails (x and y then unchanged).
    bool Reproject(const uint32_t &fromId, const uint32_t &toId, double &x, double &y);
    // Straight-line distance in metres between two points of the source
    // system.
    double GetDistance(double x1, double y1, double z1, double x2, double y2, double z2) const;
    // Heading (degrees clockwise from north, [0, 360)), pitch and roll
    // (degrees) of the rotation by `angle` degrees about the axis (ax, ay,
    // az), as a model frame reads them.
    void GetAnglesFromQuaternion(double angle, double ax, double ay, double az, double &heading,
                                 double &pitch, double &roll) const;
};
