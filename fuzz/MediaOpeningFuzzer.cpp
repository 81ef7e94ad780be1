// Feeds arbitrary bytes as the medium of a terrain video, named "avi", "gif"
// or "png" by the fuzzer's first byte: the video graph opens and decodes an
// AVI on its own thread (as fast as it can, for a moment), the image readers
// decode the others. Any crash, sanitizer report, leak or hang is a finding;
// refusal (false, nothing projected) is the expected outcome for most inputs.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "models/CTerrainVideo.h"

namespace {

const std::filesystem::path &Folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("orbelune-media-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > (1u << 20))
        return 0;
    const char *const kExtensions[] = {"avi", "gif", "png"};
    const char *extension = kExtensions[data[0] % 3];
    const std::filesystem::path path = Folder() / (std::string("medium.") + extension);
    if (FILE *file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, file);
        std::fclose(file);
    }
    CTerrainVideo video;
    video.SetSyncToClock(false);
    if (video.SetVideoFileName(path.wstring()) && extension[0] == 'a') {
        // Let the graph's thread decode what it can before the video goes.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (!video.IsComplete() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    video.Release();
    return 0;
}
