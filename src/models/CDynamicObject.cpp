#include "models/CDynamicObject.h"

#include "scene/NodeVisitor.h"

long CDynamicObject::accept(NodeVisitor& visitor) { return visitor.apply(*this); }

CDynamicObject::CDynamicObject(const kmt::Vector3D& position, double scale,
                               HeightStyleCode style, const wchar_t* description)
    : CRenderable(description), m_scale(scale) {
    m_position = position;
    SetHeightStyle(style);
}
