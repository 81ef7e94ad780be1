/*
 * Supplies a minimal concrete shape, a square in its local plane, so that the primitive base can
 * be tested without a real shape class. The constructor places it and marks rotation and render
 * data dirty; a rebuild then computes the matrix, fills the ring, buffers and box, and last builds
 * the wide border. The ring is the shared state: the border and the texture coordinates are both
 * derived from it, so they need the render data first.
 */
#pragma once

#include <vector>

#include "core/CBoundingBox.h"
#include "primitives/CRenderablePrimitive.h"
#include "primitives/WideLineStrip.h"

// A square of the given half size around its anchor, as the concrete shapes
// supply their rings: a flat or solid test shape for the primitive base.
class TestShape : public CRenderablePrimitive {
public:
    explicit TestShape(uint8_t dimension = kFlat, double halfSize = 1.0, uint8_t type = 4)
        : CRenderablePrimitive(0x0000FF, 0x00FF00, HeightAbsolute, L"test shape"),
          m_halfSize(halfSize), m_type(type) {
        m_dimension = dimension;
        PlaceAt(kmt::Vector3D(kEarthRadius, 0.0, 0.0));
        CreateWideBorder();
        m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty;
    }

    using CRenderablePrimitive::CreateWideBorder;

    uint8_t GetType() const override { return m_type; }

    void UpdateRenderData() override {
        ScopedLock lock(*this);
        const double h = m_halfSize;
        m_localRing = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
        const int triangles[] = {0, 1, 2, 0, 2, 3};
        UpdateVertexBuffer(m_localRing, triangles, 6);
        // Pairs into the flat vertex array: 0 1 2 | 0 2 3.
        const int lines[] = {0, 1, 1, 2, 4, 5, 5, 0};
        UpdateLineIndexBuffer(lines, 8);
        m_boundingBox.MakeInvalid();
        for (const kmt::Vector3D &p : m_localRing)
            m_boundingBox.Combine(p);
        m_flags &= ~LocationFlags::kRenderDataDirty;
        m_flags |= LocationFlags::kShapeBit;
        if (m_wideBorder)
            m_wideBorder->SetGeometryChanged();
    }

    void UpdateRenderLineData() override {
        ScopedLock lock(*this);
        if (!m_wideBorder)
            return;
        m_wideBorder->Clear();
        m_wideBorder->BuildWideLineStrip(int(m_localRing.size()), m_localRing, m_lineWidth, true);
    }

    void UpdateTexcoord() override {
        ScopedLock lock(*this);
        // The ring is empty until the render data has been built, and the texture frame needs its
        // first two corners.
        if (m_localRing.size() < 3)
            return;
        UpdateTexcoordMatrix(m_localRing[0], m_localRing[1]);
        const kmt::Matrix4F inverse = m_textureFrame.Inverse();
        CBoundingBox box;
        box.MakeInvalid();
        for (const kmt::Vector3D &p : m_localRing)
            box.Combine(inverse.TransformPoint(p));
        UpdateTexcoordUVRange(box);
    }

    // Render-thread rebuild as the cull pass does it.
    void Rebuild() {
        ScopedLock lock(*this);
        if (m_flags & LocationFlags::kRotationDirty)
            ComputeRSMatrix();
        // Must come before the border step, which reads the ring filled here.
        if (GetRenderDataDirty())
            UpdateRenderData();
        if (GetRenderLineStripDirty())
            UpdateRenderLineData();
    }

private:
    double m_halfSize;
    uint8_t m_type;
};
