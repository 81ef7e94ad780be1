#pragma once

#include "core/Export.h"
#include <cstdint>

// Facade of the viewer singleton: process-wide rendering switches every
// viewer window reads each frame. Values are stored as they are given.
class ORBELUNE_API TerrainViewer_Effect {
public:
    // White specular light on the frames and captures (on at load).
    void SetSpecularLight(const bool &on);
    bool GetSpecularLight() const;
    // The animated, reflecting surface of water polygons (on at load).
    void SetDynamicWater(const bool &on);
    bool GetDynamicWater() const;
    // The scattering sky and ground tint instead of the classic sky (off at
    // load); used while the eye is above the ground and GLSL is supported.
    void SetAtmosphere(const bool &on);
    bool GetAtmosphere() const;
    // 0 none, 1 to 6 the kinds of precipitation; a window's reset sets 0.
    void SetWeatherType(const uint8_t &type);
    uint8_t GetWeatherType() const;
    // 0 as modelled; 1 and 2 the other draw modes of the models.
    void SetModelRenderStyle(const uint8_t &style);
    uint8_t GetModelRenderStyle() const;
};
