#pragma once

#include "platform/video/CDXGraph.h"

class TextImage;

// The video graph of a label image: every decoded frame becomes the image's
// one frame.
class DynamicLumvel : public CDXGraph {
public:
    explicit DynamicLumvel(TextImage *image) : m_image(image) {}
    ~DynamicLumvel() override;

    // Streaming thread: copies the frame (24-bit blue-green-red rows,
    // bottom-up) into a new frame of the image; 1, and nothing handed over,
    // when the sample holds no buffer or not exactly width x height x 3 bytes.
    int OnSample(IMediaSample *sample, int width, int height) override;

private:
    TextImage *m_image;
};
