#include "scenelayer/SceneEntityScheduling.h"

#include <vector>

#include "scene/CullVisitor.h"
#include "scene/ManagedObject.h"
#include "scenelayer/CSceneEntity.h"

void ScheduleSceneEntities(uint32_t frame, CullVisitor &visitor) {
    // Only scene entities join the list (CSceneEntity::Cull). Both lists are
    // emptied in place, so a visitor kept from frame to frame keeps its room.
    std::vector<IDrawable *> &entities = visitor.FrameEntities();
    std::vector<CullVisitor::FrameFiling> &filings = visitor.FrameFilings();
    // Most entities were found plainly bound for one queue by their cull
    // step, with a model that stays until the cull lock is let go: they are
    // filed from the list alone. The others are looked at again, their lines
    // fetched a few entities ahead.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < entities.size(); ++i) {
        const CullVisitor::FrameFiling filing =
            i < filings.size()
                ? filings[i]
                : CullVisitor::FrameFiling{nullptr, CullVisitor::FrameQueue::kLookAgain};
        IDrawable *entity = entities[i];
        if (filing.queue == CullVisitor::FrameQueue::kLookAgain) {
            if (i + kAhead < entities.size())
                PrefetchCullLines(static_cast<CSceneEntity *>(entities[i + kAhead]));
            static_cast<CSceneEntity *>(entity)->Schedule(frame, visitor);
            continue;
        }
        // Many entities share a model: the reclaim queue's lock is taken
        // once a frame per model, not once per entity.
        if (filing.model->GetLastTime() != frame)
            filing.model->Active(frame);
        switch (filing.queue) {
        case CullVisitor::FrameQueue::kOpaque:
            visitor.AddOpaque(entity);
            break;
        case CullVisitor::FrameQueue::kTransparent:
            visitor.AddTransparent(entity);
            break;
        case CullVisitor::FrameQueue::kWater:
            visitor.AddWater(entity);
            break;
        case CullVisitor::FrameQueue::kLookAgain:
            break;
        }
    }
    entities.clear();
    filings.clear();
}
