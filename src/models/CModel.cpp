#include "models/CModel.h"

#include "scene/NodeVisitor.h"

long CModel::accept(NodeVisitor& visitor) {
    return visitor.apply(*this);
}

CModel::CModel(HeightStyleCode style, ModelTypeCode modelType, const wchar_t* description)
    : CRenderable(description), m_modelType(modelType) {
    SetHeightStyle(style);
}

void CModel::ClearStaticCaches() {}

long CModel::SetModelFileName(const std::wstring& path) {
    ScopedLock lock(*this);
    m_modelFileName = path;
    return 0;
}
