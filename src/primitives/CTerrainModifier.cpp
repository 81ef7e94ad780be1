#include "primitives/CTerrainModifier.h"

#include "scene/NodeVisitor.h"

long CTerrainModifier::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CTerrainModifier &node) {
    return apply(static_cast<C2DPolygon &>(node));
}

CTerrainModifier::CTerrainModifier(CScene *scene, ElevationBehaviorMode mode, long flat,
                                   double feather, const wchar_t *description)
    : C2DPolygon({}, 0ul, 0.0, 0ul, HeightAbsolute, description), m_scene(scene), m_mode(mode),
      m_flat(flat != 0), m_feather(feather) {
    m_dimension = kFlat;
}
