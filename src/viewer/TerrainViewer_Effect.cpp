#include "viewer/TerrainViewer_Effect.h"

#include "viewer/RenderSettings.h"

void TerrainViewer_Effect::SetAtmosphere(const bool &on) {
    g_renderSettings.atmosphere = on;
}

bool TerrainViewer_Effect::GetAtmosphere() const {
    return g_renderSettings.atmosphere;
}
