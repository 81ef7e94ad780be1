// Feeds arbitrary bytes as a font file to the font service: registration
// (face open and size), line metrics and the rasterisation of a few
// characters with their outline, measured and then drawn into a buffer of
// the reported size. Any crash, sanitizer report, leak or hang is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "labels/FontRequest.h"
#include "labels/FreeTypeGlyphInfo.h"

namespace {

constexpr int32_t kFontId = 5;
// A glyph image larger than this is refused here: the service itself has no
// cap for direct callers, the atlas caps its own buffer.
constexpr uint64_t kMaxImageBytes = 64u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (4u << 20))
        return 0;
    FreeTypeGlyphInfo &fonts = FreeTypeGlyphInfo::instance();
    if (!fonts.IsInitialised())
        fonts.InitFontFiles();
    // The service opens fonts by path: the bytes become a memory file.
    const int fd = memfd_create("font", 0);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    FontRequest request;
    request.path = "/proc/self/fd/" + std::to_string(fd);
    if (fonts.RegisterFont(kFontId, request)) {
        FontMetrics metrics;
        fonts.GetFontMetrics(metrics, kFontId);
        const uint32_t extra = size > 0 ? data[0] | (size > 1 ? data[1] << 8 : 0) : 0;
        for (uint32_t character : {uint32_t('A'), uint32_t(' '), 0x4E2Du, extra}) {
            GlyphImageInfo info;
            uint32_t bytes = 0;
            if (!fonts.RasteriseGlyph(info, nullptr, bytes, character, kFontId))
                continue;
            const uint64_t needed = uint64_t(info.width) * uint64_t(info.height) * 4u;
            if (info.width <= 0 || info.height <= 0 || needed > kMaxImageBytes)
                continue;
            std::vector<uint8_t> image(size_t(needed), 0);
            bytes = uint32_t(needed);
            fonts.RasteriseGlyph(info, image.data(), bytes, character, kFontId);
        }
        fonts.ReleaseFont(kFontId);
    }
    close(fd);
    return 0;
}
