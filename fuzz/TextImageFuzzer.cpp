// Feeds arbitrary bytes as a label image file to TextImage::LoadFrames, named
// gif, png, bmp, jpg, tif or zip: once by the kind its first bytes claim and
// once by a name the length picks, so every reader also sees every other
// kind's bytes. The frames are handed to the image and every pixel read.
// Any crash, sanitizer report, leak or hang is a finding; refusal is the
// expected outcome for most inputs.
#include <stb_image.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/RefPtr.h"
#include "labels/TextImage.h"

namespace {

const char *const kExtensions[] = {"gif", "png", "bmp", "jpg", "tif", "zip"};

const char *ClaimedExtension(const uint8_t *data, size_t size) {
    auto starts = [&](const char *magic, size_t n) {
        return size >= n && std::memcmp(data, magic, n) == 0;
    };
    if (starts("GIF", 3))
        return "gif";
    if (starts("\x89PNG", 4))
        return "png";
    if (starts("BM", 2))
        return "bmp";
    if (starts("\xFF\xD8", 2))
        return "jpg";
    if (starts("II", 2) || starts("MM", 2))
        return "tif";
    if (starts("PK", 2))
        return "zip";
    return nullptr;
}

// The readers take images up to 16384 pixels a side; a header declaring that
// makes them allocate a gigabyte, which says nothing about memory safety.
bool WithinFuzzingSize(const uint8_t *data, size_t size) {
    int width = 0, height = 0, components = 0;
    if (!stbi_info_from_memory(data, int(size), &width, &height, &components))
        return true;
    return int64_t(width) * height <= 512 * 512;
}

const std::filesystem::path &Folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("orbelune-textimage-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

unsigned LoadAs(const uint8_t *data, size_t size, const char *extension) {
    const std::filesystem::path path = Folder() / (std::string("icon.") + extension);
    if (FILE *file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    RefPtr<TextImage> image(new TextImage(path.wstring(), false));
    int32_t width = 0, height = 0, duration = 0;
    uint8_t rowOrder = 0;
    std::vector<ImageFrame> frames;
    unsigned sum = 0;
    if (image->LoadFrames(path.wstring(), width, height, rowOrder, duration, frames)) {
        for (const ImageFrame &frame : frames) {
            if (int64_t(frame.width) * frame.height * frame.BytesPerPixel() != frame.byteCount)
                __builtin_trap();
            for (int32_t i = 0; i < frame.byteCount; ++i)
                sum += frame.pixels[i];
        }
        image->SetFrames(width, height, rowOrder, duration, std::move(frames));
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    // An exact-size copy, so a read past the end is seen by the sanitizer.
    const std::vector<uint8_t> file(data, data + size);
    if (!WithinFuzzingSize(file.data(), file.size()))
        return 0;
    unsigned sum = 0;
    if (const char *claimed = ClaimedExtension(file.data(), file.size()))
        sum += LoadAs(file.data(), file.size(), claimed);
    sum += LoadAs(file.data(), file.size(), kExtensions[size % 6]);
    return sum == 1u ? 0 : 0;
}
