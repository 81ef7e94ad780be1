#include "labels/DynamicLumvel.h"

#include <vector>

#include "labels/TextImage.h"

DynamicLumvel::~DynamicLumvel() {
    // The streaming thread must not call OnSample on a half-destroyed graph.
    Release();
}

int DynamicLumvel::OnSample(IMediaSample *sample, int width, int height) {
    uint8_t *buffer = nullptr;
    if (!sample || sample->GetPointer(&buffer) != 0 || !buffer || width <= 0 || height <= 0)
        return 1;
    const size_t bytes = size_t(width) * size_t(height) * 3;
    if (sample->GetActualDataLength() != bytes)
        return 1;
    std::vector<uint8_t> pixels = std::move(m_spare);
    m_spare.clear();
    if (!sample->ExchangeBuffer(pixels))
        pixels.assign(buffer, buffer + bytes);
    std::vector<ImageFrame> frames;
    frames.push_back(ImageFrame::InBuffer(std::move(pixels), width, height, ImageFrame::kBGR));
    std::vector<ImageFrame> replaced =
        m_image->SetFrames(width, height, TextImage::kRowsBottomUp, 0, std::move(frames));
    // The replaced frame is off the image (nothing uploads from it any more):
    // its buffer takes a later frame.
    if (replaced.size() == 1)
        m_spare = replaced.front().TakeBuffer();
    return 0;
}

void DynamicLumvel::OnStreamEnd() {
    m_image->NotifyVideoEnded();
}
