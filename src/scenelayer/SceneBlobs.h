#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dataengine/BlobCodec.h"

class CSceneNode;
class CSceneRoute;
class FILEHANDLE;
class Kelvoran;
struct BlobEnvelope;

// The readers of the scene blobs (index pages, models, routes), shared by
// the loader threads and the synchronous loads.

// The fetch key of a node's index page.
uint64_t SceneIndexKey(uint32_t sceneId, uint32_t nodeId);

// Runs one data-engine fetch; an engine that throws has answered nothing.
// False also for a missing engine or an empty answer.
bool FetchSceneBlob(Kelvoran *engine, FILEHANDLE &handle,
                    const std::function<bool(Kelvoran &, FILEHANDLE &)> &fetch);

// The envelope's data into `out` (its capacity is kept between calls): a
// zlib stream that unpacks to exactly the declared size, or the stored bytes
// when the flag is not 1 or the declared size is 0. False for a short
// header, a declared size above `maxBytes` (20 MB unless a model's bound is
// given) or a stream that does not unpack to exactly that size.
bool UnpackSceneBlob(const uint8_t *blob, size_t length, std::vector<uint8_t> &out,
                     BlobEnvelope *envelope = nullptr,
                     uint32_t maxBytes = kMaxBlobUnpackedBytes);

// How reading an index page into its requested node ended.
enum class IndexPageResult {
    Read,
    // A record names a node the page has not made: the rest of the page
    // cannot be placed.
    UnknownNode,
    // The page holds no record of the requested node.
    Damaged,
};

// Reads an index page (version byte, 16 reserved bytes, record count, node
// records) into `node` and the descendants its records create. What was
// read is kept: a page that ends early (a record, an entity or a count cut
// by the end of the data) still loads the nodes whose records it reached.
// Stops at a record it cannot place, and after the current entity or child
// once `running` (when given) answers false; `afterRecord` runs after each
// record read. The caller decides what a failure does to the node.
IndexPageResult ReadSceneIndexPage(const uint8_t *data, size_t length, CSceneNode &node,
                                   const std::function<void()> &afterRecord = {},
                                   const std::function<bool()> &running = {});

// The synchronous loads of the host thread, through the data engine of the
// current viewer window (the first form of each) or the given engine.
// A camera route of a scene; null when it cannot be fetched, is no route
// blob, states more than 20 MB, does not unpack, or its record does not
// take the whole data.
CSceneRoute *RequestSceneRoute(uint64_t routeId, uint32_t sceneId);
CSceneRoute *RequestSceneRoute(Kelvoran *engine, uint64_t routeId, uint32_t sceneId);
// The index page of a node (the layer's root, before its entities are
// looked up). False when it cannot be fetched or unpacked, or the page
// names a node it has not made or holds no record of this node; then the
// node is marked failed.
bool LoadSceneNodeIndex(CSceneNode *node, uint32_t sceneId);
bool LoadSceneNodeIndex(Kelvoran *engine, CSceneNode *node, uint32_t sceneId);
