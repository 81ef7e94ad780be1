#include "primitives/CBuilding.h"

#include "primitives/BuildingDOMRequestData.h"
#include "render/RequestQueues.h"
#include "scene/NodeVisitor.h"
#include "scene/SceneWindow.h"

long CBuilding::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CBuilding &node) {
    return apply(static_cast<C3DPolygon &>(node));
}

CBuilding::CBuilding(double height, HeightStyleCode style, const wchar_t *description)
    : C3DPolygon(height, 0xFFFFFFul, 1.0, 0xFFFFFFul, style, description) {}

long CBuilding::SetRoofTexture(const std::wstring &path) {
    ScopedLock lock(*this);
    m_roofTexture = path;
    return 0;
}

CBuilding::CBuildingFace &CBuilding::GetSideFace(int side) {
    ScopedLock lock(*this);
    if (static_cast<size_t>(side) >= m_sideFaces.size())
        m_sideFaces.resize(static_cast<size_t>(side) + 1);
    return m_sideFaces[static_cast<size_t>(side)];
}

long CBuilding::SetNSideTexture(int side, const std::wstring &path) {
    if (side < 0)
        return 1;
    ScopedLock lock(*this);
    GetSideFace(side).m_textureFile = path;
    return 0;
}

void CBuilding::SetTerrainTextureOffset(double x, double y) {
    ScopedLock lock(*this);
    m_terrainTextureOffsetX = x;
    m_terrainTextureOffsetY = y;
}

void CBuilding::GetTerrainTextureOffset(double &x, double &y) const {
    x = m_terrainTextureOffsetX;
    y = m_terrainTextureOffsetY;
}

void CBuilding::FindMinBoundingDOM() {
    if (m_domRequested || !SceneWindows::Current())
        return;
    // The queue keeps it only when nearer than what this pass offered so far.
    ItemRequestQueue.Push(GetSortDistance(), new BuildingDOMRequestData(this));
}
