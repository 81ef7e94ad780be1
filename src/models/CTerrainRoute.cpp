#include "models/CTerrainRoute.h"

#include "scene/NodeVisitor.h"

long CTerrainRoute::accept(NodeVisitor& visitor) { return visitor.apply(*this); }

CTerrainRoute::CTerrainRoute(HeightStyleCode style, const wchar_t* description)
    : CInfoTreeItem(description), m_heightStyle(style) {}
