#include "labels/DynamicLumvel.h"

#include <cstring>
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
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
    std::memcpy(pixels.get(), buffer, bytes);
    std::vector<ImageFrame> frames;
    frames.push_back(ImageFrame::Owning(0, 0, 0, std::move(pixels), width, height,
                                        ImageFrame::kBGR));
    m_image->SetFrames(width, height, TextImage::kRowsBottomUp, 0, std::move(frames));
    return 0;
}
