/*
 * Turns the answers of the data engine into scene objects: index pages fill a CSceneNode, camera
 * routes become a new CSceneRoute. Both loads take the same path: FetchSceneBlob fills a
 * FILEHANDLE, UnpackSceneBlob reads the envelope and yields the plain bytes, and a CMemoryStream
 * over those bytes feeds the record reader. The overloads without an engine look up the current
 * window's and forward to the others.
 */
#include "scenelayer/SceneBlobs.h"

#include <exception>
#include <memory>

#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/Kelvoran.h"
#include "scene/CMemoryStream.h"
#include "scene/SceneWindow.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/CSceneRoute.h"

namespace {

// Bytes between the version byte and the record count of an index page.
constexpr int32_t kIndexReservedBytes = 16;

// Null without a current window; FetchSceneBlob turns that into a failed fetch, so callers need no
// check of their own.
Kelvoran *CurrentWindowEngine() {
    ISceneWindow *window = SceneWindows::Current();
    return window ? window->GetKelvoran() : nullptr;
}

} // namespace

uint64_t SceneIndexKey(uint32_t sceneId, uint32_t nodeId) {
    // Widened before the shift, as a 32-bit value cannot be shifted by 32. Scene 2, node 5 gives
    // 0x0000000200000005.
    return (uint64_t(sceneId) << 32) | nodeId;
}

bool FetchSceneBlob(Kelvoran *engine, FILEHANDLE &handle,
                    const std::function<bool(Kelvoran &, FILEHANDLE &)> &fetch) {
    if (!engine)
        return false;
    try {
        return fetch(*engine, handle) && !handle.empty();
    } catch (const std::exception &) {
        return false;
    }
}

bool UnpackSceneBlob(const uint8_t *blob, size_t length, std::vector<uint8_t> &out,
                     BlobEnvelope *envelope, uint32_t maxBytes) {
    BlobEnvelope read;
    if (!read.Read(blob, length))
        return false;
    // Copied before the flag may be cleared below, so the caller sees it as stored, even when
    // unpacking then fails.
    if (envelope)
        *envelope = read;
    if (read.zlibFlag == 1 && read.declaredSize == 0) {
        // Nothing to unpack: the bytes after the header are the data.
        read.zlibFlag = 0;
    }
    return read.Unpack(out, maxBytes);
}

IndexPageResult ReadSceneIndexPage(const uint8_t *data, size_t length, CSceneNode &node,
                                   const std::function<void()> &afterRecord,
                                   const std::function<bool()> &running) {
    CMemoryStream stream(data, static_cast<int32_t>(length));
    // Starts with the requested node alone, so a record for a descendant must follow the one that
    // creates it.
    SceneNodeMap nodes{{node.GetID(), &node}};
    uint8_t version = 0;
    stream.ReadValue(version);
    stream.Skip(kIndexReservedBytes);
    int32_t count = 0;
    stream.ReadValue(count); // 0 when the page ends first
    // With a count of 5 but three records present, the fourth id read fails and ends the loop. A
    // zero or negative count reads no record.
    for (int32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        // A count beyond the records present ends with the data.
        if (!stream.ReadValue(id))
            break;
        auto found = nodes.find(id);
        if (found == nodes.end())
            return IndexPageResult::UnknownNode;
        const bool whole = found->second->ReadNode(stream, nodes, version, running);
        // Runs for a record cut short as well, before the loop ends.
        if (afterRecord)
            afterRecord();
        // A record cut short leaves no bytes that could be placed; a stopped
        // loader reads no further record.
        if (!whole)
            break;
    }
    // A page that holds no record of the node it was fetched for has
    // loaded nothing.
    return node.GetState() == CSceneNode::kLoaded ? IndexPageResult::Read
                                                  : IndexPageResult::Damaged;
}

CSceneRoute *RequestSceneRoute(uint64_t routeId, uint32_t sceneId) {
    return RequestSceneRoute(CurrentWindowEngine(), routeId, sceneId);
}

CSceneRoute *RequestSceneRoute(Kelvoran *engine, uint64_t routeId, uint32_t sceneId) {
    FILEHANDLE handle;
    if (!FetchSceneBlob(engine, handle,
                        [&](Kelvoran &e, FILEHANDLE &h) { return e.getAnimation(h, routeId); }))
        return nullptr;
    BlobEnvelope envelope;
    // UnpackSceneBlob is not told which kind to expect, so other blobs are turned away here,
    // before any unpacking.
    if (!envelope.Read(handle.data(), handle.length()) || envelope.kind != BlobEnvelope::kRoute ||
        envelope.declaredSize > kMaxBlobUnpackedBytes)
        return nullptr;
    std::vector<uint8_t> payload;
    if (!UnpackSceneBlob(handle.data(), handle.length(), payload))
        return nullptr;
    auto route = std::make_unique<CSceneRoute>();
    CMemoryStream stream(payload.data(), static_cast<int32_t>(payload.size()));
    // A record that takes 116 of 120 bytes is refused, and the unique_ptr frees the partly read
    // route.
    if (route->Read(stream, sceneId) != static_cast<int32_t>(payload.size()))
        return nullptr;
    // The caller owns the route from here on.
    return route.release();
}

bool LoadSceneNodeIndex(CSceneNode *node, uint32_t sceneId) {
    return LoadSceneNodeIndex(CurrentWindowEngine(), node, sceneId);
}

// A failed fetch or unpack returns before the node's state is touched here; only a page that was
// read without success marks it failed.
bool LoadSceneNodeIndex(Kelvoran *engine, CSceneNode *node, uint32_t sceneId) {
    if (!node)
        return false;
    FILEHANDLE handle;
    const uint64_t key = SceneIndexKey(sceneId, node->GetID());
    if (!FetchSceneBlob(engine, handle,
                        [&](Kelvoran &e, FILEHANDLE &h) { return e.getSpatialIndex(h, key); }))
        return false;
    std::vector<uint8_t> page;
    if (!UnpackSceneBlob(handle.data(), handle.length(), page))
        return false;
    if (ReadSceneIndexPage(page.data(), page.size(), *node) != IndexPageResult::Read) {
        // Replaces kLoaded too, when the node's own record was read before an unknown id stopped
        // the page.
        node->SetState(CSceneNode::kFailed);
        return false;
    }
    return true;
}
