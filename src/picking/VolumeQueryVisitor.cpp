/*
 * Tests the world points of primitives, pipes and draw arrays against a query volume. Each visit
 * locks the node, ends with 1 if the CRenderable gate answers 1, and otherwise offers points to a
 * fresh verdict until one decides. Conclude then turns the verdict into the return value,
 * recording the node when it is true.
 */
#include "picking/VolumeQueryVisitor.h"

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "picking/PickKernels.h"
#include "primitives/CDrawArray.h"
#include "primitives/CPipeLine.h"
#include "primitives/CRenderablePrimitive.h"
#include "primitives/WideLineStrip.h"

using kmt::Vector3D;

long VolumeQueryVisitor::Conclude(CInfoTreeItem &node, const Verdict &verdict) {
    if (!verdict.Value())
        return 1;
    Record(node);
    return 0;
}

long VolumeQueryVisitor::apply(CRenderablePrimitive &node) {
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    Verdict verdict = NewVerdict();
    const PickFrame frame(node.GetLocalFrame(), node.GetPosition());
    // Takes three local floats per vertex and moves them to world space before the test. A null
    // pointer offers nothing, so the verdict keeps its start value.
    auto offerFloats = [&](const float *v, int count) {
        for (int i = 0; v && i < count; ++i)
            if (!verdict.Offer(IsInside(frame.ToWorld(v + 3 * i))))
                return false;
        return true;
    };
    if (node.GetAttribute() == CRenderablePrimitive::kFlat) {
        bool open = true;
        for (const Vector3D &p : node.GetWorldRing())
            if (!(open = verdict.Offer(IsInside(p))))
                break;
        const WideLineStrip *wide = node.GetWideBorder();
        // A ring point that has decided makes the border needless. The width counts by magnitude,
        // so a negative one can pass too.
        if (open && std::fabs(node.GetLineWidth()) >= CRenderablePrimitive::kThinLineWidth && wide)
            offerFloats(wide->GetVertices().GetPointer(),
                        std::min(wide->GetVertexCount(), wide->GetVertices().GetCount() / 3));
    } else if (node.GetAttribute() == CRenderablePrimitive::kSolid) {
        const CVertexBuffer &vertices = node.GetBuiltVertices();
        // Whole vertices only: 10 floats hold 3, even if the node reports 4.
        const int count = std::min(node.GetVertexCount(), vertices.GetCount() / 3);
        if (count > 0) {
            offerFloats(vertices.GetPointer(), count);
        } else if (OffersGeodeticVertices()) {
            // Each point is taken by value because the conversion overwrites it in place.
            for (Vector3D g : node.GetGeographicRing()) {
                GeodeticToWorld(g);
                if (!verdict.Offer(IsInside(g)))
                    break;
            }
        }
    }
    return Conclude(node, verdict);
}

long VolumeQueryVisitor::apply(CPipeLine &node) {
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    Verdict verdict = NewVerdict();
    const Vector3D start = node.GetStartEP();
    // The far end matters only while the start leaves the verdict open: inside for containment,
    // outside for intersection.
    if (verdict.Offer(IsInside(start)))
        verdict.Offer(IsInside(start + node.GetDirEP() * node.GetLength()));
    return Conclude(node, verdict);
}

long VolumeQueryVisitor::apply(CDrawArray &node) {
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    Verdict verdict = NewVerdict();
    const std::vector<Vector3D> &points = node.GetVertexArray();
    // A negative count becomes 0 before the cast; as size_t, -1 would be huge and select the full
    // array.
    const size_t n = std::min(points.size(), size_t(std::max(node.GetVertexCount(), 0)));
    for (size_t i = 0; i < n; ++i)
        if (!verdict.Offer(IsInside(points[i])))
            break;
    return Conclude(node, verdict);
}
