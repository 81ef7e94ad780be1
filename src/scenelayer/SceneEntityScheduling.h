#pragma once

#include <cstdint>

class CullVisitor;

// After a view's cull walk, inside the cull lock: files the scene entities
// that passed their cull step into the view's render queues and stamps
// their models with the frame counter, so the memory monitor keeps them;
// the visitor's frame entity list is empty afterwards.
void ScheduleSceneEntities(uint32_t frame, CullVisitor &visitor);
