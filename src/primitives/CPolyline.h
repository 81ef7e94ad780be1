#pragma once

#include <cstdint>
#include <vector>

#include "primitives/CRenderablePrimitive.h"

// The open line of the primitive family and the root of the polyline family.
class CPolyline : public CRenderablePrimitive {
public:
    static constexpr uint8_t kType = 1;
    CPolyline() = default;
    CPolyline(const std::vector<kmt::Vector3D>& points, const unsigned long& lineColor,
              HeightStyleCode style, const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    // Every renderable of the family refreshes its bounding sphere on demand.
    void UpdateFastBS() override {}
    int GetNumofVertices() const { return static_cast<int>(m_vertices.size()); }
    const std::vector<kmt::Vector3D>& GetVertices() const { return m_vertices; }

protected:
    // World vertices.
    std::vector<kmt::Vector3D> m_vertices;
};
