/*
 * Checks a tile and blob store kept in an SQLite file, written through KelvoranWriter and read
 * through Kelvoran. Most tests fill the store in an inner scope, so that the writer is closed, and
 * then open the same path again to see what reached the file. Results come back in two ways: a
 * FILEHANDLE holds the bytes of a blob or tile, and the register calls return a record pointer
 * with a result code. Later tests damage the file, inject faults, and run readers and writers in
 * several threads and in two processes.
 */
#include "platform/dataengine/Kelvoran.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/dataengine/KelvoranWriter.h"
#include "platform/dataengine/SQLiteConnection.h"
#include "platform/text/Utf16.h"
#include "platform/dataengine/ZipArchive.h"
#include "support/TempFolder.h"

namespace {

using kelvoran::BlobTable;

std::vector<uint8_t> Bytes(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The length is passed on, so zero bytes inside a blob survive. An empty handle gives an empty
// string without its data pointer being used.
std::string Text(const FILEHANDLE &handle) {
    return handle.empty()
               ? std::string()
               : std::string(reinterpret_cast<const char *>(handle.data()), handle.length());
}

// gtest builds a new fixture for each test, so each has a folder of its own and no store is
// carried over. The writer and the store use the same path, which is how one reads what the other
// wrote.
class KelvoranTest : public ::testing::Test {
protected:
    std::wstring StorePath() const { return (m_folder / "store.db").wstring(); }

    // A failed open is reported here but does not stop the test, so the pointer may be null and
    // callers that depend on it assert it.
    std::unique_ptr<KelvoranWriter> CreateWriter() {
        long result = -1;
        auto writer = OpenKelvoranWriter(StorePath(), {.create = true}, result);
        EXPECT_EQ(kelvoran::kOk, result);
        return writer;
    }

    // Opens an existing store, writable unless asked otherwise. The create option is left off, so
    // a missing file is an error and not a new empty store.
    std::unique_ptr<Kelvoran> OpenStore(bool readOnly = false) {
        long result = -1;
        auto store = OpenKelvoran(StorePath(), {.readOnly = readOnly}, result);
        EXPECT_EQ(kelvoran::kOk, result);
        return store;
    }

    test::TempFolder m_folder;
};

TEST_F(KelvoranTest, BlobsComeBackFromTheirOwnTable) {
    {
        auto writer = CreateWriter();
        ASSERT_TRUE(writer);
        const auto texture = Bytes("texture 7");
        const auto model = Bytes("model 7");
        // Model and texture share the id 7 on purpose: only the table tells them apart, and the
        // animation table must still have nothing under 7.
        ASSERT_TRUE(writer->PutBlob(BlobTable::Texture, 7, texture.data(), texture.size()));
        ASSERT_TRUE(writer->PutBlob(BlobTable::Model, 7, model.data(), model.size()));
        const auto block = Bytes("block");
        // The writer takes the layer number first and the 64-bit id second, while getFeatureData
        // takes the id first. The id needs 33 bits, so cutting it to 32 would turn it into
        // 0x23456789 and the lookup would have to miss.
        ASSERT_TRUE(writer->PutFeatureData(3, 0x123456789ull, block.data(), block.size()));
        const auto tile = Bytes("terrain tile");
        ASSERT_TRUE(writer->PutTerrain(2, 5, 10, 11, 4, tile.data(), tile.size()));
    }
    auto store = OpenStore(true);
    ASSERT_TRUE(store);
    FILEHANDLE handle;
    ASSERT_TRUE(store->getTexture(handle, 7));
    EXPECT_EQ("texture 7", Text(handle));
    ASSERT_TRUE(store->getModel(handle, 7));
    EXPECT_EQ("model 7", Text(handle));
    EXPECT_FALSE(store->getAnimation(handle, 7));
    EXPECT_FALSE(store->getTexture(handle, 8));
    ASSERT_TRUE(store->getFeatureData(handle, 0x123456789ull, 3));
    EXPECT_EQ("block", Text(handle));
    EXPECT_FALSE(store->getFeatureData(handle, 0x123456789ull, 4));
    ASSERT_TRUE(store->getTerrain(handle, 2, 5, 10, 11, 4));
    EXPECT_EQ("terrain tile", Text(handle));
    // The same numbers with 10 and 11 exchanged must miss, which shows that the key keeps its
    // columns apart.
    EXPECT_FALSE(store->getTerrain(handle, 2, 5, 11, 10, 4));
}

TEST_F(KelvoranTest, PackagesUnzipEntryByEntryInTheirOrder) {
    ZipArchiveWriter zip;
    // The middle entry is empty, so a successful unzip can leave a handle with no bytes. The
    // return value, not empty(), tells success from failure.
    const std::vector<std::string> entries = {"zero", "", "two is longer than the others"};
    for (size_t i = 0; i < entries.size(); ++i)
        ASSERT_TRUE(zip.AddEntry("e" + std::to_string(i),
                                 reinterpret_cast<const uint8_t *>(entries[i].data()),
                                 entries[i].size()));
    std::vector<uint8_t> archive;
    ASSERT_TRUE(zip.Finish(archive));
    {
        auto writer = CreateWriter();
        ASSERT_TRUE(writer->PutFile("ui", archive.data(), archive.size()));
    }
    auto store = OpenStore();
    FILEHANDLE handle;
    EXPECT_FALSE(store->getFile(handle, "poi"));
    ASSERT_TRUE(store->getFile(handle, "ui"));
    // An index of -1 extracts nothing and returns the number of entries. Any other index returns 1
    // and makes that entry the handle's content, or returns 0.
    EXPECT_EQ(3, handle.unzip(-1));
    // Going from 2 back to 0 works only because the handle keeps the archive beside the entry it
    // shows.
    for (int i : {2, 0, 1}) {
        EXPECT_EQ(1, handle.unzip(i)) << i;
        EXPECT_EQ(entries[size_t(i)], Text(handle)) << i;
    }
    EXPECT_EQ(0, handle.unzip(3));
    EXPECT_TRUE(handle.empty());
    // The failed index emptied the visible content but not the archive, so the count is still
    // there.
    EXPECT_EQ(3, handle.unzip(-1));
}

TEST_F(KelvoranTest, DamagedPackageHasNoEntries) {
    ZipArchiveWriter zip;
    std::vector<uint8_t> payload(5000, 'x');
    ASSERT_TRUE(zip.AddEntry("a", payload.data(), payload.size()));
    std::vector<uint8_t> archive;
    ASSERT_TRUE(zip.Finish(archive));
    // Cut off the central directory: not an archive any more.
    std::vector<uint8_t> cut(archive.begin(), archive.begin() + long(archive.size() / 2));
    FILEHANDLE handle;
    handle.Assign(std::move(cut), true);
    EXPECT_EQ(0, handle.unzip(-1));
    EXPECT_EQ(0, handle.unzip(0));
    // Damaged entry data: the checksum refuses it.
    std::vector<uint8_t> flipped = archive;
    // The local header takes 30 bytes and the one-character name 1, so without an extra field the
    // data starts at byte 31 and byte 40 lies inside it. The directory at the end is untouched,
    // which is why the count is still 1 while the extraction fails.
    flipped[40] ^= 0xFF;
    handle.Assign(std::move(flipped), true);
    EXPECT_EQ(1, handle.unzip(-1));
    EXPECT_EQ(0, handle.unzip(0));
    EXPECT_TRUE(handle.empty());
}

TEST_F(KelvoranTest, ImageryIdsStayTheSameAfterReopening) {
    int32_t first = 0, second = 0;
    {
        // Here the store itself is opened with create set, so no writer is needed to lay out a new
        // file.
        auto store = [&] {
            long result = -1;
            return OpenKelvoran(StorePath(), {.create = true}, result);
        }();
        ASSERT_TRUE(store);
        long result = -1;
        IMAGERYINFO *a = store->registerImageryLayer(L"earth.tif_R0_G1_B2", result);
        ASSERT_TRUE(a);
        EXPECT_EQ(kelvoran::kOk, result);
        IMAGERYINFO *b = store->registerImageryLayer(L"other.tif_R0_G1_B2", result);
        ASSERT_TRUE(b);
        EXPECT_NE(a->layerId, b->layerId);
        // Registering a key again gives the same record, not a second one, so callers with the
        // same key share one pointer.
        EXPECT_EQ(a, store->registerImageryLayer(L"earth.tif_R0_G1_B2", result));
        first = a->layerId;
        second = b->layerId;
        FILEHANDLE tile;
        tile.SetData(reinterpret_cast<const uint8_t *>("tile"), 4);
        ASSERT_TRUE(store->updateImageryData(tile, first, 3, 2, 1, 0));
    }
    auto store = OpenStore();
    long result = -1;
    // The layers are registered in the opposite order to the first time. Ids given out by order of
    // arrival would now be exchanged, so equal ids must come from the file.
    EXPECT_EQ(second, store->registerImageryLayer(L"other.tif_R0_G1_B2", result)->layerId);
    EXPECT_EQ(first, store->registerImageryLayer(L"earth.tif_R0_G1_B2", result)->layerId);
    FILEHANDLE tile;
    ASSERT_TRUE(store->getImageryData(tile, first, 3, 2, 1, 0));
    EXPECT_EQ("tile", Text(tile));
    // The tile coordinates are the same and only the layer differs, so a hit here would mean that
    // layers mix their tiles.
    EXPECT_FALSE(store->getImageryData(tile, second, 3, 2, 1, 0));
}

TEST_F(KelvoranTest, LayerPasswordsAreCheckedAndNeverStoredInTheClear) {
    const std::wstring password = L"s3cret-Pässwort";
    int32_t terrainId = 0;
    {
        auto writer = CreateWriter();
        const uint8_t region[] = {0xE9, 3, 0, 0, 0};
        ASSERT_EQ(kelvoran::kOk,
                  writer->AddTerrainLayer(L"D:\\terrain\\world", password, region, 5, terrainId));
        uint32_t sceneId = 0;
        SCENEINFO scene;
        // wcscpy writes 36 characters and a terminator, so guid must hold at least 37 wchar_t.
        std::wcscpy(scene.guid, L"0123456789abcdef0123456789abcdef0123");
        scene.centerX = 1.5;
        scene.wkt = L"GEOGCS[]";
        ASSERT_EQ(kelvoran::kOk, writer->AddSceneLayer(L"city", L"", scene, sceneId));
    }
    // SQLite may keep recent pages in the write-ahead log, so both files are searched.
    const std::string file =
        test::ReadFileBytes(m_folder / "store.db") + test::ReadFileBytes(m_folder / "store.db-wal");
    // Only the ASCII start of the password is looked for, since the later umlaut has a different
    // byte form in each encoding.
    EXPECT_EQ(std::string::npos, file.find("s3cret"));

    auto store = OpenStore();
    long result = 0;
    EXPECT_EQ(nullptr, store->registerTerrainLayer(L"D:\\terrain\\world", L"wrong", result));
    EXPECT_EQ(kelvoran::kWrongPassword, result);
    EXPECT_TRUE(kelvoran::IsFailure(result));
    // A missing password counts as a wrong one. An unknown path gets a different code, even when
    // the password given belongs to another layer.
    EXPECT_EQ(nullptr, store->registerTerrainLayer(L"D:\\terrain\\world", L"", result));
    EXPECT_EQ(kelvoran::kWrongPassword, result);
    EXPECT_EQ(nullptr, store->registerTerrainLayer(L"elsewhere", password, result));
    EXPECT_EQ(kelvoran::kResourceNotFound, result);
    TERRAININFO *terrain = store->registerTerrainLayer(L"D:\\terrain\\world", password, result);
    ASSERT_TRUE(terrain);
    EXPECT_EQ(kelvoran::kOk, result);
    EXPECT_EQ(terrainId, terrain->layerId);
    ASSERT_EQ(5u, terrain->regionSize);
    EXPECT_EQ(0xE9, terrain->regionData[0]);

    // A layer stored with an empty password is open to all, so whatever password the caller sends
    // is ignored.
    SCENEINFO *scene = store->registerSceneLayer(L"city", L"anything", result);
    ASSERT_TRUE(scene);
    EXPECT_EQ(std::wstring(L"0123456789abcdef0123456789abcdef0123"), scene->guid);
    EXPECT_EQ(1.5, scene->centerX);
    EXPECT_EQ(L"GEOGCS[]", scene->wkt);
    EXPECT_TRUE(store->unregisterSceneLayer(scene->sceneId));
    EXPECT_FALSE(store->unregisterSceneLayer(scene->sceneId));
}

TEST_F(KelvoranTest, TerrainLayersCarryTheirExtent) {
    // The order is west, north, east, south, in degrees.
    const TerrainExtent alps{10.0, 46.0, 12.0, 45.0};
    struct Case {
        const wchar_t *name;
        const TerrainExtent *extent;
        long code;
    };
    // West 12 lies beyond east 10 here, and the next extent runs to 190, past the 180 degree
    // limit. Both must be refused when written, so that readers do not meet them.
    const TerrainExtent inverted{12.0, 46.0, 10.0, 45.0};
    const TerrainExtent beyond{170.0, 46.0, 190.0, 45.0};
    // Each ordered comparison with NaN is false, so a check written as "west > east is bad" would
    // let this one through.
    const TerrainExtent notANumber{std::nan(""), 46.0, 12.0, 45.0};
    const Case cases[] = {
        {L"alps", &alps, kelvoran::kOk},
        {L"none", nullptr, kelvoran::kOk},
        {L"inverted", &inverted, kelvoran::kCannotWrite},
        {L"beyond", &beyond, kelvoran::kCannotWrite},
        {L"nan", &notANumber, kelvoran::kCannotWrite},
    };
    {
        auto writer = CreateWriter();
        for (const Case &c : cases) {
            int32_t id = 0;
            EXPECT_EQ(c.code, writer->AddTerrainLayer(c.name, L"", nullptr, 0, c.extent, id))
                << std::hex << c.code;
        }
        // A layer written again without an extent loses the one it had.
        int32_t id = 0;
        ASSERT_EQ(kelvoran::kOk, writer->AddTerrainLayer(L"replaced", L"", nullptr, 0, &alps, id));
        ASSERT_EQ(kelvoran::kOk, writer->AddTerrainLayer(L"replaced", L"", nullptr, 0, id));
    }
    auto store = OpenStore(true);
    long result = 0;
    const TERRAININFO *info = store->registerTerrainLayer(L"alps", L"", result);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->hasExtent);
    EXPECT_EQ(10.0, info->extent.west);
    EXPECT_EQ(46.0, info->extent.north);
    EXPECT_EQ(12.0, info->extent.east);
    EXPECT_EQ(45.0, info->extent.south);
    for (const wchar_t *name : {L"none", L"replaced"}) {
        info = store->registerTerrainLayer(name, L"", result);
        ASSERT_TRUE(info) << name;
        EXPECT_FALSE(info->hasExtent) << name;
        // Without an extent the numbers read as zero. Zero is also a real coordinate, so callers
        // have to ask hasExtent first.
        EXPECT_EQ(0.0, info->extent.east) << name;
    }
    // A refused extent refuses the whole layer, and no row without an extent is left behind.
    EXPECT_EQ(nullptr, store->registerTerrainLayer(L"inverted", L"", result));
}

// Stores written before terrain layers had an extent: a read-only open reads
// them as they are; a writable one adds the columns and keeps every row.
TEST_F(KelvoranTest, StoresWithoutTerrainExtentsStayReadable) {
    const uint8_t region[] = {0xE9, 3, 0, 0, 0};
    {
        auto writer = CreateWriter();
        int32_t id = 0;
        ASSERT_EQ(kelvoran::kOk, writer->AddTerrainLayer(L"old", L"pw", region, 5, id));
    }
    auto columns = [&]() {
        std::string error;
        std::unique_ptr<SQLiteConnection> db(
            SQLiteConnection::Open(platform::WideToUtf8(StorePath()), false, true, error));
        EXPECT_TRUE(db) << error;
        int count = 0;
        sqlite3_stmt *statement = db->Prepare("PRAGMA table_info(terrain_layers)");
        StatementScope scope(statement);
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++count;
        return count;
    };
    {
        // The first layout's table: the extent columns taken away again.
        std::string error;
        std::unique_ptr<SQLiteConnection> db(
            SQLiteConnection::Open(platform::WideToUtf8(StorePath()), false, false, error));
        ASSERT_TRUE(db) << error;
        // SQLite drops one column per ALTER TABLE, hence four statements.
        for (const char *column : {"west", "north", "east", "south"})
            ASSERT_TRUE(db->Execute(
                (std::string("ALTER TABLE terrain_layers DROP COLUMN ") + column).c_str(), error))
                << error;
    }
    // Taken after the columns are gone, this count is the base for both later checks: unchanged
    // after reading, four more after a writable open.
    const int oldColumns = columns();
    {
        auto store = OpenStore(true);
        ASSERT_TRUE(store);
        long result = 0;
        // The password and the region must still be read from the old table, with only the extent
        // reported as absent.
        const TERRAININFO *info = store->registerTerrainLayer(L"old", L"pw", result);
        ASSERT_TRUE(info) << std::hex << result;
        EXPECT_FALSE(info->hasExtent);
        ASSERT_EQ(5u, info->regionSize);
        EXPECT_EQ(0xE9, info->regionData[0]);
    }
    EXPECT_EQ(oldColumns, columns()); // reading changed nothing
    {
        long result = 0;
        // Neither create nor createNew is set, so this opens the old file as it is, and the
        // missing columns have to be added before a layer with an extent can be stored.
        auto writer = OpenKelvoranWriter(StorePath(), {}, result);
        ASSERT_TRUE(writer) << std::hex << result;
        const TerrainExtent extent{-1.0, 2.0, 1.0, -2.0};
        int32_t id = 0;
        ASSERT_EQ(kelvoran::kOk, writer->AddTerrainLayer(L"new", L"", nullptr, 0, &extent, id));
    }
    EXPECT_EQ(oldColumns + 4, columns());
    auto store = OpenStore(true);
    long result = 0;
    const TERRAININFO *old = store->registerTerrainLayer(L"old", L"pw", result);
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->hasExtent);
    EXPECT_EQ(5u, old->regionSize);
    const TERRAININFO *added = store->registerTerrainLayer(L"new", L"", result);
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->hasExtent);
    EXPECT_EQ(-2.0, added->extent.south);
}

TEST_F(KelvoranTest, FeatureLayersCarryTheirRecord) {
    FEATUREINFO stored;
    stored.layerTitle = L"Roads";
    stored.west = -10;
    stored.north = 50;
    stored.east = 10;
    stored.south = 40;
    const uint8_t grid[] = {1, 2, 3, 4};
    // The record takes the size along with the pointer, as the grid is plain bytes without an end
    // mark.
    stored.SetEngineData(grid, 4);
    stored.styleXML = L"<style/>";
    stored.wkt = L"GEOGCS[\"WGS 84\"]";
    stored.geographic = 1;
    int32_t id = 0;
    {
        auto writer = CreateWriter();
        ASSERT_EQ(kelvoran::kOk,
                  writer->AddFeatureLayer(L"roads@maps.example:8090", L"pw", stored, id));
    }
    auto store = OpenStore();
    long result = 0;
    EXPECT_EQ(nullptr, store->registerFeatureLayer(L"rivers@maps.example:8090", L"pw", result));
    EXPECT_EQ(kelvoran::kNothingToRead, result);
    // The key is taken apart into name, host and port: roads, maps.example and 8090. The stored
    // record set none of them, and its default port is 8080, so the values below can only come
    // from the key.
    FEATUREINFO *record = store->registerFeatureLayer(L"roads@maps.example:8090", L"pw", result);
    ASSERT_TRUE(record);
    EXPECT_EQ(kelvoran::kOk, result);
    // The code read back is the layer's id, not the default of -1 that the stored record had.
    EXPECT_EQ(id, record->csCode);
    EXPECT_EQ(1, record->sourceKind);
    EXPECT_EQ(L"Roads", record->layerTitle);
    EXPECT_EQ(L"roads", record->layerName);
    EXPECT_EQ(std::wstring(L"maps.example"), record->serverHost);
    EXPECT_EQ(8090, record->serverPort);
    EXPECT_EQ(-10, record->west);
    ASSERT_EQ(4u, record->engineDataSize);
    EXPECT_EQ(0, std::memcmp(grid, record->engineData, 4));
    EXPECT_EQ(1, record->geographic);
    // Registered twice: the same record, with the code the layers take as
    // success.
    EXPECT_EQ(record, store->registerFeatureLayer(L"roads@maps.example:8090", L"pw", result));
    EXPECT_EQ(kelvoran::kAlreadyOpen, result);
    // The record was registered twice, yet one unregister removes it and the next finds nothing.
    // Registrations are not counted.
    EXPECT_TRUE(store->unregisterFeatureLayer(uint32_t(id)));
    EXPECT_FALSE(store->unregisterFeatureLayer(uint32_t(id)));
}

TEST_F(KelvoranTest, MissingOrForeignFilesAreRefused) {
    long result = 0;
    // An empty path has its own code, while a missing file and a file that is no database share
    // one. Even with create set, the foreign file is refused and not laid out anew.
    EXPECT_EQ(nullptr, OpenKelvoran(L"", {}, result));
    EXPECT_EQ(kelvoran::kEmptyPath, result);
    EXPECT_EQ(nullptr, OpenKelvoran(StorePath(), {}, result));
    EXPECT_EQ(kelvoran::kNothingToRead, result);
    test::WriteFileBytes(m_folder / "store.db", std::string(8192, 'Z'));
    EXPECT_EQ(nullptr, OpenKelvoran(StorePath(), {.create = true}, result));
    EXPECT_EQ(kelvoran::kNothingToRead, result);
}

TEST_F(KelvoranTest, DamagedPagesGiveFailuresNotCrashes) {
    {
        auto writer = CreateWriter();
        // All 400 blobs go into one batch, which CommitBatch must close before the writer does.
        ASSERT_TRUE(writer->BeginBatch());
        std::vector<uint8_t> blob(3000);
        for (uint64_t id = 0; id < 400; ++id) {
            // Each blob is filled with the low byte of its id, so 44 and 300 both hold 44. One
            // byte is then enough to spot most mix-ups.
            std::fill(blob.begin(), blob.end(), uint8_t(id));
            ASSERT_TRUE(writer->PutBlob(BlobTable::Texture, id, blob.data(), blob.size()));
        }
        ASSERT_TRUE(writer->CommitBatch());
    }
    // Fold the log into the file, then overwrite pages in the middle.
    {
        long result = 0;
        auto store = OpenKelvoran(StorePath(), {}, result);
        ASSERT_TRUE(store);
    }
    std::string bytes = test::ReadFileBytes(m_folder / "store.db");
    ASSERT_GT(bytes.size(), 200000u);
    std::mt19937 random(7);
    // The first 8192 bytes stay whole and every third block of 4096 after them is overwritten. The
    // bound keeps the last block inside the string, and the fixed seed gives the same damage on
    // each run.
    for (size_t at = 8192; at < bytes.size() - 4096; at += 4096 * 3)
        for (int i = 0; i < 4096; ++i)
            bytes[at + size_t(i)] = char(random());
    test::WriteFileBytes(m_folder / "store.db", bytes);
    // A log left beside the file could bring sound pages back over the damaged ones.
    std::remove((m_folder / "store.db-wal").c_str());

    long result = 0;
    auto store = OpenKelvoran(StorePath(), {}, result);
    // Two outcomes are accepted: the open itself fails with a failure code, or it succeeds and
    // some of the reads fail.
    if (!store) {
        EXPECT_TRUE(kelvoran::IsFailure(result));
        return;
    }
    int failures = 0;
    for (uint64_t id = 0; id < 400; ++id) {
        FILEHANDLE handle;
        if (!store->getTexture(handle, id)) {
            ++failures;
            continue;
        }
        // What is served is never a blob of another id.
        if (!handle.empty()) {
            EXPECT_EQ(uint8_t(id), handle.data()[0]);
        }
    }
    EXPECT_GT(failures, 0);
}

// The iteration count of a password record comes from the file: a count no
// writer makes (2^31 - 1 would hash for many minutes) marks the record as
// damaged instead of being run.
TEST_F(KelvoranTest, PasswordRecordsWithAnUnboundedCountAreDamaged) {
    {
        auto writer = CreateWriter();
        const uint8_t region[] = {0xE9, 3, 0, 0, 0};
        int32_t id = 0;
        // The three layers differ only in name, so after the two updates below the iteration count
        // alone explains a different answer.
        for (const wchar_t *name : {L"huge", L"zero", L"fine"})
            ASSERT_EQ(kelvoran::kOk, writer->AddTerrainLayer(name, L"pw", region, 5, id));
    }
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open((m_folder / "store.db").c_str(), &db));
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db,
                                          "UPDATE terrain_layers SET iterations = 2147483647 "
                                          "WHERE path = 'huge';"
                                          "UPDATE terrain_layers SET iterations = 0 "
                                          "WHERE path = 'zero';",
                                          nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }
    auto store = OpenStore();
    long result = 0;
    EXPECT_EQ(nullptr, store->registerTerrainLayer(L"huge", L"pw", result));
    EXPECT_EQ(kelvoran::kNothingToRead, result);
    EXPECT_EQ(nullptr, store->registerTerrainLayer(L"zero", L"pw", result));
    EXPECT_EQ(kelvoran::kNothingToRead, result);
    // The untouched record still opens, so the refusals above concern single records and not the
    // store.
    EXPECT_NE(nullptr, store->registerTerrainLayer(L"fine", L"pw", result));
    EXPECT_EQ(kelvoran::kOk, result);
}

// A new store is a new file: never laid out inside an existing one, nor in
// the file a link points at (another program's database).
TEST_F(KelvoranTest, NewStoresAreNewFilesOnly) {
    const auto other = m_folder / "other.db";
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(other.c_str(), &db));
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE mine (x)", nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }
    std::filesystem::create_symlink(other, m_folder / "link.db");
    // Opening a dangling link with ordinary creation would make the file it points at, which is
    // why nowhere.db is looked for afterwards.
    std::filesystem::create_symlink(m_folder / "nowhere.db", m_folder / "dangling.db");
    const std::string otherBefore = test::ReadFileBytes(other);
    for (const char *name : {"other.db", "link.db", "dangling.db"}) {
        long result = 0;
        EXPECT_EQ(nullptr, OpenKelvoranWriter((m_folder / name).wstring(), {.createNew = true},
                                              result))
            << name;
        EXPECT_EQ(kelvoran::kCannotWrite, result) << name;
    }
    EXPECT_EQ(otherBefore, test::ReadFileBytes(other));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "nowhere.db"));
    long result = 0;
    // The same option works on a free path, so the refusals above are due to what was already
    // there.
    EXPECT_NE(nullptr, OpenKelvoranWriter(StorePath(), {.createNew = true}, result));
    EXPECT_EQ(kelvoran::kOk, result);
}

// Damage under readers: connections that met it are closed, not reused, and
// once a sound file is moved over the damaged one every call is served from
// it again. The damage is reported once.
TEST_F(KelvoranTest, ConnectionsThatMetDamageAreReopened) {
    constexpr uint64_t kBlobs = 400;
    {
        auto writer = CreateWriter();
        ASSERT_TRUE(writer->BeginBatch());
        std::vector<uint8_t> blob(3000);
        for (uint64_t id = 0; id < kBlobs; ++id) {
            std::fill(blob.begin(), blob.end(), uint8_t(id));
            ASSERT_TRUE(writer->PutBlob(BlobTable::Texture, id, blob.data(), blob.size()));
        }
        ASSERT_TRUE(writer->CommitBatch());
    }
    const std::string sound = test::ReadFileBytes(m_folder / "store.db");
    // The main file is a complete copy of the store only if nothing is left in the log, and this
    // copy is what repairs the store later.
    ASSERT_TRUE(test::ReadFileBytes(m_folder / "store.db-wal").empty());
    std::string damaged = sound;
    std::mt19937 random(11);
    // From byte 8192 on, every second block of 4096 is overwritten. The size stays the same, so
    // the damaged bytes can be written over the file in place.
    for (size_t at = 8192; at + 4096 < damaged.size(); at += 4096 * 2)
        for (int i = 0; i < 4096; ++i)
            damaged[at + size_t(i)] = char(random());

    // Capturing starts before the store opens, so that each damage report of this test is counted
    // at the end.
    testing::internal::CaptureStderr();
    auto store = OpenStore();
    ASSERT_TRUE(store);
    std::atomic<bool> stop{false};
    std::atomic<int> wrongBlobs{0}, failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            for (uint64_t i = uint64_t(t); !stop; i += 7) {
                FILEHANDLE handle;
                // The id moves by 7 * 37 = 259 modulo 400, which shares no factor with 400, so
                // each reader passes through all the ids before repeating one. Reader 0 asks for
                // 0, 259, 118 and so on.
                const uint64_t id = (i * 37) % kBlobs;
                // A failed call is expected while the file is damaged and is only counted. Wrong
                // bytes in a successful call are never acceptable.
                if (!store->getTexture(handle, id))
                    ++failures;
                else if (handle.length() != 3000 || handle.data()[0] != uint8_t(id))
                    ++wrongBlobs;
            }
        });
    }
    // True only if all the ids are served in one pass. It looks at success alone, as the readers
    // check the content.
    auto sweepSucceeds = [&] {
        for (uint64_t id = 0; id < kBlobs; ++id) {
            FILEHANDLE handle;
            if (!store->getTexture(handle, id))
                return false;
        }
        return true;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Damaged in place: the readers' open files see it.
    {
        // Opening for both reading and writing does not truncate, so the same file changes under
        // the open connections instead of being emptied first.
        std::fstream file((m_folder / "store.db").string(),
                          std::ios::in | std::ios::out | std::ios::binary);
        file.write(damaged.data(), std::streamsize(damaged.size()));
    }
    // Waits up to 500 * 10 ms, or five seconds, for a reader to meet the damage, and goes on as
    // soon as one has.
    for (int waited = 0; failures == 0 && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(failures.load(), 0);
    // A sound store moved over it: a new file under the same name.
    test::WriteFileBytes(m_folder / "sound.db", sound);
    // The rename swaps the name in one step, so no reader sees a half-written store. Connections
    // already open keep the old damaged file, so only reopening can reach the sound one.
    std::filesystem::rename(m_folder / "sound.db", m_folder / "store.db");
    bool served = false;
    // Recovery need not be immediate: the sweep is tried up to 100 times, with 50 ms between
    // tries.
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        served = sweepSucceeds();
        if (!served)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    // Read after the readers have ended, so no report can arrive later and be missed.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(served) << "calls still fail after a sound file replaced the damaged one";
    EXPECT_TRUE(sweepSucceeds());
    EXPECT_EQ(0, wrongBlobs.load());
    size_t reports = 0;
    // The search goes on one character after each hit. Eight readers met the damage many times,
    // but one report is expected for all of them.
    for (size_t at = log.find("is damaged"); at != std::string::npos;
         at = log.find("is damaged", at + 1))
        ++reports;
    EXPECT_EQ(1u, reports) << log;
}

TEST_F(KelvoranTest, FaultHooksFailThrowAndDelay) {
    // The returned writer is dropped at once, which leaves an empty store for the next line to
    // open.
    CreateWriter();
    auto store = OpenStore();
    FILEHANDLE handle;
    // The fault belongs to getTexture, so it must not touch getModel, whose call fails only
    // because the store holds no model.
    store->InjectFault(kelvoran::Operation::GetTexture, kelvoran::Fault::Fail, 2);
    EXPECT_FALSE(store->getModel(handle, 1));
    // A count of 1 is used up by a single call: the first getModel throws and the next one gives
    // the ordinary miss.
    store->InjectFault(kelvoran::Operation::GetModel, kelvoran::Fault::Throw, 1);
    EXPECT_THROW(store->getModel(handle, 1), std::runtime_error);
    EXPECT_FALSE(store->getModel(handle, 1)); // no such blob, no fault left
    // Without a count the fault stays for call after call until ClearFaults takes it away.
    store->InjectFault(kelvoran::Operation::RegisterImageryLayer, kelvoran::Fault::Fail);
    long result = 0;
    EXPECT_EQ(nullptr, store->registerImageryLayer(L"k", result));
    EXPECT_EQ(nullptr, store->registerImageryLayer(L"k", result));
    store->ClearFaults();
    EXPECT_NE(nullptr, store->registerImageryLayer(L"k", result));
    store->InjectFault(kelvoran::Operation::GetAnimation, kelvoran::Fault::Delay, 1,
                       std::chrono::milliseconds(30));
    // The steady clock does not jump when the system time is set, so the measured delay can be
    // trusted to be elapsed time.
    const auto start = std::chrono::steady_clock::now();
    store->getAnimation(handle, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// Eight threads mixing reads and writes of imagery tiles and blobs: no call
// fails and every write is found afterwards.
TEST_F(KelvoranTest, EightThreadsMixedCallsLoseNoWrite) {
    constexpr int kThreads = 8;
    // The calls go round four kinds, so each thread writes 2500 tiles and all eight together
    // 20000.
    constexpr int kCalls = 10000;
    {
        auto writer = CreateWriter();
        ASSERT_TRUE(writer->BeginBatch());
        for (uint64_t id = 0; id < 64; ++id) {
            const auto blob = Bytes("blob " + std::to_string(id));
            ASSERT_TRUE(writer->PutBlob(BlobTable::Texture, id, blob.data(), blob.size()));
        }
        ASSERT_TRUE(writer->CommitBatch());
    }
    auto store = OpenStore();
    long result = 0;
    const int32_t layer = store->registerImageryLayer(L"mixed", result)->layerId;
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random{uint32_t(t)};
            for (int call = 0; call < kCalls; ++call) {
                FILEHANDLE handle;
                switch (call % 4) {
                case 0: { // a tile of this thread's own row
                    // The text names the thread and the call, such as 3:40, and the thread number
                    // is also the tile's row. Threads therefore never write the same tile, and a
                    // misplaced one can be recognized.
                    const std::string tile = std::to_string(t) + ":" + std::to_string(call);
                    handle.SetData(reinterpret_cast<const uint8_t *>(tile.data()), tile.size());
                    if (!store->updateImageryData(handle, layer, t, 1, call, 0))
                        ++errors;
                    break;
                }
                case 1: { // read back the tile just written
                    // This case always follows case 0 in the same thread, so call - 1 is the tile
                    // just written. Call 41 reads the tile of call 40.
                    if (!store->getImageryData(handle, layer, t, 1, call - 1, 0) ||
                        Text(handle) != std::to_string(t) + ":" + std::to_string(call - 1))
                        ++errors;
                    break;
                }
                case 2: {
                    const uint64_t id = random() % 64;
                    if (!store->getTexture(handle, id) ||
                        Text(handle) != "blob " + std::to_string(id))
                        ++errors;
                    break;
                }
                default: {
                    long code = 0;
                    IMAGERYINFO *info =
                        store->registerImageryLayer(L"key " + std::to_wstring(random() % 16), code);
                    if (!info || code != kelvoran::kOk)
                        ++errors;
                }
                }
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(0, errors.load());
    // The old store is closed first. Assigning directly would open the new one while the old one
    // was still alive.
    store.reset();
    store = OpenStore();
    int lost = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int call = 0; call < kCalls; call += 4) {
            FILEHANDLE handle;
            if (!store->getImageryData(handle, layer, t, 1, call, 0) ||
                Text(handle) != std::to_string(t) + ":" + std::to_string(call))
                ++lost;
        }
    EXPECT_EQ(0, lost);
}

// Two processes on one store: a writer process stores tiles while this one
// reads; readers are never blocked and no write is lost.
TEST_F(KelvoranTest, AnotherProcessWritesWhileThisOneReads) {
    constexpr int kTiles = 300;
    int32_t layer = 0;
    {
        auto writer = CreateWriter();
        auto store = OpenStore();
        long result = 0;
        layer = store->registerImageryLayer(L"shared", result)->layerId;
        FILEHANDLE tile;
        tile.SetData(reinterpret_cast<const uint8_t *>("first"), 5);
        ASSERT_TRUE(store->updateImageryData(tile, layer, 0, 0, 0, 0));
    }
    // The writer and the store above are closed before the fork, because an SQLite connection must
    // not be carried into a child process. Each process opens its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long result = 0;
        // The child calls OpenKelvoran directly and reports through its exit code, since a gtest
        // failure recorded here would stay in the child's memory.
        auto store = OpenKelvoran(StorePath(), {}, result);
        bool ok = store != nullptr;
        for (int x = 1; ok && x <= kTiles; ++x) {
            FILEHANDLE tile;
            const std::string text = "tile " + std::to_string(x);
            tile.SetData(reinterpret_cast<const uint8_t *>(text.data()), text.size());
            ok = store->updateImageryData(tile, layer, 0, 5, x, 0);
        }
        // _exit keeps the child out of the fixture's teardown, as the parent still uses the
        // folder. It also skips the store's destructor, so the parent finds only tiles that
        // updateImageryData had already committed.
        _exit(ok ? 0 : 1);
    }
    auto store = OpenStore(true);
    int reads = 0, failures = 0;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended, so the
    // parent reads for exactly as long as the child writes.
    while (waitpid(child, &status, WNOHANG) == 0) {
        FILEHANDLE tile;
        if (!store->getImageryData(tile, layer, 0, 0, 0, 0) || Text(tile) != "first")
            ++failures;
        ++reads;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(0, failures);
    // The read-only store was opened before the child finished, so it must see commits made by
    // another process after its opening.
    for (int x = 1; x <= kTiles; ++x) {
        FILEHANDLE tile;
        ASSERT_TRUE(store->getImageryData(tile, layer, 0, 5, x, 0)) << x;
        EXPECT_EQ("tile " + std::to_string(x), Text(tile));
    }
}

TEST(FEATUREINFOTest, DefaultsAndCopies) {
    FEATUREINFO record;
    EXPECT_EQ(1, record.sourceKind);
    EXPECT_EQ(8080, record.serverPort);
    EXPECT_EQ(-1, record.csCode);
    EXPECT_EQ(std::wstring(L"fcc"), record.formatCode);
    const uint8_t data[] = {9, 8};
    record.SetEngineData(data, 2);
    // The copy has a buffer of its own with the same bytes, so the two records can be changed or
    // destroyed independently.
    FEATUREINFO copy = record;
    ASSERT_NE(record.engineData, copy.engineData);
    EXPECT_EQ(9, copy.engineData[0]);
    // Assigning a record without engine data must clear both pointer and size, not keep the old
    // buffer.
    copy = FEATUREINFO();
    EXPECT_EQ(nullptr, copy.engineData);
    EXPECT_EQ(0u, copy.engineDataSize);
}

} // namespace
