/*
 * Maps each registered context to its share group and holds, per group, the texture names waiting
 * to be deleted. The context map owns the groups through shared pointers, while the serial map
 * only finds them. Callers keep the serial rather than a pointer, so a request that arrives after
 * the group has ended finds nothing. One lock guards both maps and the queues.
 */
#include "platform/gl/ShareGroups.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform::gl {

namespace {

struct Group {
    uint64_t serial = 0;
    std::vector<uint32_t> queuedTextures;
};

struct Registry {
    std::mutex lock;
    // Starts at 1 because ShareGroupOf answers 0 for an unknown context.
    uint64_t nextSerial = 1;
    // A group lives while one of its contexts does.
    std::unordered_map<void *, std::shared_ptr<Group>> byContext;
    std::unordered_map<uint64_t, std::weak_ptr<Group>> bySerial;
};

// Never destroyed: contexts may end after static objects at process exit.
Registry &TheRegistry() {
    static Registry *registry = new Registry;
    return *registry;
}

} // namespace

void RegisterContext(void *context, void *shareWith) {
    if (!context)
        return;
    Registry &registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    std::shared_ptr<Group> group;
    // Joining needs a registered partner: if A has serial 1, B made with A joins group 1, while C
    // made with null opens group 2.
    if (auto found = registry.byContext.find(shareWith);
        shareWith && found != registry.byContext.end()) {
        group = found->second;
    } else {
        group = std::make_shared<Group>();
        group->serial = registry.nextSerial++;
        registry.bySerial.emplace(group->serial, group);
    }
    registry.byContext[context] = std::move(group);
}

void UnregisterContext(void *context) {
    Registry &registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto found = registry.byContext.find(context);
    if (found == registry.byContext.end())
        return;
    // Serial and count are read before the erase, which may destroy the group. With A and B in one
    // group, removing A sees a count of 2 and keeps the serial entry; removing B sees 1 and drops
    // it.
    const uint64_t serial = found->second->serial;
    const bool last = found->second.use_count() == 1;
    registry.byContext.erase(found);
    if (last)
        registry.bySerial.erase(serial);
}

uint64_t ShareGroupOf(void *context) {
    Registry &registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto found = registry.byContext.find(context);
    return found == registry.byContext.end() ? 0 : found->second->serial;
}

size_t ContextsInGroupOf(void *context) {
    Registry &registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto found = registry.byContext.find(context);
    // Every context of the group holds one share of it; the serial map's
    // references are weak.
    return found == registry.byContext.end() ? 0 : size_t(found->second.use_count());
}

void QueueTextureDeletion(uint64_t group, uint32_t name) {
    Registry &registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto found = registry.bySerial.find(group);
    if (found == registry.bySerial.end())
        return;
    // The temporary share raises the use count, but only under the lock, so the counts read in
    // UnregisterContext and ContextsInGroupOf never include it.
    if (std::shared_ptr<Group> live = found->second.lock())
        live->queuedTextures.push_back(name);
}

std::vector<uint32_t> TakeQueuedTextureDeletions(uint64_t group) {
    Registry &registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // Swapping with this empty vector clears the queue in the same locked step, so a queued entry
    // is handed out only once.
    std::vector<uint32_t> names;
    auto found = registry.bySerial.find(group);
    if (found != registry.bySerial.end())
        if (std::shared_ptr<Group> live = found->second.lock())
            names.swap(live->queuedTextures);
    return names;
}

size_t QueuedTextureDeletions() {
    Registry &registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    size_t count = 0;
    for (const auto &[serial, group] : registry.bySerial)
        if (std::shared_ptr<Group> live = group.lock())
            count += live->queuedTextures.size();
    // A snapshot: other threads may queue or take names once the lock is released.
    return count;
}

} // namespace platform::gl
