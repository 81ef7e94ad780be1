#pragma once

#include "core/Export.h"

// Facade of the viewer singleton: process-wide rendering switches every
// viewer window reads each frame. Further switches arrive with the facade
// work.
class ORBELUNE_API TerrainViewer_Effect {
public:
    // The scattering sky and ground tint instead of the classic sky (off at
    // load); used while the eye is above the ground and GLSL is supported.
    void SetAtmosphere(const bool &on);
    bool GetAtmosphere() const;
};
