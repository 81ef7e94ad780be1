#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::gl {

// Which contexts share their objects. GL names of textures and buffers are
// per share group: a name made in one context means the same object in
// another only when both are of one group, and it can be deleted only with
// a context of its group current. Every context the platform makes is
// registered here while it lives; a group ends with its last context, and
// its objects with it.

// Registers a context made sharing with `shareWith` (null, or a context not
// registered: a group of its own).
void RegisterContext(void *context, void *shareWith);
// Called before the context is destroyed.
void UnregisterContext(void *context);
// The group of a live registered context: a number unique in the process and
// never reused; 0 for null or a context not registered.
uint64_t ShareGroupOf(void *context);
// The live registered contexts of the context's group, itself included; 0
// for a context not registered.
size_t ContextsInGroupOf(void *context);

// Queues a texture name of the group for deletion by the next context of
// that group to take its queue; nothing when the group has ended (the name
// ended with it) or is 0.
void QueueTextureDeletion(uint64_t group, uint32_t name);
// Takes the texture names queued for the group, to be deleted with a
// context of it current.
std::vector<uint32_t> TakeQueuedTextureDeletions(uint64_t group);
// Texture names queued in all live groups.
size_t QueuedTextureDeletions();

} // namespace platform::gl
