// Feeds arbitrary bytes as a DDS file to both of its readers: the package
// decoder (size and format, then the copy of the top level and of the whole
// chain) and the image loader's DDS reader (byte layouts and DXT chains).
// Any crash, sanitizer report, leak or hang is a finding; refusal is the
// expected outcome for most inputs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/quintor/CQuintor.h"
#include "render/CImageLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (8u << 20))
        return 0;
    // An exact-size copy, so a read past the end is seen by the sanitizer.
    const std::vector<uint8_t> file(data, data + size);
    const CQuintor &decoder = CQuintor::Instance();
    for (bool wholeChain : {false, true}) {
        uint32_t glFormat = 0;
        int width = 0, height = 0;
        if (!decoder.GetDDSDataInfo(file.data(), file.size(), glFormat, width, height, wholeChain))
            continue;
        std::vector<uint8_t> pixels(file.size());
        decoder.DecodeDDSImage(file.data(), file.size(), pixels.data(), pixels.size(), wholeChain);
    }
    zktImage image = CImageLoader::loadDDSFromMemory(file.data(), file.size());
    // Every byte of the record is read, so one it does not own is reported.
    unsigned sum = 0;
    for (int i = 0; image.valid && i < image.byteSize; ++i)
        sum += image.pixels[i];
    CImageLoader::releaseImage(image);
    return sum == 1u ? 0 : 0;
}
