#include "models/CModel.h"

#include "scene/NodeVisitor.h"

long CModel::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CModel &node) {
    return apply(static_cast<CRenderable &>(node));
}

CModel::CModel(HeightStyleCode style, ModelTypeCode modelType, const wchar_t *description)
    : CRenderable(description), m_modelType(modelType) {
    SetHeightStyle(style);
}

void CModel::ClearStaticCaches() {}

long CModel::SetModelFileName(const std::wstring &path) {
    ScopedLock lock(*this);
    m_modelFileName = path;
    return 0;
}
