#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dataengine/ZipArchive.h"

namespace {

void PutLE(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A zip64 end record whose counts declare `entries` entries in an empty
// central directory: four bytes before the three end records (the zip64
// record at offset 0 would read as none).
std::vector<uint8_t> Zip64EndDeclaring(uint64_t entries) {
    std::vector<uint8_t> out = {'P', 'K', '0', '0'};
    PutLE(out, 0x06064b50, 4); // zip64 end of central directory
    PutLE(out, 44, 8);
    PutLE(out, 45, 2);
    PutLE(out, 45, 2);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    PutLE(out, entries, 8); // on this disk
    PutLE(out, entries, 8); // in all
    PutLE(out, 0, 8);       // directory size
    PutLE(out, 0, 8);       // directory offset
    PutLE(out, 0x07064b50, 4); // its locator
    PutLE(out, 0, 4);
    PutLE(out, 4, 8);
    PutLE(out, 1, 4);
    PutLE(out, 0x06054b50, 4); // end of central directory
    PutLE(out, 0, 2);
    PutLE(out, 0, 2);
    PutLE(out, 0xFFFF, 2);
    PutLE(out, 0xFFFF, 2);
    PutLE(out, 0xFFFFFFFF, 4);
    PutLE(out, 0xFFFFFFFF, 4);
    PutLE(out, 0, 2);
    return out;
}

std::vector<uint8_t> ArchiveOf(const std::vector<std::pair<std::string, std::string>> &entries) {
    ZipArchiveWriter zip;
    for (const auto &[name, text] : entries)
        EXPECT_TRUE(
            zip.AddEntry(name, reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    std::vector<uint8_t> archive;
    EXPECT_TRUE(zip.Finish(archive));
    return archive;
}

// Offset of the first central directory record (signature PK 1 2).
size_t CentralRecord(const std::vector<uint8_t> &archive) {
    for (size_t i = 0; i + 4 <= archive.size(); ++i)
        if (std::memcmp(archive.data() + i, "PK\x01\x02", 4) == 0)
            return i;
    ADD_FAILURE() << "no central directory";
    return 0;
}

void SetLE32(std::vector<uint8_t> &archive, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        archive[at + size_t(i)] = uint8_t(value >> (8 * i));
}

} // namespace

// A declared entry count is no promise: the archive has the entries its
// central directory holds, found once, so a caller looping over them stops
// where the bytes do (a 98-byte file declaring a billion entries once kept a
// reader busy for as many turns).
TEST(ZipArchiveTest, EntryCountIsWhatTheCentralDirectoryHolds) {
    for (const uint64_t declared : {uint64_t(1) << 30, uint64_t(65535), uint64_t(3)}) {
        const std::vector<uint8_t> bytes = Zip64EndDeclaring(declared);
        const ZipArchiveReader archive(bytes.data(), bytes.size());
        EXPECT_EQ(0, archive.EntryCount()) << declared;
        std::vector<uint8_t> entry;
        EXPECT_FALSE(archive.ReadEntry(0, entry)) << declared;
        EXPECT_EQ("", archive.EntryName(0)) << declared;
    }
}

TEST(ZipArchiveTest, EntriesAreReachedInAnyOrder) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 300; ++i)
        entries.emplace_back("e" + std::to_string(i), std::string(size_t(i % 7), char('a' + i % 26)));
    const std::vector<uint8_t> bytes = ArchiveOf(entries);
    const ZipArchiveReader archive(bytes.data(), bytes.size());
    ASSERT_EQ(300, archive.EntryCount());
    for (int i : {299, 0, 150, 7, 298}) {
        EXPECT_EQ(entries[size_t(i)].first, archive.EntryName(i));
        std::vector<uint8_t> entry;
        ASSERT_TRUE(archive.ReadEntry(i, entry)) << i;
        EXPECT_EQ(entries[size_t(i)].second, std::string(entry.begin(), entry.end())) << i;
    }
    std::vector<uint8_t> entry;
    EXPECT_FALSE(archive.ReadEntry(300, entry));
    EXPECT_FALSE(archive.ReadEntry(-1, entry));
}

// An unpacked size the packed bytes cannot give is refused before anything
// is allocated for it; the other entries stay readable.
TEST(ZipArchiveTest, DeclaredSizesTheBytesCannotBackAreRefused) {
    struct Case {
        const char *what;
        uint32_t uncompressed; // 0: leave as written
        uint32_t compressed;   // 0: leave as written
    };
    const Case cases[] = {
        {"two hundred megabytes from a few packed bytes", 200u << 20, 0},
        {"packed data longer than the archive", 0, 0x7FFFFFFF},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = ArchiveOf({{"a", std::string(5000, 'x')}, {"b", "bee"}});
        // The first entry's sizes, alike in its local header (at 0) and in
        // its central record, as a consistent liar would write them.
        const size_t record = CentralRecord(bytes);
        if (c.compressed) {
            SetLE32(bytes, 18, c.compressed);
            SetLE32(bytes, record + 20, c.compressed);
        }
        if (c.uncompressed) {
            SetLE32(bytes, 22, c.uncompressed);
            SetLE32(bytes, record + 24, c.uncompressed);
        }
        const ZipArchiveReader archive(bytes.data(), bytes.size());
        ASSERT_EQ(2, archive.EntryCount()) << c.what;
        std::vector<uint8_t> entry;
        EXPECT_FALSE(archive.ReadEntry(0, entry)) << c.what;
        // Nothing was allocated for the refused entry.
        EXPECT_EQ(0u, entry.capacity()) << c.what;
        ASSERT_TRUE(archive.ReadEntry(1, entry)) << c.what;
        EXPECT_EQ("bee", std::string(entry.begin(), entry.end())) << c.what;
    }
}
