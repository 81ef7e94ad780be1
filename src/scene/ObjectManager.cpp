/*
 * Finds scene objects by id and creates plain locations, each inside a guarded window call and
 * under the scene lock.
 */
#include "scene/ObjectManager.h"

#include "core/MathConstants.h"
#include "scene/CLocation.h"
#include "scene/EntryGuard.h"
#include "scene/ObjectFactory.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;
using kmt::math::kDegToRad;

bool ObjectManager::GetObjectW(const HWND &hWnd, const std::string &id, Object *&object) {
    // Cleared before the guard, so a refused window also leaves null.
    object = nullptr;
    return GuardedWindowCall(hWnd, false, [&](ISceneWindow &window) {
        ScopedLock lock(&SceneLock());
        const size_t slash = id.find('/');
        // With no slash, substr(0, npos) is the whole id; "layer/123" looks up "layer" here and
        // passes "123" to FindPart.
        Object *found = window.GetObjectRegistry().Find(id.substr(0, slash));
        if (!found)
            return false;
        if (slash == std::string::npos) {
            object = found;
            return true;
        }
        // "layer/key": a part the layer hands out under the key.
        auto *item = dynamic_cast<CInfoTreeItem *>(found);
        return item != nullptr && item->FindPart(id.substr(slash + 1), object);
    });
}

CLocation *ObjectManager::CreateLocation(const HWND &hWnd, const Vector3D &position, double yaw,
                                         double pitch, HeightStyleCode style,
                                         const std::string &groupId, const wchar_t *description) {
    // Produce runs this lambda only after the group check, so a missing group constructs nothing.
    // Angles become radians here: a yaw of 90 is stored as about 1.5708.
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CLocation(ObjectFactory::PlaceOn(position, style, window), yaw * kDegToRad,
                             pitch * kDegToRad, style, description);
    });
}
