#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <utility>
#include <vector>

// A map of fixed capacity whose nodes each own one payload slot allocated at
// Init: a new key takes the slot of the least recently used entry, so a cache
// built on it never grows. Pinned entries leave the recency order and are
// never evicted. Slot contents survive reuse: the owner overwrites a slot it
// gets for a new key.
//
// No lock of its own: every owner wraps each call in its own lock.
//
// Compare returns a negative number, zero or a positive number. Slot is the
// payload type (default-constructed once per node at Init); LruNoSlot makes
// a bounded set of keys.
struct LruNoSlot {};

template <typename Key, typename Slot, typename Compare> class LruPoolMap {
public:
    using SlotReset = void (*)(Slot &slot);

    struct InsertResult {
        Slot *slot = nullptr; // null only when every node is pinned
        bool isNew = false;
    };

    LruPoolMap() = default;
    ~LruPoolMap() { Free(); }
    LruPoolMap(const LruPoolMap &) = delete;
    LruPoolMap &operator=(const LruPoolMap &) = delete;

    // Allocates the slots, the nodes and the map's node pool, then clears.
    // False, with no capacity left, when an allocation fails.
    bool Init(uint32_t capacity, SlotReset slotReset = nullptr) {
        Free();
        if (capacity == 0)
            return false;
        m_slots.reset(new (std::nothrow) Slot[capacity]);
        m_nodes.reset(new (std::nothrow) Node[capacity]);
        // The map's nodes come from a buffer taken here, so a miss allocates
        // nothing from the heap. The pool keeps freed map nodes for reuse.
        const size_t arenaBytes = size_t(capacity) * (sizeof(Key) + 96) * 2 + 16384;
        m_arenaBuffer.reset(new (std::nothrow) std::byte[arenaBytes]);
        if (!m_slots || !m_nodes || !m_arenaBuffer) {
            Free();
            return false;
        }
        m_arena = std::make_unique<std::pmr::monotonic_buffer_resource>(
            m_arenaBuffer.get(), arenaBytes, std::pmr::new_delete_resource());
        m_pool = std::make_unique<std::pmr::unsynchronized_pool_resource>(m_arena.get());
        m_map = std::make_unique<Map>(KeyLess{}, m_pool.get());
        m_capacity = capacity;
        m_slotReset = slotReset;
        Clear();
        return true;
    }

    // Forgets every key and unpins every node; node i owns slot i and the
    // recency list runs 0 .. N-1 from the front. Slot contents stay unless a
    // slot reset was given.
    void Clear() {
        if (!m_capacity)
            return;
        if (m_slotReset) {
            for (uint32_t i = 0; i < m_capacity; ++i)
                m_slotReset(m_slots[i]);
        }
        m_map->clear();
        for (uint32_t i = 0; i < m_capacity; ++i) {
            Node &node = m_nodes[i];
            node.inUse = false;
            node.pinned = false;
            node.prev = i == 0 ? kNone : i - 1;
            node.next = i + 1 == m_capacity ? kNone : i + 1;
        }
        m_front = 0;
        m_back = m_capacity - 1;
        m_listCount = m_capacity;
    }

    // The key's slot, refreshed to most recently used unless pinned; null
    // when absent.
    Slot *Find(const Key &key) {
        if (!m_capacity)
            return nullptr;
        auto found = m_map->find(key);
        if (found == m_map->end())
            return nullptr;
        Touch(found->second);
        return &m_slots[found->second];
    }
    // Whether the key is present (with the same refresh as Find).
    bool Contains(const Key &key) { return Find(key) != nullptr; }

    // The key's slot; isNew tells whether the key was absent, in which case
    // the slot still holds what its evicted entry left. With every node
    // pinned nothing is inserted and the slot is null.
    InsertResult Insert(const Key &key, bool pin = false) {
        if (!m_capacity)
            return {};
        auto found = m_map->find(key);
        if (found != m_map->end()) {
            Touch(found->second);
            return {&m_slots[found->second], false};
        }
        if (m_front == kNone)
            return {};
        const uint32_t index = m_front;
        Node &node = m_nodes[index];
        if (node.inUse)
            m_map->erase(node.key);
        node.key = key;
        m_map->emplace(key, index);
        node.inUse = true;
        Unlink(index);
        if (pin) {
            node.pinned = true;
        } else {
            LinkBack(index);
        }
        return {&m_slots[index], true};
    }

    // Destroys the slots and nodes; the container has no capacity after it.
    void Free() {
        m_map.reset();
        m_pool.reset();
        m_arena.reset();
        m_arenaBuffer.reset();
        m_nodes.reset();
        m_slots.reset();
        m_capacity = 0;
        m_listCount = 0;
        m_front = m_back = kNone;
    }

    uint32_t Capacity() const { return m_capacity; }
    // Nodes in the recency order (the capacity minus the pinned ones).
    uint32_t UnpinnedCount() const { return m_listCount; }
    size_t Size() const { return m_map ? m_map->size() : 0; }
    // The slot of node i (tests and owners that walk every slot).
    Slot &SlotAt(uint32_t index) { return m_slots[index]; }
    // Index of a slot handed out by Find or Insert.
    uint32_t IndexOf(const Slot *slot) const { return uint32_t(slot - m_slots.get()); }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Node {
        Key key{};
        uint32_t prev = kNone;
        uint32_t next = kNone;
        bool inUse = false;
        bool pinned = false;
    };
    struct KeyLess {
        bool operator()(const Key &a, const Key &b) const { return Compare{}(a, b) < 0; }
    };
    using Map = std::pmr::map<Key, uint32_t, KeyLess>;

    void Touch(uint32_t index) {
        if (m_nodes[index].pinned || index == m_back)
            return;
        Unlink(index);
        LinkBack(index);
    }
    void Unlink(uint32_t index) {
        Node &node = m_nodes[index];
        (node.prev == kNone ? m_front : m_nodes[node.prev].next) = node.next;
        (node.next == kNone ? m_back : m_nodes[node.next].prev) = node.prev;
        node.prev = node.next = kNone;
        --m_listCount;
    }
    void LinkBack(uint32_t index) {
        Node &node = m_nodes[index];
        node.prev = m_back;
        node.next = kNone;
        (m_back == kNone ? m_front : m_nodes[m_back].next) = index;
        m_back = index;
        ++m_listCount;
    }

    std::unique_ptr<Slot[]> m_slots;
    std::unique_ptr<Node[]> m_nodes;
    std::unique_ptr<std::byte[]> m_arenaBuffer;
    std::unique_ptr<std::pmr::monotonic_buffer_resource> m_arena;
    std::unique_ptr<std::pmr::unsynchronized_pool_resource> m_pool;
    std::unique_ptr<Map> m_map;
    uint32_t m_capacity = 0;
    uint32_t m_listCount = 0;
    uint32_t m_front = kNone;
    uint32_t m_back = kNone;
    SlotReset m_slotReset = nullptr;
};
