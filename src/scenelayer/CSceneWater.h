#pragma once

#include "scenelayer/CSceneModel.h"

// A water surface: untextured primitives whose own coordinates repeat every
// 10 m, for the water pass's shader.
class CSceneWater : public CSceneModel {
public:
    // Metres of the model per repeat of the water's texture coordinates.
    static constexpr float kRepeatMetres = 10.0f;

    using CSceneModel::CSceneModel;
    uint8_t GetType() const override { return kWater; }
    bool Read(CMemoryStream &stream, uint8_t version) override;
    void Draw(double distance, const ColorRGBA &color) override;
    void DrawUseCM(double distance, const ColorRGBA &color) override;
    void DrawNoTexture() override;
    void DrawBoundingVolume() override;
};
