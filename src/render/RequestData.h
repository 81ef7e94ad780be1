#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/PendingRequestCounter.h"

class Kelvoran;

// A loader request. Built by the code that pushes it, owned by the queue
// while queued and by the loader thread that pops it; always destroyed
// through this base.
class RequestData {
public:
    virtual ~RequestData() = default;

protected:
    RequestData() = default;
    RequestData(const RequestData &) = delete;
    RequestData &operator=(const RequestData &) = delete;
};

// A request that carries its own work, run on the item loader thread.
class ItemRequestData : public RequestData {
public:
    ~ItemRequestData() override { --s_outstanding; }
    // False when the loaders were told to stop while the work ran.
    virtual bool Execute() = 0;
    // Item requests made and not yet destroyed (queued or running), of every
    // scene: the item queue is the process's. Whoever waits for a picture
    // that no longer changes by itself waits for these too.
    static size_t Outstanding() { return s_outstanding.load(); }

protected:
    ItemRequestData() { ++s_outstanding; }

private:
    static std::atomic<size_t> s_outstanding;
};

// A request on behalf of a layer: counted in the layer's pending requests
// from its construction to its destruction, whichever path destroys it.
class LayerRequestData : public RequestData {
public:
    ~LayerRequestData() override { m_counter.Remove(); }

protected:
    explicit LayerRequestData(PendingRequestCounter &counter) : m_counter(counter) {
        m_counter.Add();
    }

private:
    PendingRequestCounter &m_counter;
};

// A texture the texture loader fetches from the data engine by its id, on
// behalf of a layer.
class TextureLoadRequest : public LayerRequestData {
public:
    uint64_t GetTextureID() const { return m_textureId; }
    // The data engine holding the texture; null for the loader's own
    // window's.
    virtual Kelvoran *GetEngine() const { return nullptr; }

protected:
    TextureLoadRequest(PendingRequestCounter &counter, uint64_t textureId)
        : LayerRequestData(counter), m_textureId(textureId) {}

private:
    uint64_t m_textureId;
};
