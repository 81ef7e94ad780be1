#pragma once

#include <cstdint>

#include "picking/IntersectRayVisitor.h"

// The screen-to-world pick with a pixel tolerance: snaps to the vertices
// (snap bit 1) and edges (bit 2) of lines, shapes and models passing within
// a few pixels of the cursor's ray. The tolerance grows with depth, so a
// fixed number of pixels becomes a world radius around the ray. Always
// nearest mode.
//
// Distances of its hits and its nearest are squared: snapped hits record
// the squared distance a snap decided on, and the hits of the visits it
// inherits are squared as AddHit records them, so the caller can compare
// square roots of them all.
class IntersectViewRayVisitor : public IntersectRayVisitor {
public:
    enum SnapBit : uint8_t { kSnapVertices = 1, kSnapEdges = 2 };

    // pixelTolerance -1 and 0 both mean one pixel; fovY in degrees.
    IntersectViewRayVisitor(const kmt::Vector3D &eye, const kmt::Vector3D &direction,
                            uint8_t snapMode, int32_t pixelTolerance, double fovY,
                            uint32_t viewportHeight, const kmt::Vector3D &viewDirection);

    using IntersectRayVisitor::apply;
    // Draw arrays are not snapped.
    long apply(CDrawArray &node) override;
    long apply(CModel &node) override;
    long apply(CFeatureLayer &node) override;
    long apply(CSceneLayer &node) override;
    long apply(CSphere &node) override;
    long apply(CPolyline &node) override;
    long apply(CRenderablePrimitive &node) override;
    long apply(CRenderable &node) override;

    bool AddHit(Object *object, float distance) override;

    // The world tolerance at a point: proportional to its depth along the
    // view direction (0 at the eye).
    double PickToleranceAt(const kmt::Vector3D &point) const;
    // Squared distance of a point from the ray; a point behind the origin is
    // measured to the origin.
    double DistanceSqToRay(const kmt::Vector3D &point) const;
    // The segment a-b widened by the tolerances at its ends into a quad
    // facing the ray: whether the ray meets it, and where.
    bool IntersectWideSegment(const kmt::Ray &worldRay, const kmt::Vector3D &a,
                              const kmt::Vector3D &b, float &distance) const;

    // One object's snapping: offer its world vertices and edges, then
    // Finish records the candidate (0) or answers a miss (1).
    class Snap {
    public:
        explicit Snap(IntersectViewRayVisitor &visitor) : m_visitor(visitor) {}
        void Vertex(const kmt::Vector3D &v);
        void Edge(const kmt::Vector3D &a, const kmt::Vector3D &b);
        bool Found() const { return m_found; }
        long Finish(Object &object);

    private:
        IntersectViewRayVisitor &m_visitor;
        bool m_found = false;
        bool m_vertex = false;
        double m_vertexEyeDistance = 0.0;
        kmt::Vector3D m_point;
    };

    uint8_t snapMode;
    float squaredPixelTolerance;
    kmt::Vector3D viewDirection;
    double tolerancePerDepth;

private:
    // Vertices then edges of index pairs over local float vertices.
    long SnapIndexed(CInfoTreeItem &node, const PickFrame &frame, const float *vertices,
                     int vertexFloats, const uint32_t *indices, int indexCount, bool vertexEveryIndex);
};
