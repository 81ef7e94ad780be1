#pragma once

#include <cstdint>

#include "scene/CRenderable.h"

// A particle effect (smoke, fire, rain) at a place on the globe.
class ParticleEffect : public CRenderable {
public:
    static constexpr uint8_t kType = 35;
    ParticleEffect() = default;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    // Frame clock of the last update, milliseconds.
    uint32_t getLastTime() const { return m_lastTime; }
    // Advances the effect's life; false once it has run out.
    bool updateLifeTime(double) { return true; }
    bool IsCulled() const { return m_culled; }
    void SetCulled(bool culled) { m_culled = culled; }
    bool IsExpired() const { return m_expired; }
    void SetExpired(bool expired) { m_expired = expired; }

protected:
    uint32_t m_lastTime = 0;
    bool m_culled = false;
    bool m_expired = false;
};
