#include "scenelayer/SceneEntityScheduling.h"

#include <vector>

#include "scene/CullVisitor.h"
#include "scenelayer/CSceneEntity.h"

void ScheduleSceneEntities(uint32_t frame, CullVisitor &visitor) {
    std::vector<IDrawable *> entities;
    entities.swap(visitor.FrameEntities());
    // Only scene entities join the list (CSceneEntity::Cull).
    for (IDrawable *drawable : entities)
        static_cast<CSceneEntity *>(drawable)->Schedule(frame, visitor);
}
