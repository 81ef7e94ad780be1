// The data engine and the texture blobs:
// - kind-1 texture blob decode (header, inflate, DDS description and copy,
//   as the texture loader does it) against zlib's uncompress plus one memcpy
//   of the same bytes (goal: at least 0.95 of its MB/s); the loader inflates
//   through libdeflate, the peer through zlib, as a plain reader would;
// - getImageryData / updateImageryData of the SQLite store against raw
//   SQLite SELECT / INSERT of equal blobs on connections of their own, one
//   thread and eight (goal: at least 0.8 of their rate);
// - importing 10,000 texture blobs through the store tool's importer against
//   a bare SQLite program inserting the same blobs in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "platform/dataengine/StoreImporter.h"
#include "platform/quintor/CQuintor.h"
#include "platform/quintor/DDSHeader.h"
#include "support/DDSFixture.h"
#include "support/ImageFixture.h"
#include "support/TempFolder.h"

namespace {

// A 1024 x 1024 DXT1 file with its whole chain, of blocks as compressible as
// real imagery (a few colours repeated with noise).
const std::vector<uint8_t> &DXT1File() {
    // Made once, on first use, and shared by both decode benchmarks, so each works from identical
    // bytes.
    static const std::vector<uint8_t> file = [] {
        test::DDSHeaderFields header;
        header.width = header.height = 1024;
        header.fourCC = "DXT1";
        // Halving 1024 down to 1 gives 11 levels. At 8 bytes per 4 x 4 block the top level alone
        // is 256 x 256 blocks, or 524,288 bytes.
        header.mips = 11;
        std::vector<uint8_t> payload(DDSChainBytes(1024, 1024, 11, 8));
        std::mt19937 random(3);
        // The first four bytes of each 8-byte block hold a value that changes every 64 bytes and
        // repeats after 512: byte 130 gets 0x40 + 2. The other four are random from 0 to 3. The
        // fixed seed gives the same payload on every run.
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t((i % 8 < 4) ? 0x40 + (i / 64) % 8 : random() % 4);
        return test::MakeDDS(header, payload);
    }();
    return file;
}

void BM_TextureBlobDecode(benchmark::State &state) {
    const std::vector<uint8_t> &dds = DXT1File();
    const std::vector<uint8_t> blob = TextureBlob::MakeDDS(dds.data(), dds.size());
    std::vector<uint8_t> unpack(dds.size()), decode(dds.size());
    for (auto _ : state) {
        TextureBlob texture;
        uint32_t format = 0;
        int width = 0, height = 0;
        // The order matters: Read fills in the payload fields that the unpacking uses, and both
        // DDS calls read the unpacked bytes. The first failure stops the chain.
        const bool ok = texture.Read(blob.data(), blob.size()) &&
                        ZlibUnpackExactly(texture.payload, texture.payloadLength, unpack.data(),
                                          unpack.size(), texture.declaredSize) &&
                        CQuintor::Instance().GetDDSDataInfo(unpack.data(), texture.declaredSize,
                                                            format, width, height, true) &&
                        CQuintor::Instance().DecodeDDSImage(unpack.data(), texture.declaredSize,
                                                            decode.data(), decode.size(), true);
        // SkipWithError only marks the run as failed; the break is what leaves the loop.
        if (!ok) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(decode.data());
    }
    // Counts the unpacked file size, as the zlib peer does, so the two MB/s figures can be
    // compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dds.size()));
}
BENCHMARK(BM_TextureBlobDecode)->Unit(benchmark::kMicrosecond);

void BM_ZlibUncompressAndCopy(benchmark::State &state) {
    const std::vector<uint8_t> &dds = DXT1File();
    const std::vector<uint8_t> stream = ZlibCompress(dds.data(), dds.size());
    std::vector<uint8_t> unpack(dds.size()), decode(dds.size());
    for (auto _ : state) {
        // uncompress takes the buffer's capacity in this variable and overwrites it with the size
        // produced, so it is set afresh on every pass.
        uLongf length = uLongf(unpack.size());
        if (uncompress(unpack.data(), &length, stream.data(), uLong(stream.size())) != Z_OK) {
            state.SkipWithError("uncompress failed");
            break;
        }
        // Leaves out the DDS header and copies only the image data behind it.
        std::memcpy(decode.data(), unpack.data() + DDSHeader::kDataOffset,
                    length - DDSHeader::kDataOffset);
        benchmark::DoNotOptimize(decode.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dds.size()));
}
BENCHMARK(BM_ZlibUncompressAndCopy)->Unit(benchmark::kMicrosecond);

// ---- Imagery tiles: the store against raw SQLite ---------------------------

constexpr int kTileBytes = 48 * 1024; // a compressed 256 x 256 tile
// The write benchmarks wrap round after this many tiles and then replace their own rows. That
// bounds growth at 4096 x 48 KiB, or 192 MiB of tile data per thread in each database.
constexpr int kTilesPerRow = 4096;

// Random bytes barely compress, much like imagery that is already compressed. The seed sets the
// contents: 1 for the tiles to be read, thread index + 2 for those written.
std::vector<uint8_t> TileBytes(int seed) {
    std::vector<uint8_t> bytes(kTileBytes);
    std::mt19937 random{uint32_t(seed)};
    for (auto &b : bytes)
        b = uint8_t(random());
    return bytes;
}

// One store per process for the store benchmarks, one raw database for the
// raw ones; both in WAL mode with the same table.
struct TileStores {
    // Declared first and so destroyed last, after the store inside it has been closed.
    test::TempFolder folder;
    std::unique_ptr<Kelvoran> store;
    int32_t layer = 0;
    std::string rawPath;

    TileStores() {
        long result = 0;
        store = OpenKelvoran((folder / "store.db").wstring(), {.create = true}, result);
        // The raw rows use the store's layer id too, so both sides look up the same keys.
        layer = store->registerImageryLayer(L"bench", result)->layerId;
        rawPath = (folder / "raw.db").string();
        sqlite3 *db = nullptr;
        sqlite3_open(rawPath.c_str(), &db);
        // WAL mode is recorded in the database file, so later connections get it without asking.
        // WITHOUT ROWID keeps the rows in the primary key's own tree, so a lookup by key needs no
        // second search.
        sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL;"
                     "CREATE TABLE tiles (layer INTEGER NOT NULL, root INTEGER NOT NULL, "
                     "level INTEGER NOT NULL, x INTEGER NOT NULL, y INTEGER NOT NULL, "
                     "data BLOB NOT NULL, PRIMARY KEY (layer, root, level, x, y)) WITHOUT ROWID;",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // Both hold the same tiles to read.
        const auto tile = TileBytes(1);
        FILEHANDLE handle;
        handle.SetData(tile.data(), tile.size());
        RawConnection raw(rawPath);
        // One transaction around the raw inserts saves a commit per tile while filling. The
        // reading benchmarks take x modulo the same 1024, so each lookup falls on a tile stored
        // here.
        raw.Execute("BEGIN");
        for (int x = 0; x < 1024; ++x) {
            store->updateImageryData(handle, layer, 0, 10, x, 0);
            raw.Insert(layer, 0, 10, x, 0, tile);
        }
        raw.Execute("COMMIT");
    }

    // Owns one connection and its two prepared statements. It is opened without SQLite's mutex, so
    // two threads must not use one at the same time; each benchmark thread makes its own.
    struct RawConnection {
        sqlite3 *db = nullptr;
        sqlite3_stmt *insert = nullptr;
        sqlite3_stmt *select = nullptr;
        explicit RawConnection(const std::string &path) {
            // Without the create flag the file must already exist, which the set-up connection in
            // TileStores sees to.
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr);
            // WAL still admits one writer at a time. With eight inserting threads, a blocked one
            // waits up to 30 seconds instead of failing at once as busy.
            sqlite3_busy_timeout(db, 30000);
            // Unlike the journal mode, this setting belongs to the connection and has to be made
            // on each one. In WAL mode NORMAL does not sync at every commit.
            Execute("PRAGMA synchronous = NORMAL");
            sqlite3_prepare_v2(db,
                               "INSERT OR REPLACE INTO tiles (layer, root, level, x, y, data) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                               -1, &insert, nullptr);
            sqlite3_prepare_v2(db,
                               "SELECT data FROM tiles WHERE layer = ?1 AND root = ?2 AND "
                               "level = ?3 AND x = ?4 AND y = ?5",
                               -1, &select, nullptr);
        }
        ~RawConnection() {
            // Statements go first: sqlite3_close refuses to close a connection that still has
            // unfinalized ones.
            sqlite3_finalize(insert);
            sqlite3_finalize(select);
            sqlite3_close(db);
        }
        void Execute(const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
        // Parameters count from 1. Both statements number the five key columns alike, so they
        // share this; the insert adds its data as the sixth.
        void Bind(sqlite3_stmt *statement, int layer, int root, int level, int x, int y) {
            sqlite3_bind_int(statement, 1, layer);
            sqlite3_bind_int(statement, 2, root);
            sqlite3_bind_int(statement, 3, level);
            sqlite3_bind_int(statement, 4, x);
            sqlite3_bind_int(statement, 5, y);
        }
        bool Insert(int layer, int root, int level, int x, int y,
                    const std::vector<uint8_t> &data) {
            Bind(insert, layer, root, level, x, y);
            sqlite3_bind_blob(insert, 6, data.data(), int(data.size()), SQLITE_TRANSIENT);
            const bool ok = sqlite3_step(insert) == SQLITE_DONE;
            // A stepped statement must be reset before it can be bound again. The result is taken
            // first, so the reset cannot change what is returned.
            sqlite3_reset(insert);
            return ok;
        }
        // The row copied out, as the store hands it over in its handle.
        bool Select(int layer, int root, int level, int x, int y, std::vector<uint8_t> &out) {
            Bind(select, layer, root, level, x, y);
            bool ok = sqlite3_step(select) == SQLITE_ROW;
            if (ok) {
                // SQLite owns this memory and may release it on the reset below, so the bytes are
                // copied out before that.
                const auto *data = static_cast<const uint8_t *>(sqlite3_column_blob(select, 0));
                out.assign(data, data + sqlite3_column_bytes(select, 0));
            }
            sqlite3_reset(select);
            return ok;
        }
    };
};

// Threads that arrive together wait while one of them builds the stores. The benchmarks call this
// ahead of their loops, which keeps the set-up out of the timing.
TileStores &Stores() {
    static TileStores stores;
    return stores;
}

void BM_StoreGetImageryData(benchmark::State &state) {
    TileStores &stores = Stores();
    // Spreads the threads over the row: thread 0 starts at tile 0 and thread 7 at 679, and each
    // wraps round at 1024.
    int x = state.thread_index() * 97;
    for (auto _ : state) {
        FILEHANDLE handle;
        if (!stores.store->getImageryData(handle, stores.layer, 0, 10, x++ % 1024, 0)) {
            state.SkipWithError("getImageryData failed");
            break;
        }
        benchmark::DoNotOptimize(handle.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreGetImageryData)->Threads(1)->Threads(8)->UseRealTime();

void BM_RawSelect(benchmark::State &state) {
    TileStores &stores = Stores();
    TileStores::RawConnection raw(stores.rawPath);
    // Kept across passes, so once it has grown to a tile's size further reads reuse its memory.
    std::vector<uint8_t> out;
    int x = state.thread_index() * 97;
    for (auto _ : state) {
        if (!raw.Select(stores.layer, 0, 10, x++ % 1024, 0, out)) {
            state.SkipWithError("select failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSelect)->Threads(1)->Threads(8)->UseRealTime();

void BM_StoreUpdateImageryData(benchmark::State &state) {
    TileStores &stores = Stores();
    const auto tile = TileBytes(state.thread_index() + 2);
    int x = 0;
    for (auto _ : state) {
        FILEHANDLE handle;
        handle.SetData(tile.data(), tile.size());
        // Root 1 + thread index gives each thread rows of its own, so no two write the same key,
        // and the tiles under root 0 stay as the reading benchmarks need them.
        if (!stores.store->updateImageryData(handle, stores.layer, 1 + state.thread_index(), 12,
                                             x++ % kTilesPerRow, 0)) {
            state.SkipWithError("updateImageryData failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreUpdateImageryData)->Threads(1)->Threads(8)->UseRealTime();

void BM_RawInsert(benchmark::State &state) {
    TileStores &stores = Stores();
    TileStores::RawConnection raw(stores.rawPath);
    const auto tile = TileBytes(state.thread_index() + 2);
    int x = 0;
    for (auto _ : state) {
        // The copy the store makes into its handle, made here too.
        std::vector<uint8_t> copy(tile);
        // No transaction is open here, so each insert commits by itself.
        if (!raw.Insert(stores.layer, 1 + state.thread_index(), 12, x++ % kTilesPerRow, 0, copy)) {
            state.SkipWithError("insert failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawInsert)->Threads(1)->Threads(8)->UseRealTime();

// ---- Import of 10,000 texture blobs ----------------------------------------

constexpr int kImportBlobs = 10000;

struct ImportInput {
    test::TempFolder folder;
    std::vector<ImportEntry> entries;
    std::vector<uint8_t> blob; // what each entry becomes
    ImportInput() {
        const auto png = test::EncodePNG(64, 64, 3);
        test::WriteFileBytes(folder / "tile.png", png);
        std::string manifest;
        for (int i = 0; i < kImportBlobs; ++i)
            manifest += "texture " + std::to_string(i + 1) + " tile.png\n";
        std::string error;
        // Every manifest line names the same picture under its own id, from 1 to 10,000. The blob
        // built from the first entry therefore stands for all of them in the bare inserts.
        StoreImporter::ParseManifest(manifest, folder.Path().string(), entries, error);
        StoreImporter::BuildBlob(entries.front(), png, blob, error);
    }
};

void BM_ImportTextures(benchmark::State &state) {
    static ImportInput input;
    int round = 0;
    for (auto _ : state) {
        // A new file name for each pass, so every import of the run starts with its own database.
        const std::wstring path =
            (input.folder / ("import" + std::to_string(round++) + ".db")).wstring();
        long result = 0;
        // The writer is local to the pass, so destroying it counts towards the measured time.
        auto writer = OpenKelvoranWriter(path, {.create = true}, result);
        StoreImporter importer(*writer);
        std::string error;
        if (!writer || !importer.Import(input.entries, nullptr, error)) {
            state.SkipWithError("import failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kImportBlobs);
}
// A fixed count keeps a run to three databases of 10,000 blobs each.
BENCHMARK(BM_ImportTextures)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareSQLiteInserts(benchmark::State &state) {
    static ImportInput input;
    int round = 0;
    for (auto _ : state) {
        const std::string path =
            (input.folder / ("bare" + std::to_string(round++) + ".db")).string();
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // The closing BEGIN opens the transaction that holds all the inserts; it ends with the
        // COMMIT after the loop.
        sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                     "CREATE TABLE blobs (tbl INTEGER NOT NULL, id INTEGER NOT NULL, "
                     "data BLOB NOT NULL, PRIMARY KEY (tbl, id)) WITHOUT ROWID; BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO blobs (tbl, id, data) VALUES (0, ?1, ?2)",
                           -1, &insert, nullptr);
        bool ok = true;
        for (const ImportEntry &entry : input.entries) {
            sqlite3_bind_int64(insert, 1, sqlite3_int64(entry.id));
            sqlite3_bind_blob(insert, 2, input.blob.data(), int(input.blob.size()),
                              SQLITE_TRANSIENT);
            // Once a step fails, ok stays false and no further row is inserted. The COMMIT is
            // skipped too, and closing the connection rolls the open transaction back.
            ok = ok && sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!ok) {
            state.SkipWithError("bare inserts failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kImportBlobs);
}
BENCHMARK(BM_BareSQLiteInserts)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
