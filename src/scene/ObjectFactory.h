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
// build (placement and construction) and the insertion; then `inserted` runs
// on the object in the tree, still under the scene lock, for settings that act
// on a placed object. A wrong window or a missing group gives null and
// changes nothing.
template <typename Build, typename Inserted>
auto ProduceThen(const HWND &hWnd, const std::string &groupId, Build build, Inserted inserted,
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
            inserted(object);
            return object;
        },
        where);
}

// ProduceThen with nothing to do after the insertion.
template <class Build>
auto Produce(const HWND &hWnd, const std::string &groupId, Build build,
             SourceLocation where = SourceLocation::current())
    -> decltype(build(std::declval<ISceneWindow &>())) {
    return ProduceThen(hWnd, groupId, build, [](auto *) {}, where);
}

} // namespace ObjectFactory
