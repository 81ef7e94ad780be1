#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3D.h"
#include "picking/IntersectVisitor.h"

class CInfoTreeItem;

// What the ground and volume queries (circle, polygon, box, frustum) share:
// which points of each object class are tested and how their outcomes make
// the verdict. Containment (mode 1) keeps an object when every tested point
// lies inside, intersection (any other mode) when one does; an object that
// offers no point keeps the start value (found in containment only).
class VolumeQueryVisitor : public IntersectVisitor {
public:
    // Folds point outcomes into a verdict; stops at the first deciding one.
    class Verdict {
    public:
        explicit Verdict(bool containment) : m_value(containment), m_start(containment) {}
        // False once decided: no further point needs testing.
        bool Offer(bool inside) {
            if (inside != m_start)
                m_value = !m_start;
            return !Decided();
        }
        bool Decided() const { return m_value != m_start; }
        bool Value() const { return m_value; }

    private:
        bool m_value;
        bool m_start;
    };

    bool Containment() const { return mode == 1; }
    Verdict NewVerdict() const { return Verdict(Containment()); }
    // Whether the world point lies inside the query volume.
    virtual bool IsInside(const kmt::Vector3D &world) const = 0;
    // Records the item on a true verdict (0), else 1.
    long Conclude(CInfoTreeItem &node, const Verdict &verdict);
    // Offers world points in order until one decides.
    void OfferAll(Verdict &verdict, const std::vector<kmt::Vector3D> &points) const {
        for (const kmt::Vector3D &p : points)
            if (!verdict.Offer(IsInside(p)))
                return;
    }
    // The bounding-sphere gate of the class (the CRenderable visit) for an
    // object whose sphere and mask are given; `recorded` is the item a
    // wholly-inside sphere records.
    virtual long TestSphere(CInfoTreeItem &recorded, uint8_t objectMask,
                            const kmt::Vector3D &center, float radius) = 0;
    // Whether a model without mesh data is passed over before its test.
    virtual bool SkipsMeshlessModels() const { return true; }

    using IntersectVisitor::apply;
    long apply(CTerrainVideo &node) override;
    long apply(CCharacter &node) override;
    long apply(CDynamicObject &node) override;
    long apply(CModel &node) override;
    long apply(VideoLabel &node) override;
    long apply(ImageLabel &node) override;
    long apply(Label &node) override;
    long apply(CDrawArray &node) override;
    long apply(CPipeLine &node) override;
    long apply(CRenderablePrimitive &node) override;

protected:
    explicit VolumeQueryVisitor(uint8_t queryMode) : IntersectVisitor(queryMode) {}
    // Solids not built yet offer their geodetic vertices instead (the box
    // offers nothing then).
    virtual bool OffersGeodeticVertices() const { return true; }
};
