// Feeds arbitrary bytes as an image file (JPEG, PNG, BMP, TGA, GIF) to the
// image loader's readers: the system image reader under three file names,
// keeping the size and resampling to powers of two, the TGA reader, the GIF
// frame reader, and the package decoder's conversion to DXT blocks. Any
// crash, sanitizer report, leak or hang is a finding; refusal is the
// expected outcome for most inputs.
#include <stb_image.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/ImageDecoder.h"
#include "platform/quintor/CQuintor.h"
#include "render/CImageLoader.h"

namespace {

// Reads every byte of the record, so one it does not own is reported.
unsigned Consume(zktImage &image) {
    unsigned sum = 0;
    for (int i = 0; image.valid && i < image.byteSize; ++i)
        sum += image.pixels[i];
    CImageLoader::releaseImage(image);
    return sum;
}

// The readers take images of up to 16384 pixels a side, as real files may
// be; a 30-byte header declaring that size makes them allocate a gigabyte,
// which says nothing about memory safety and starves the fuzzer. Large
// images also slow every run down to a few a second.
bool WithinFuzzingSize(const std::vector<uint8_t> &file) {
    int width = 0, height = 0, components = 0;
    if (!stbi_info_from_memory(file.data(), int(file.size()), &width, &height, &components))
        return true;
    return int64_t(width) * height <= 512 * 512;
}

void Convert(const std::vector<uint8_t> &file, bool bottomUp) {
    const CQuintor &decoder = CQuintor::Instance();
    int channels = 0, width = 0, height = 0;
    if (!decoder.GetCompressDataInfo(file.data(), file.size(), channels, width, height, bottomUp))
        return;
    const int type = channels == 4 ? CQuintor::kOutputDXT5 : CQuintor::kOutputDXT1;
    const size_t needed = CQuintor::ConvertedSize(width, height, type);
    if (needed == 0)
        return;
    // One byte short is refused; the exact size is filled completely.
    std::vector<uint8_t> chain(needed - 1);
    if (decoder.DecodeImage(file.data(), file.size(), chain.data(), chain.size(), type, bottomUp))
        __builtin_trap();
    chain.resize(needed);
    const size_t written =
        decoder.DecodeImage(file.data(), file.size(), chain.data(), chain.size(), type, bottomUp);
    if (written != 0 && written != needed)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    // An exact-size copy, so a read past the end is seen by the sanitizer.
    const std::vector<uint8_t> file(data, data + size);
    if (!WithinFuzzingSize(file))
        return 0;
    // The length picks the name and the options, so that no selector byte
    // stands before the image.
    const size_t choice = size;
    static const wchar_t *const kNames[] = {L"tile.jpg", L"tile.png", L"tile.bmp"};
    zktImage image = CImageLoader::loadOthersFromMemory(file.data(), file.size(),
                                                        kNames[choice % 3], true);
    unsigned sum = Consume(image);
    image = CImageLoader::loadOthersFromMemory(file.data(), file.size(), L"tile.png", false);
    sum += Consume(image);
    image = CImageLoader::loadTGAFromMemory(file.data(), file.size());
    sum += Consume(image);
    std::vector<platform::DecodedImage> frames;
    platform::DecodeGifFrames(file.data(), file.size(), frames, (choice & 8) != 0);
    Convert(file, (choice & 4) != 0);
    return sum == 1u ? 0 : 0;
}
