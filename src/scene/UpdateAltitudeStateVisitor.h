#pragma once

#include "scene/NodeVisitor.h"

class ISceneWindow;

// Run over the whole tree after the terrain display is switched, so that
// objects keep their heights above the ground under the new terrain.
class UpdateAltitudeStateVisitor : public NodeVisitor {
public:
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

    ISceneWindow *m_scene;
    bool m_terrainShown;
};
