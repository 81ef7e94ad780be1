#pragma once

#include <vector>

#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/CRenderablePrimitive.h"
#include "render/CVertexBuffer.h"

namespace test {

// A shape of any class with what the tests read of it: its buffers, its
// overlay copy and its local box; rebuilt as the cull pass does it.
template <class Shape> class Probe : public Shape {
public:
    using Shape::Shape;
    // A probe holding a copy of a shape, made by the shape's own copy.
    explicit Probe(const Shape &shape) : Shape(shape) {}

    // The cull pass's rebuild of a shape whose placement or look changed.
    void Rebuild() {
        ScopedLock lock(*this);
        if (this->GetFlags() & LocationFlags::kRotationDirty)
            this->ComputeRSMatrix();
        if (this->GetRenderDataDirty())
            this->UpdateRenderData();
        if (this->GetAttribute() == CRenderablePrimitive::kFlat &&
            this->GetHeightStyle() != HeightClampToGround && this->GetRenderLineStripDirty())
            this->UpdateRenderLineData();
    }
    std::vector<uint32_t> LineIndices() {
        const uint32_t *p = this->Buffers().lineIndices.GetUnsignedPointer();
        return p ? std::vector<uint32_t>(p, p + this->m_lineIndexCount) : std::vector<uint32_t>();
    }
    // Every vertex of the vertex buffer, also those beyond the filled count.
    std::vector<kmt::Vector3D> Vertices() {
        const float *p = this->Buffers().vertices.GetPointer();
        std::vector<kmt::Vector3D> points;
        const int floats = p ? int(this->Buffers().vertices.GetCount()) : 0;
        for (int i = 0; i + 2 < floats; i += 3)
            points.emplace_back(p[i], p[i + 1], p[i + 2]);
        return points;
    }
    size_t OverlayFloats() const {
        platform::CriticalSectionGuard guard(this->m_overlayData.lock);
        return this->m_overlayData.offsets.size();
    }
    const CBoundingBox &LocalBox() const { return this->m_boundingBox; }
    kmt::Vector3D BoundCentre() const { return this->m_bsCenter; }
    float BoundRadius() const { return this->m_bsRadius; }
    kmt::Vector3D Axis(int a) const { return this->FrameAxis(a); }
};

} // namespace test
