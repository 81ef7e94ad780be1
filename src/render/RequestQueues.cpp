/*
 * Defines the process-wide request queues and applies each per-pass step to all of them. Pushes of
 * a pass belong between BeginRequestPass and EndRequestPass.
 */
#include "render/RequestQueues.h"

// Constructed in this order at load, destroyed in the reverse order.
RequestQueue TextureRequestQueue;
RequestQueue OverlayRequestQueue;
RequestQueue SceneNodeRequestQueue;
RequestQueue ModelRequestQueue;
RequestQueue FeatureBlockRequestQueue;
RequestQueue ItemRequestQueue;

namespace {

// A queue left out of this list would keep its initial cutoff of 0 and refuse every non-negative
// priority.
RequestQueue *const kPassOrder[] = {&ModelRequestQueue,   &SceneNodeRequestQueue,
                                    &TextureRequestQueue, &FeatureBlockRequestQueue,
                                    &OverlayRequestQueue, &ItemRequestQueue};

} // namespace

void BeginRequestPass() {
    for (RequestQueue *queue : kPassOrder)
        queue->ResetCutoff();
}

void EndRequestPass() {
    for (RequestQueue *queue : kPassOrder)
        queue->SwapBuffers();
}

void ClearAllRequestQueues() {
    for (RequestQueue *queue : kPassOrder)
        queue->Clear();
}
