#pragma once

#include "core/Export.h"
#include <cstdint>
#include <vector>

#include "scene/CRenderable.h"

// Raw geometry handed over by the host, drawn with one primitive mode chosen by its style.
class ORBELUNE_API CDrawArray : public CRenderable {
public:
    static constexpr uint8_t kType = 25;
    CDrawArray() = default;
    // Vertices in world coordinates; the second list holds per-vertex normals or colours.
    CDrawArray(const std::vector<kmt::Vector3D> &vertices, const std::vector<unsigned int> &indices,
               const std::vector<kmt::Vector3D> &second, int style, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    void SetStyle(int style) { m_style = style; }
    int GetStyle() const { return m_style; }
    const std::vector<kmt::Vector3D>& GetVertexArray() const { return m_vertices; }
    const std::vector<unsigned int>& GetIndexArray() const { return m_indices; }
    // The third array, three single-precision values per element.
    const std::vector<float>& GetThirdArray() const { return m_second; }
    // Appends to the three arrays and flags the render data for a rebuild.
    void AppendArrays(const std::vector<kmt::Vector3D>& vertices,
                      const std::vector<unsigned int>& indices, const std::vector<float>& third);
    // Declared: the cull pass calls it for dirty vertex data; does nothing yet.
    virtual void UpdateRenderData() {}

protected:
    std::vector<kmt::Vector3D> m_vertices;
    std::vector<unsigned int> m_indices;
    std::vector<float> m_second;
    int m_style = 0;
};
