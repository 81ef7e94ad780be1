#pragma once

#include <cstdint>

#include "scene/NodeVisitor.h"

class ISceneWindow;

// Run over the whole tree after the terrain display is switched, so that
// objects keep their heights above the ground under the new terrain.
//
// The visits of node classes above the scene are defined with those classes.
class UpdateAltitudeStateVisitor : public NodeVisitor {
public:
    static constexpr long kHandled = 0;
    static constexpr long kNoScene = 1;
    // Keep x, y and the angles; the altitude is a height above the ground.
    static constexpr uint32_t kReapplyHeightFlags = 0x103B;

    // The current window's scene and the switch's new state.
    UpdateAltitudeStateVisitor(ISceneWindow *scene, bool terrainShown)
        : m_scene(scene), m_terrainShown(terrainShown) {}

    using NodeVisitor::apply;
    long apply(CLocation &node) override;
    long apply(CPolyline &node) override;
    long apply(CDynamicObject &node) override;
    long apply(CTerrainRoute &node) override;
    long apply(CTerrainVideo &node) override;
    long apply(CFeatureLayer &node) override;
    long apply(CSceneLayer &node) override;

private:
    // Re-applies the object's height above the ground, sampled anew.
    void KeepHeightAboveGround(CLocation &node);
    static double HeightAboveGround(CLocation &node);

    ISceneWindow *m_scene;
    bool m_terrainShown;
};
