#pragma once

#include <utility>

#include "core/CCoordSystem.h"
#include "core/SourceLocation.h"
#include "core/Vector3D.h"
#include "scene/CInformationTree.h"
#include "scene/EntryGuard.h"
#include "scene/SceneLock.h"
#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"

// The road every ObjectManager factory takes, shared by the kinds' folders
// that define the factories of their own classes.
namespace ObjectFactory {

// Source point to world; for every style but absolute the altitude becomes a
// height above the ground under the point.
inline kmt::Vector3D PlaceOn(kmt::Vector3D point, HeightStyleCode style, ISceneWindow &window) {
    CCoordSystem::SourceToWorld(point);
    if (style != HeightAbsolute) {
        WorldToGeodetic(point);
        point.x += window.GetGroundHeight(point.z, point.y, GroundHeightFinest);
        GeodeticToWorld(point);
    }
    return point;
}

// Window check (through the entry guard), scene lock, group check, then the
// build (placement and construction) and the insertion. A wrong window or a
// missing group gives null and changes nothing.
template <class Build>
auto Produce(const HWND &hWnd, const std::string &groupId, Build build,
             SourceLocation where = SourceLocation::current())
    -> decltype(build(std::declval<ISceneWindow &>())) {
    using Product = decltype(build(std::declval<ISceneWindow &>()));
    return GuardedWindowCall(
        hWnd, nullptr,
        [&](ISceneWindow &window) -> Product {
            ScopedLock lock(&SceneLock());
            if (!CInformationTree::IsGroup(hWnd, groupId))
                return nullptr;
            auto *object = build(window);
            if (!object)
                return nullptr;
            if (!CInformationTree::InsertInfoTreeItem2Group(groupId, object)) {
                delete object; // never indexed, never seen by a render thread
                return nullptr;
            }
            return object;
        },
        where);
}

} // namespace ObjectFactory
