/*
 * Loads a character file and splits it into texture, skeleton, mesh and material buffers. Read
 * passes the file's bytes to Inflate, which unpacks them under a fixed limit, and then to Slice,
 * which follows the chain of size words. The long results are 0 for success or one of the k codes,
 * and Read hands on the first failure unchanged. CheckExtension and CheckTexture are not called by
 * Read; they are for the caller to use before and after it.
 */
#include "models/CharacterFile.h"

#include <zlib.h>

#include <algorithm>
#include <cwctype>

#include "core/LogFile.h"
#include "platform/file/File.h"
#include "platform/quintor/CQuintor.h"

namespace CharacterFile {

namespace {

// The output grows by at most 64 KB a round, so a small file does not claim the full limit.
constexpr size_t kInflateStep = 1 << 16;

bool ReadSize(const std::vector<uint8_t> &data, size_t offset, int64_t &size) {
    if (offset + 4 > data.size())
        return false;
    const uint32_t raw = static_cast<uint32_t>(data[offset]) |
                         static_cast<uint32_t>(data[offset + 1]) << 8 |
                         static_cast<uint32_t>(data[offset + 2]) << 16 |
                         static_cast<uint32_t>(data[offset + 3]) << 24;
    // Going through int32 keeps the sign: the bytes FF FF FF FF give -1, which Take refuses, and
    // not 4294967295.
    size = static_cast<int32_t>(raw);
    return true;
}

bool PowerOfTwo(int side) {
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, but 96 & 95 is 64. Zero
    // would pass that test, hence the check for a positive side.
    return side > 0 && (side & (side - 1)) == 0;
}

// A chunk of `size` bytes at `offset` with `after` more bytes still needed
// behind it; false when the data does not hold them or the size is negative.
bool Take(const std::vector<uint8_t> &data, size_t offset, int64_t size, size_t after,
          std::vector<uint8_t> *out) {
    // The sign is tested first, because the cast would turn a negative size into a huge one. With
    // 100 bytes of data, offset 12 and 4 bytes needed behind, a size of 84 just fits and 85 fails.
    if (size < 0 || offset + static_cast<uint64_t>(size) + after > data.size())
        return false;
    if (out)
        out->assign(data.begin() + static_cast<std::ptrdiff_t>(offset),
                    data.begin() + static_cast<std::ptrdiff_t>(offset + size));
    return true;
}

} // namespace

long CheckExtension(const std::wstring &path) {
    const size_t dot = path.find_last_of(L'.');
    // A path without a dot is taken whole as the extension, so a bare "col" gives 0. An empty
    // path, or one that ends in a dot, gives kNoFile.
    std::wstring extension = dot == std::wstring::npos ? path : path.substr(dot + 1);
    if (extension.empty())
        return kNoFile;
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return extension == L"col" ? 0 : kBadFile;
}

long Inflate(const uint8_t *file, size_t length, std::vector<uint8_t> &out) {
    out.clear();
    if (!file || length < 2)
        return kBadFile;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return kBadFile;
    // Skips the leading byte, which is not part of the zlib stream. The cast is needed because
    // next_in is declared without const; inflate only reads from it.
    stream.next_in = const_cast<Bytef *>(file + 1);
    stream.avail_in = static_cast<uInt>(std::min<size_t>(length - 1, UINT32_MAX));
    long result = kBadFile;
    for (;;) {
        const size_t used = out.size();
        if (used >= kMaxInflated + 1) {
            result = kUnreadable;
            break;
        }
        // One byte beyond the limit tells a stream that would exceed it.
        const size_t room = std::min(kInflateStep, kMaxInflated + 1 - used);
        out.resize(used + room);
        stream.next_out = out.data() + used;
        stream.avail_out = static_cast<uInt>(room);
        const int code = inflate(&stream, Z_NO_FLUSH);
        // Cuts the buffer back to what was written, so its size is also the write position of the
        // next round.
        out.resize(used + room - stream.avail_out);
        if (code == Z_STREAM_END) {
            result = out.size() > kMaxInflated ? kUnreadable : 0;
            break;
        }
        if (code != Z_OK) // damaged, or cut short (Z_BUF_ERROR with input used up)
            break;
    }
    inflateEnd(&stream);
    // A failed stream leaves no partial output behind.
    if (result != 0)
        out.clear();
    return result;
}

// Each chunk's place follows from the sizes before it. With a texture of 100 bytes and a skeleton
// of 50, the texture starts at 12, the skeleton's size is at 112, the skeleton at 116, the mesh's
// size at 166 and the mesh at 170. Chunks copied before a failure stay in out, so use it only when
// the result is 0.
long Slice(const std::vector<uint8_t> &data, bool skipTexture, CharacterFileChunks &out) {
    out = CharacterFileChunks();
    int64_t textureSize = 0, skeletonSize = 0, meshSize = 0;
    if (!ReadSize(data, 8, textureSize))
        return kBadFile;
    if (textureSize > static_cast<int64_t>(kMaxInflated)) {
        g_reportLog.ErrorA("CCharacter::ReadNode() size too big.");
        return skipTexture ? kBadFile : kUnreadable;
    }
    if (textureSize == 0) {
        g_reportLog.ErrorA("CCharacter::ReadNode() size=0 ");
        return kBadFile;
    }
    const size_t textureAt = 12;
    // A skipped texture is still measured, since the later chunks are found through its size. The
    // 4 spare bytes guarantee the next size word, which is why the results of the ReadSize calls
    // below are not tested.
    if (!Take(data, textureAt, textureSize, 4, skipTexture ? nullptr : &out.texture))
        return kBadFile;
    const size_t skeletonSizeAt = textureAt + static_cast<size_t>(textureSize);
    ReadSize(data, skeletonSizeAt, skeletonSize);
    const size_t skeletonAt = skeletonSizeAt + 4;
    if (!Take(data, skeletonAt, skeletonSize, 4, &out.skeleton))
        return kBadFile;
    const size_t meshSizeAt = skeletonAt + static_cast<size_t>(skeletonSize);
    ReadSize(data, meshSizeAt, meshSize);
    const size_t meshAt = meshSizeAt + 4;
    if (!Take(data, meshAt, meshSize, 4, &out.mesh))
        return kBadFile;
    // The material runs to the end, after a size word nothing reads.
    const size_t materialAt = meshAt + static_cast<size_t>(meshSize) + 4;
    // The material may be empty: Take has made sure that the start is at most the end of the data.
    out.material.assign(data.begin() + static_cast<std::ptrdiff_t>(materialAt), data.end());
    return 0;
}

// A failure before Slice leaves out as it was; Slice is what resets it.
long Read(const std::wstring &path, bool skipTexture, CharacterFileChunks &out) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes))
        return kUnreadable;
    std::vector<uint8_t> data;
    const long inflated =
        Inflate(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), data);
    if (inflated != 0)
        return inflated;
    return Slice(data, skipTexture, out);
}

bool CheckTexture(const std::vector<uint8_t> &chunk, int &width, int &height) {
    uint32_t format = 0;
    if (!CQuintor::GetChunkTextureInfo(chunk.data(), chunk.size(), format, width, height) ||
        format != CQuintor::kDXT1) {
        g_reportLog.Error(L"骨骼动画纹理不是DXT1");
        return false;
    }
    if (width > kMaxTextureSide || height > kMaxTextureSide) {
        g_reportLog.Error(L"骨骼动画纹理太大");
        return false;
    }
    if (!PowerOfTwo(width) || !PowerOfTwo(height)) {
        g_reportLog.Error(L"骨骼动画纹理尺寸不是2的幂");
        return false;
    }
    // Every 4 x 4 block of the top level, 8 bytes each.
    const size_t blocks = static_cast<size_t>(std::max(1, width / 4)) *
                          static_cast<size_t>(std::max(1, height / 4));
    if (chunk.size() - CQuintor::kChunkHeaderBytes < blocks * 8) {
        g_reportLog.ErrorA("Character texture of %d x %d holds fewer blocks than its size needs.",
                           width, height);
        return false;
    }
    return true;
}

} // namespace CharacterFile
