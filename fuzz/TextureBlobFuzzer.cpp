// Feeds arbitrary bytes to the texture loader's readers as a texture blob
// fetched from the data engine (see TextureBlobDecoding.h). Any crash,
// sanitizer report, leak or hang is a finding; refusal is the expected
// outcome for most inputs. Most mutations of a kind-1 blob break its zlib
// stream: TextureBlobZlibFuzzer reaches the DDS reader behind it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TextureBlobDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so a read past the end is seen by the sanitizer.
    const std::vector<uint8_t> blob(data, data + size);
    fuzzing::DecodeTextureBlob(blob.data(), blob.size());
    return 0;
}
