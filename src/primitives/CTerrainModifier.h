#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/C2DPolygon.h"
#include "primitives/ElevationBehaviorMode.h"
class CScene;

// A ring that changes the terrain heights inside it; clamped to the ground.
class ORBELUNE_API CTerrainModifier : public C2DPolygon {
public:
    static constexpr uint8_t kType = 30;
    CTerrainModifier() = default;
    CTerrainModifier(CScene *scene, ElevationBehaviorMode mode, long flat, double feather,
                     const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    bool ModifiesTerrainHeights() const override { return true; }
    ElevationBehaviorMode GetElevationBehavior() const { return m_mode; }
    bool GetFlat() const { return m_flat; }
    double GetFeather() const { return m_feather; }
    void SetElevationBehavior(ElevationBehaviorMode mode) { m_mode = mode; }
    void SetFlat(bool flat) { m_flat = flat; }
    void SetFeather(double feather) { m_feather = feather; }

protected:
    CScene *m_scene = nullptr;
    ElevationBehaviorMode m_mode = ElevationSet;
    bool m_flat = false;
    double m_feather = 0.0;
};
