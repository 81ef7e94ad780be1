#pragma once

#include "core/Export.h"
#include <cstdint>
#include <vector>

#include "primitives/CRenderablePrimitive.h"
#include "primitives/SphereStyle.h"

// A sphere, or a half sphere open or closed by a base disc, resting on its
// position on the globe: one long triangle strip of bands from the pole, its
// meridian and ring pieces as border lines. Pitch and roll tilt the vertices
// themselves; the frame takes only the yaw. Never drawn into the overlays.
class ORBELUNE_API CSphere : public CRenderablePrimitive {
public:
    static constexpr uint8_t kType = 16;
    static constexpr int kMinimumDensity = 1;
    static constexpr int kMaximumDensity = 30;

    CSphere();
    // Holds the source's lock for the whole copy (see CRenderablePrimitive's).
    CSphere(const CSphere &other) : CSphere(other, CopySource(other)) {}
    // Takes the other's shape and look under both locks; keeps its own id,
    // group and links (see AssignShape).
    CSphere &operator=(const CSphere &other) {
        return AssignUnderLocks(*this, other, &CSphere::AssignShape);
    }
    CSphere(const kmt::Vector3D &centre, double radius, SphereStyle sphereStyle, int density,
            const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
            HeightStyleCode style, const wchar_t *description);
    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    virtual double GetRadius() const { return m_radius; }
    virtual void SetRadius(double radius);
    virtual int GetSegmentDensity() const { return m_density; }
    // Brought into 1 to 30.
    virtual void SetSegmentDensity(int density);
    virtual SphereStyle GetSphereStyle() const { return m_sphereStyle; }
    // Stored as given; a style outside 0 to 4 builds and draws nothing.
    virtual void SetSphereStyle(SphereStyle style);

    using CRenderablePrimitive::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;

    void Draw() override;
    // The strip as a triangle list for picking; answers its vertex count.
    int32_t GetVBPointer(kmt::Matrix4D &matrix, float **vertices) override;
    void ComputeRSMatrix() override;
    void UpdateRenderData() override;
    void UpdateOverlayVertex() override;
    void UpdateTexcoord() override;

protected:
    // Both locked: the base's and this class's parameters.
    void AssignShape(const CSphere &other);
    CSphere(const CSphere &other, const CopySource &source)
        : CRenderablePrimitive(other, source), m_radius(other.m_radius),
          m_sphereStyle(other.m_sphereStyle), m_density(other.m_density),
          m_pickTriangles(other.m_pickTriangles) {}
    // The semi-axes along local x, y and z.
    virtual kmt::Vector3D SemiAxes() const;

    double m_radius = 0.0;
    SphereStyle m_sphereStyle = SphereNormal;
    int m_density = kMinimumDensity;
    std::vector<float> m_pickTriangles;
};
