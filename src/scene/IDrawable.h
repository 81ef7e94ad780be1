#pragma once

#include <cfloat>
#include <cstdint>

#include "core/Matrix4F.h"

// An entry of a view's render queue. Queues never own their entries, so the
// interface is never deleted through; the destructor is protected.
class IDrawable {
public:
    virtual void Draw() = 0;
    // The result of the last occlusion query.
    virtual uint32_t OcclusionQuery() { return m_occlusionResult; }
    virtual kmt::Matrix4F GetRSMatrixEP() { return kmt::Matrix4F(); }
    virtual void SetSelectState(bool) {}

    float GetSortDistance() const { return m_sortDistance; }
    void SetSortDistance(float distance) { m_sortDistance = distance; }
    uint8_t GetPass() const { return m_pass; }
    void SetPass(uint8_t pass) { m_pass = pass; }
    uint8_t GetEffectIndex() const { return m_effectIndex; }
    // When the drawable's occlusion query last ran (the occlusion pass
    // queries the longest-waiting first; water keeps it low).
    int32_t GetOcclusionTime() const { return m_occlusionTime; }
    void SetEffectIndex(uint8_t index) { m_effectIndex = index; }

protected:
    IDrawable() = default;
    IDrawable(const IDrawable &) = default;
    IDrawable &operator=(const IDrawable &) = default;
    ~IDrawable() = default;

    // Distance from the eye set by the cull pass; orders the far-to-near queues.
    float m_sortDistance = FLT_MAX;
    uint32_t m_occlusionResult = 0;
    // Bookkeeping of the occlusion queries of scene entities.
    int32_t m_occlusionTime = 0;
    // Render style of the pass drawing the entry.
    uint8_t m_pass = 0;
    // Effect (shader set-up) drawing the entry; the opaque queue is grouped by it.
    uint8_t m_effectIndex = 0;
};
