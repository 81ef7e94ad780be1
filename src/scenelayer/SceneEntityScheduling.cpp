#include "scenelayer/SceneEntityScheduling.h"

#include <vector>

#include "scene/CullVisitor.h"
#include "scenelayer/CSceneEntity.h"

void ScheduleSceneEntities(uint32_t frame, CullVisitor &visitor) {
    // Only scene entities join the list (CSceneEntity::Cull). It is emptied
    // in place, so a visitor kept from frame to frame keeps its room.
    std::vector<IDrawable *> &entities = visitor.FrameEntities();
    // The walk touched every entity long ago: their lines are fetched a few
    // entities ahead.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < entities.size(); ++i) {
        if (i + kAhead < entities.size())
            PrefetchCullLines(static_cast<CSceneEntity *>(entities[i + kAhead]));
        static_cast<CSceneEntity *>(entities[i])->Schedule(frame, visitor);
    }
    entities.clear();
}
