// Reading character files from outside: the inflate limit, the chunk sizes
// checked against the data, and the texture chunk's header and blocks.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <optional>
#include <fstream>

#include "models/CharacterFile.h"
#include "platform/quintor/CQuintor.h"
#include "support/TempFolder.h"

namespace {

// Builds character files in memory, honest or damaged, and checks what CharacterFile makes of
// them. Layout holds the chunks and lays them out as size and bytes in turn, Compressed deflates
// that behind one leading byte, and SliceFile sends the result through Inflate and then Slice. The
// damage cases change only the sizes Layout writes, so the stream itself stays intact. PutInt
// writes the low 32 bits with the lowest byte first, so -5 becomes FB FF FF FF. The texture header
// checks bypass this path and hand a chunk straight to CheckTexture.
void PutInt(std::vector<uint8_t> &out, int64_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Bytes(size_t count, uint8_t value) {
    return std::vector<uint8_t>(count, value);
}

// The inflated layout with the sizes as written (they may lie).
struct Layout {
    // An 8 x 8 picture has 2 x 2 blocks of 8 bytes, 32 in all, so with its three header integers
    // this chunk is 44 bytes long.
    std::vector<uint8_t> texture = TextureChunk(CQuintor::kDXT1, 8, 8);
    std::vector<uint8_t> skeleton = Bytes(40, 0x53);
    std::vector<uint8_t> mesh = Bytes(60, 0x4D);
    std::vector<uint8_t> material = Bytes(20, 0x41);
    // Left unset, a size is written as the chunk's real length. Once set, the given number is
    // written instead while the chunk's bytes stay as they are.
    std::optional<int64_t> textureSize, skeletonSize, meshSize;

    // Writes a 12-byte header and then filler for the blocks. SIZE_MAX asks for the length that
    // fits the sides; any other count is used as given, so a case can be short or have no blocks.
    static std::vector<uint8_t> TextureChunk(uint32_t format, int width, int height,
                                             size_t blockBytes = SIZE_MAX) {
        std::vector<uint8_t> chunk;
        PutInt(chunk, format);
        PutInt(chunk, width);
        PutInt(chunk, height);
        // A side under 4 still needs a whole block: 2 x 1 gives 1 x 1 block and 8 bytes, where
        // plain division would give none.
        if (blockBytes == SIZE_MAX)
            blockBytes = static_cast<size_t>(std::max(1, width / 4)) * std::max(1, height / 4) * 8;
        chunk.resize(chunk.size() + blockBytes, 0x11);
        return chunk;
    }

    // Two leading integers are followed by four pairs of size and bytes. With the default chunks
    // that is 8 + 48 + 44 + 64 + 24 = 188 bytes.
    std::vector<uint8_t> Inflated() const {
        std::vector<uint8_t> out;
        PutInt(out, 1);
        PutInt(out, 2);
        PutInt(out, textureSize.value_or(static_cast<int64_t>(texture.size())));
        out.insert(out.end(), texture.begin(), texture.end());
        PutInt(out, skeletonSize.value_or(static_cast<int64_t>(skeleton.size())));
        out.insert(out.end(), skeleton.begin(), skeleton.end());
        PutInt(out, meshSize.value_or(static_cast<int64_t>(mesh.size())));
        out.insert(out.end(), mesh.begin(), mesh.end());
        PutInt(out, static_cast<int64_t>(material.size()));
        out.insert(out.end(), material.begin(), material.end());
        return out;
    }
};

// The stream starts at index 1, so the byte before it keeps the filler value 0x07.
std::vector<uint8_t> Compressed(const std::vector<uint8_t> &data) {
    uLongf length = compressBound(data.size());
    std::vector<uint8_t> file(1 + length, 0x07);
    EXPECT_EQ(compress(file.data() + 1, &length, data.data(), data.size()), Z_OK);
    // compress has replaced the bound in length with the bytes it really wrote; without the cut,
    // leftover filler would trail the stream.
    file.resize(1 + length);
    return file;
}

long SliceFile(const std::vector<uint8_t> &file, CharacterFileChunks &chunks,
               bool skipTexture = false) {
    std::vector<uint8_t> data;
    const long inflated = CharacterFile::Inflate(file.data(), file.size(), data);
    // A failed Inflate decides the result and Slice is not run; otherwise the result is Slice's
    // own code.
    return inflated != 0 ? inflated : CharacterFile::Slice(data, skipTexture, chunks);
}

TEST(CharacterFileTest, AWholeFileGivesEachChunkAtItsExactSize) {
    const Layout layout;
    CharacterFileChunks chunks;
    ASSERT_EQ(SliceFile(Compressed(layout.Inflated()), chunks), 0);
    EXPECT_EQ(chunks.texture, layout.texture);
    EXPECT_EQ(chunks.skeleton, layout.skeleton);
    EXPECT_EQ(chunks.mesh, layout.mesh);
    EXPECT_EQ(chunks.material, layout.material);
    // The same chunks object is used again, so the texture filled by the first call must be gone
    // after a call that skips it.
    ASSERT_EQ(SliceFile(Compressed(layout.Inflated()), chunks, true), 0);
    EXPECT_TRUE(chunks.texture.empty());
    EXPECT_EQ(chunks.mesh, layout.mesh);
}

TEST(CharacterFileTest, DamagedFilesAreRefusedWithTheirCode) {
    struct Case {
        const char *what;
        std::function<void(Layout &)> damage;
        long result;
    };
    // The codes also fix the order of the checks. Sizes 0x1400001 and 100000 both run past the
    // data, yet only the first is kUnreadable, so the limit is tested before the remaining length.
    // As unsigned, -5 would exceed that limit too, but it must give kBadFile. A mesh size of 82
    // takes all but 2 of the 84 bytes left, too few for the material's 4-byte size.
    const Case cases[] = {
        {"texture size 0", [](Layout &l) { l.textureSize = 0; }, CharacterFile::kBadFile},
        {"texture size beyond the limit", [](Layout &l) { l.textureSize = 0x1400001; },
         CharacterFile::kUnreadable},
        {"negative texture size", [](Layout &l) { l.textureSize = -5; }, CharacterFile::kBadFile},
        {"texture size past the end", [](Layout &l) { l.textureSize = 100000; },
         CharacterFile::kBadFile},
        {"negative skeleton size", [](Layout &l) { l.skeletonSize = -1; },
         CharacterFile::kBadFile},
        {"skeleton size past the end", [](Layout &l) { l.skeletonSize = 1000; },
         CharacterFile::kBadFile},
        {"skeleton leaving no mesh size", [](Layout &l) { l.skeletonSize = 40 + 4 + 60 + 2; },
         CharacterFile::kBadFile},
        {"mesh size past the end", [](Layout &l) { l.meshSize = 0x7FFFFFFF; },
         CharacterFile::kBadFile},
        {"mesh leaving no material size", [](Layout &l) { l.meshSize = 60 + 24 - 2; },
         CharacterFile::kBadFile},
    };
    for (const Case &c : cases) {
        Layout layout;
        c.damage(layout);
        CharacterFileChunks chunks;
        EXPECT_EQ(SliceFile(Compressed(layout.Inflated()), chunks), c.result) << c.what;
    }
}

TEST(CharacterFileTest, StreamsThatAreCutDamagedOrTooLargeAreRefused) {
    const std::vector<uint8_t> file = Compressed(Layout().Inflated());
    std::vector<uint8_t> out;
    // A zlib stream ends in a four-byte checksum, so this cut leaves the packed data whole and
    // only the checksum incomplete.
    EXPECT_EQ(CharacterFile::Inflate(file.data(), file.size() - 3, out), CharacterFile::kBadFile);
    std::vector<uint8_t> damaged = file;
    // Index 0 is the leading byte and 1 and 2 are the zlib header, so this flips the first byte of
    // the packed data.
    damaged[3] ^= 0xFF;
    EXPECT_NE(CharacterFile::Inflate(damaged.data(), damaged.size(), out), 0);
    EXPECT_EQ(CharacterFile::Inflate(file.data(), 1, out), CharacterFile::kBadFile);
    // One byte more than the limit inflates from a few kilobytes.
    const std::vector<uint8_t> huge = Compressed(Bytes(CharacterFile::kMaxInflated + 1, 0));
    EXPECT_EQ(CharacterFile::Inflate(huge.data(), huge.size(), out), CharacterFile::kUnreadable);
    // A refusal for size must not leave partly inflated data behind.
    EXPECT_TRUE(out.empty());
    // The limit itself is still accepted, which together with the case above pins the boundary to
    // the byte.
    const std::vector<uint8_t> full = Compressed(Bytes(CharacterFile::kMaxInflated, 0));
    EXPECT_EQ(CharacterFile::Inflate(full.data(), full.size(), out), 0);
}

TEST(CharacterFileTest, OnlyColFilesAreReadAndAMissingOneIsUnreadable) {
    struct Case {
        std::wstring path;
        long result;
    } cases[] = {{L"x.col", 0}, {L"x.COL", 0}, {L"dir.v2/x.Col", 0}, {L"x.abc", CharacterFile::kBadFile},
                 {L"x.", CharacterFile::kNoFile}, {L"xcol", CharacterFile::kBadFile}};
    for (const Case &c : cases)
        EXPECT_EQ(CharacterFile::CheckExtension(c.path), c.result);
    test::TempFolder folder;
    CharacterFileChunks chunks;
    EXPECT_EQ(CharacterFile::Read((folder / "none.col").wstring(), false, chunks),
              CharacterFile::kUnreadable);
    const std::vector<uint8_t> file = Compressed(Layout().Inflated());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Read opens the file.
    std::ofstream((folder / "x.col"), std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    EXPECT_EQ(CharacterFile::Read((folder / "x.col").wstring(), false, chunks), 0);
    EXPECT_EQ(chunks.skeleton, Layout().skeleton);
}

TEST(CharacterFileTest, TexturesMustBeWholeDxt1WithSidesPowersOfTwoUpTo4096) {
    struct Case {
        uint32_t format;
        int width, height;
        size_t blockBytes;
        bool accepted;
    } cases[] = {
        {CQuintor::kDXT1, 4096, 2048, SIZE_MAX, true},
        {CQuintor::kDXT1, 2, 1, SIZE_MAX, true},
        {CQuintor::kDXT1, 8192, 8192, 64, false},
        {CQuintor::kDXT1, 1000, 1000, SIZE_MAX, false},
        {CQuintor::kDXT5, 64, 64, SIZE_MAX, false},
        {CQuintor::kDXT1, 64, 64, 16 * 16 * 8 - 1, false},
        {CQuintor::kDXT1, -64, 64, 0, false},
        {CQuintor::kDXT1, 0, 64, 0, false},
    };
    // A 64 x 64 picture needs 16 * 16 * 8 = 2048 bytes, so 2047 is refused. The zero and negative
    // sides pass a block count of 0, which keeps the helper from working one out from them.
    for (const Case &c : cases) {
        const std::vector<uint8_t> chunk =
            Layout::TextureChunk(c.format, c.width, c.height, c.blockBytes);
        int width = 0, height = 0;
        EXPECT_EQ(CharacterFile::CheckTexture(chunk, width, height), c.accepted)
            << c.width << " x " << c.height;
    }
    int width = 0, height = 0;
    // One byte short of the 12-byte header, so the refusal has to come before all three fields are
    // read.
    EXPECT_FALSE(CharacterFile::CheckTexture(Bytes(11, 0), width, height));
}

} // namespace
