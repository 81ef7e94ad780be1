#pragma once

#include "scenelayer/CSceneModel.h"

// A billboard: textured quads drawn through the billboard state cache, so
// a run of billboards sets the shared state once.
class CSceneBillboard : public CSceneModel {
public:
    using CSceneModel::CSceneModel;
    uint8_t GetType() const override { return kBillboard; }
    // A billboard stands in for a tree or a sign: it never fills a ground
    // polygon.
    using CSceneModel::HitTest;
    bool HitTest(Intersect2DPolygonVisitor &, const kmt::Vector3D &, const kmt::Matrix4F &) override {
        return false;
    }
    void Draw(double distance, const ColorRGBA &color) override;
    void DrawUseCM(double distance, const ColorRGBA &color) override;
    void DrawSketch(bool outline) override;
    void DrawNoTexture() override;
    void DrawBoundingVolume() override;
};
