#pragma once

#include "scenelayer/CSceneModel.h"

// A building: with its CM texture uploaded all its shared geometry draws in
// one call; until then each primitive draws with its own texture.
class CSceneBuilding : public CSceneModel {
public:
    using CSceneModel::CSceneModel;
    uint8_t GetType() const override { return kBuilding; }
    void Draw(double distance, const ColorRGBA &color) override;
    void DrawUseCM(double distance, const ColorRGBA &color) override;
    void DrawSketch(bool outline) override;
    void DrawNoTexture() override;
    void DrawBoundingVolume() override;

private:
    // The shared vertices with the CM texture; false when CM is not
    // uploaded (nothing drawn then).
    bool DrawWithCM(const ColorRGBA &color, bool colorFirst);
};
