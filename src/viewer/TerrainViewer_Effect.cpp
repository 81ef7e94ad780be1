/*
 * Reads and writes fields of the one g_renderSettings object, which the drawing code shares. No
 * method takes a window or asks for a redraw, so a change shows when a frame next reads the field.
 */
#include "viewer/TerrainViewer_Effect.h"

#include "viewer/RenderSettings.h"

void TerrainViewer_Effect::SetSpecularLight(const bool &on) {
    g_renderSettings.specular = on;
}

bool TerrainViewer_Effect::GetSpecularLight() const {
    return g_renderSettings.specular;
}

void TerrainViewer_Effect::SetDynamicWater(const bool &on) {
    g_renderSettings.dynamicWater = on;
}

bool TerrainViewer_Effect::GetDynamicWater() const {
    return g_renderSettings.dynamicWater;
}

void TerrainViewer_Effect::SetAtmosphere(const bool &on) {
    g_renderSettings.atmosphere = on;
}

bool TerrainViewer_Effect::GetAtmosphere() const {
    return g_renderSettings.atmosphere;
}

// Not range-checked: a type of 200 is stored and read back as 200.
void TerrainViewer_Effect::SetWeatherType(const uint8_t &type) {
    g_renderSettings.weatherType = type;
}

uint8_t TerrainViewer_Effect::GetWeatherType() const {
    return g_renderSettings.weatherType;
}

void TerrainViewer_Effect::SetModelRenderStyle(const uint8_t &style) {
    g_renderSettings.modelRenderStyle = style;
}

uint8_t TerrainViewer_Effect::GetModelRenderStyle() const {
    return g_renderSettings.modelRenderStyle;
}
