// Feeds arbitrary bytes as a character file: the inflate with its limit, the
// slicing of the chunks by their sizes, and the texture chunk's header and
// block count. Refusal is the expected outcome for most inputs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "models/CharacterFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so a read past the end is seen by the sanitizer.
    const std::vector<uint8_t> file(data, data + size);
    std::vector<uint8_t> inflated;
    if (CharacterFile::Inflate(file.data(), file.size(), inflated) != 0) {
        // The bytes themselves as inflated data, so the slicing sees them
        // without having to find a valid stream first.
        inflated.assign(data, data + size);
    }
    for (bool skipTexture : {false, true}) {
        CharacterFileChunks chunks;
        if (CharacterFile::Slice(inflated, skipTexture, chunks) != 0)
            continue;
        int width = 0, height = 0;
        if (!skipTexture)
            CharacterFile::CheckTexture(chunks.texture, width, height);
        // Every byte of each chunk is read, so one it does not own is reported.
        unsigned sum = 0;
        for (const auto *chunk : {&chunks.texture, &chunks.skeleton, &chunks.mesh, &chunks.material})
            for (uint8_t byte : *chunk)
                sum += byte;
        if (sum == 0xFFFFFFFFu)
            return 1;
    }
    return 0;
}
