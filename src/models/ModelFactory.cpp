#include "scene/ObjectManager.h"

#include "models/CTerrainRoute.h"
#include "scene/ObjectFactory.h"

// The factories of the model family.

CTerrainRoute *ObjectManager::CreateRoute(const HWND &hWnd, HeightStyleCode style,
                                          const std::string &groupId, const wchar_t *description) {
    return ObjectFactory::Produce(
        hWnd, groupId, [&](ISceneWindow &) { return new CTerrainRoute(style, description); });
}
