/*
 * Checks the way from a manifest's text to blobs in a store. ParseManifest turns lines into
 * entries whose relative paths are joined to a base folder, and Import stores them through a
 * writer; the outcome is checked by opening the store again read-only. ConfineToFolder and
 * ReadInput are tried on their own, with paths that leave the folder and inputs that are not plain
 * files. A refusal returns false and gives its reason as text, in which the tests look for a
 * fragment.
 */
#include "platform/dataengine/StoreImporter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "support/ImageFixture.h"
#include "support/TempFolder.h"

namespace {

TEST(StoreImporter, ManifestLinesAndTheirRefusals) {
    std::vector<ImportEntry> entries;
    std::string error;
    ASSERT_TRUE(StoreImporter::ParseManifest("# blobs\n\ntexture 0x2A a.png\r\n"
                                             "index 3 9 idx.bin\nblock 7 123 b.bin\n"
                                             "route 4 /abs/r.bin\n",
                                             "base", entries, error))
        << error;
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ(42u, entries[0].id);
    EXPECT_EQ("base/a.png", entries[0].path);
    EXPECT_EQ(3u, entries[0].line);
    // An index entry packs its two 32-bit ids into one, the first in the high half: 3 and 9 give
    // 12884901897.
    EXPECT_EQ((uint64_t(3) << 32) | 9, entries[1].id);
    // For a block the first number is the layer and the second the id.
    EXPECT_EQ(7, entries[2].layer);
    EXPECT_EQ(123u, entries[2].id);
    // An absolute path is kept as it is, not joined to the base.
    EXPECT_EQ("/abs/r.bin", entries[3].path);

    // The two large ids are each one past a limit: 4294967296 is 2^32, too big for half of an
    // index id, and 18446744073709551616 is 2^64, too big for a 64-bit id.
    struct Case {
        const char *text, *message;
    } cases[] = {
        {"texture 1 a\nmodle 2 b\n", "manifest line 2: unknown kind"},
        {"texture x a\n", "manifest line 1: ids are"},
        {"texture 1\n", "expected \"texture ID FILE\""},
        {"index 1 2 a extra\n", "expected \"index ID ID FILE\""},
        {"index 4294967296 1 a\n", "32-bit"},
        {"texture 18446744073709551616 a\n", "ids are"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(StoreImporter::ParseManifest(c.text, "", entries, error)) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    }
}

TEST(StoreImporter, ImportIsAllOrNothing) {
    test::TempFolder folder;
    test::WriteFileBytes(folder / "good.png", test::EncodePNG(16, 16, 3));
    // A width of 12 is no power of two, so this image is refused as a texture while the 16x16 one
    // is accepted.
    test::WriteFileBytes(folder / "odd.png", test::EncodePNG(12, 16, 3));
    test::WriteFileBytes(folder / "model.bin", std::string(1000, 'm'));
    long result = 0;
    const std::wstring path = (folder / "store.db").wstring();
    auto writer = OpenKelvoranWriter(path, {.create = true}, result);
    ASSERT_TRUE(writer);
    StoreImporter importer(*writer);
    std::vector<ImportEntry> entries;
    std::string error;
    ASSERT_TRUE(StoreImporter::ParseManifest("texture 1 good.png\ntexture 2 odd.png\n",
                                             folder.Path().string(), entries, error));
    // One bad entry fails the whole call, and the message names the manifest line it came from,
    // here the second.
    EXPECT_FALSE(importer.Import(entries, nullptr, error));
    EXPECT_NE(std::string::npos, error.find("line 2")) << error;
    EXPECT_NE(std::string::npos, error.find("powers of two")) << error;

    // Parsing replaces what the vector held; were odd.png still in it, this import would fail as
    // well.
    ASSERT_TRUE(StoreImporter::ParseManifest("texture 1 good.png\nmodel 9 model.bin\n",
                                             folder.Path().string(), entries, error));
    size_t reported = 0;
    ASSERT_TRUE(importer.Import(
        entries, [&](size_t done, size_t) { reported = done; }, error))
        << error;
    // The last progress call reports as many entries done as the manifest has.
    EXPECT_EQ(2u, reported);
    // The writer is closed before the store is opened again. The importer was built on it and is
    // not used past this point.
    writer.reset();

    auto store = OpenKelvoran(path, {.readOnly = true}, result);
    ASSERT_TRUE(store);
    FILEHANDLE handle;
    EXPECT_FALSE(store->getTexture(handle, 2));
    ASSERT_TRUE(store->getTexture(handle, 1));
    TextureBlob texture;
    ASSERT_TRUE(texture.Read(handle.data(), handle.length()));
    EXPECT_EQ(TextureBlob::kCompressedImage, texture.kind);
    ASSERT_TRUE(store->getModel(handle, 9));
    BlobEnvelope envelope;
    ASSERT_TRUE(envelope.Read(handle.data(), handle.length()));
    // The model was compressed with zlib on its way in, and unpacking must give back the same 1000
    // bytes.
    EXPECT_EQ(1, envelope.zlibFlag);
    std::vector<uint8_t> payload;
    ASSERT_TRUE(envelope.Unpack(payload));
    EXPECT_EQ(std::vector<uint8_t>(1000, 'm'), payload);
}

// Inputs a user names are regular files of a bounded size: a device, a pipe
// or a folder is refused before a byte is read (/dev/zero never ends, a
// FIFO without a writer blocks).
TEST(StoreImporter, OnlyRegularFilesWithinTheCapAreRead) {
    test::TempFolder folder;
    test::WriteFileBytes(folder / "small.bin", std::string(10, 's'));
    const auto fifo = folder / "pipe";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const auto large = folder / "large.bin";
    {
        // Sparse: no disk is used for the size.
        std::ofstream(large.string()).put('x');
        // One byte over the cap is the smallest size that is refused.
        std::filesystem::resize_file(large, StoreImporter::kMaxInputBytes + 1);
    }
    struct Case {
        std::string path;
        const char *why; // null: read
    } cases[] = {
        {(folder / "small.bin").string(), nullptr},
        {"/dev/zero", "not a regular file"},
        {fifo.string(), "not a regular file"},
        {folder.Path().string(), "not a regular file"},
        {large.string(), "larger than"},
        {(folder / "missing").string(), "missing"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes;
        std::string why;
        // A case without a reason must be read, so this one comparison covers both outcomes.
        EXPECT_EQ(c.why == nullptr, StoreImporter::ReadInput(c.path, bytes, &why)) << c.path;
        if (c.why) {
            EXPECT_NE(std::string::npos, why.find(c.why)) << c.path << ": " << why;
        } else {
            EXPECT_EQ(10u, bytes.size());
        }
    }
}

TEST(StoreImporter, ManifestFilesStayInTheManifestsFolder) {
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "set" / "sub");
    // The link lies inside the folder but its target does not, so a check of the path's spelling
    // alone would let it pass.
    std::filesystem::create_symlink("/etc/hostname", folder / "set" / "link");
    const std::string base = (folder / "set").string();
    struct Case {
        const char *manifest;
        bool inside;
    } cases[] = {
        {"texture 1 a.png\nmodel 2 sub/m.bin\n", true},
        {"texture 1 ../outside.png\n", false},
        {"texture 1 sub/../../outside.png\n", false},
        {"model 1 /etc/hostname\n", false},
        {"model 1 link\n", false},
        {"model 1 .\n", false},
    };
    // Parsing accepts all these paths; confinement is a separate step after it.
    // "sub/../../outside.png" starts inside and climbs out, and "." is the folder itself, not a
    // file in it. The files of the first case do not exist, so existence is not required here.
    for (const Case &c : cases) {
        std::vector<ImportEntry> entries;
        std::string error;
        ASSERT_TRUE(StoreImporter::ParseManifest(c.manifest, base, entries, error)) << error;
        EXPECT_EQ(c.inside, StoreImporter::ConfineToFolder(entries, base, error)) << c.manifest;
        if (!c.inside) {
            EXPECT_NE(std::string::npos, error.find("outside")) << error;
        }
    }
}

TEST(StoreImporter, ProgressBar) {
    // Half done fills 5 of the 10 cells. The percentage is padded to three places, so the counts
    // after it start in the same column at 50% and at 100%.
    EXPECT_EQ("[#####     ]  50% 5/10", ProgressBar(5, 10, 10));
    EXPECT_EQ("[##########] 100% 10/10", ProgressBar(10, 10, 10));
}

} // namespace
