/*
 * Implements the two-buffer request queue: pushes fill the back buffer, SwapBuffers sorts it and
 * makes it the front, and Pop takes from there. One lock guards both buffers and their roles.
 * Requests are owned by raw pointer and are deleted only after the lock is released.
 */
#include "render/RequestQueue.h"

#include <algorithm>
#include <limits>

#include "render/RequestData.h"

std::atomic<size_t> ItemRequestData::s_outstanding{0};

RequestQueue::~RequestQueue() {
    Clear();
}

void RequestQueue::ResetCutoff() {
    // Locked so that the reset cannot fall between the comparison and the store of a running Push,
    // which would overwrite it.
    ScopedLock lock(m_lock);
    m_cutoff.store(std::numeric_limits<double>::max(), std::memory_order_relaxed);
}

void RequestQueue::Push(double priority, RequestData *request) {
    {
        ScopedLock lock(m_lock);
        // Strictly below; a NaN priority never passes.
        if (priority < m_cutoff.load(std::memory_order_relaxed)) {
            // After a reset, priorities 50, 80, 30 keep 50 and 30, delete 80 and leave the cutoff
            // at 30. An equal priority is refused.
            m_buffers[m_back].push_back({priority, request});
            m_cutoff.store(priority, std::memory_order_relaxed);
            return;
        }
    }
    // Outside the lock: a request's destructor may take its owner's locks.
    delete request;
}

RequestData *RequestQueue::Pop() {
    ScopedLock lock(m_lock);
    Buffer &front = m_buffers[m_front];
    if (front.empty())
        return nullptr;
    RequestData *request = front.front().request;
    front.pop_front();
    return request;
}

void RequestQueue::SwapBuffers() {
    Buffer stale;
    {
        ScopedLock lock(m_lock);
        if (!m_buffers[m_back].empty()) {
            // Empties the old front before the roles change, so the new back buffer starts empty.
            stale.swap(m_buffers[m_front]);
            m_idleCount = 0;
            std::swap(m_back, m_front);
            Buffer &front = m_buffers[m_front];
            // Kept pushes arrive farthest first within a pass, while Pop takes from the head: 50,
            // 30 becomes 30, 50.
            std::sort(front.begin(), front.end(),
                      [](const Entry &a, const Entry &b) { return a.priority < b.priority; });
        } else if (++m_idleCount >= 2) {
            stale.swap(m_buffers[m_front]);
        }
    }
    DeleteAll(stale);
}

// Reaches only queued requests; one already popped belongs to its loader.
void RequestQueue::Clear() {
    Buffer first;
    Buffer second;
    {
        ScopedLock lock(m_lock);
        first.swap(m_buffers[0]);
        second.swap(m_buffers[1]);
    }
    DeleteAll(first);
    DeleteAll(second);
}

size_t RequestQueue::GetFrontCount() const {
    ScopedLock lock(m_lock);
    return m_buffers[m_front].size();
}

size_t RequestQueue::GetBackCount() const {
    ScopedLock lock(m_lock);
    return m_buffers[m_back].size();
}

// Runs without the lock, so callers pass a local buffer that no other thread can reach.
void RequestQueue::DeleteAll(Buffer &buffer) {
    for (Entry &entry : buffer)
        delete entry.request;
    buffer.clear();
}
