#pragma once

#include <cstdint>
#include <vector>

#include "platform/video/CDXGraph.h"

class TextImage;

// The video graph of a label image: every decoded frame becomes the image's
// one frame.
class DynamicLumvel : public CDXGraph {
public:
    explicit DynamicLumvel(TextImage *image) : m_image(image) {}
    ~DynamicLumvel() override;

    // Streaming thread: makes the frame (24-bit blue-green-red rows,
    // bottom-up) the image's new frame, taking the sample's buffer over where
    // the sample offers it, else copying it; 1, and nothing handed over, when
    // the sample holds no buffer or not exactly width x height x 3 bytes.
    int OnSample(IMediaSample *sample, int width, int height) override;
    // Streaming thread: tells the image, whose frame waiters wake.
    void OnStreamEnd() override;

private:
    TextImage *m_image;
    // The buffer of the frame replaced last (streaming thread only): given
    // to the graph in exchange for the next frame, or filled with its copy.
    std::vector<uint8_t> m_spare;
};
