#include "primitives/CRenderablePrimitive.h"

#include "scene/NodeVisitor.h"

CRenderablePrimitive::CRenderablePrimitive(const unsigned long &lineColor,
                                           const unsigned long &fillColor, HeightStyleCode style,
                                           const wchar_t *description)
    : CRenderable(lineColor, fillColor, description) {
    SetHeightStyle(style);
}

long CRenderablePrimitive::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CRenderablePrimitive &node) {
    return apply(static_cast<CRenderable &>(node));
}

void CRenderablePrimitive::SetVisibleMask(uint8_t mask) {
    ScopedLock lock(*this);
    m_visibleMask = mask;
    m_flags |= LocationFlags::kOverlayDirty;
}

void CRenderablePrimitive::PlaceAt(const kmt::Vector3D &position) {
    m_position = position;
    m_renderPosition = position;
    m_bsCenter = position;
}

long CRenderablePrimitive::SetTextureFileName(const std::wstring &path) {
    ScopedLock lock(*this);
    m_textureFileName = path;
    return 0;
}
