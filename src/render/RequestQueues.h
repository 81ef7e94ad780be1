#pragma once

#include "render/RequestQueue.h"

// The process-wide request queues, one per loader kind. Each scene's loader
// thread of a kind pops its queue, so with several windows the loader of
// whichever scene pops first takes a request.
extern RequestQueue TextureRequestQueue;
// Takes part in the per-pass reset, swap and clearing only; nothing pushes
// into it yet and no loader pops it.
extern RequestQueue OverlayRequestQueue;
extern RequestQueue SceneNodeRequestQueue;
extern RequestQueue ModelRequestQueue;
extern RequestQueue FeatureBlockRequestQueue;
extern RequestQueue ItemRequestQueue;

// The per-pass calls of the cull pass, over all six queues in the order
// model, scene-node, texture, feature-block, overlay, item.
void BeginRequestPass();
void EndRequestPass();
// Deletes every queued request of all six (scene reset and destroy, after the
// loader threads have stopped).
void ClearAllRequestQueues();
