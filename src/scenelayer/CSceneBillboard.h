#pragma once

#include "scenelayer/CSceneModel.h"

// A billboard: textured quads drawn through the billboard state cache, so
// a run of billboards sets the shared state once.
class CSceneBillboard : public CSceneModel {
public:
    using CSceneModel::CSceneModel;
    uint8_t GetType() const override { return kBillboard; }
    void Draw(double distance, const ColorRGBA &color) override;
    void DrawUseCM(double distance, const ColorRGBA &color) override;
    void DrawSketch(bool outline) override;
    void DrawNoTexture() override;
    void DrawBoundingVolume() override;
};
