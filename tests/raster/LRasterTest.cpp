/*
 * Checks how a raster handle is written to a byte stream, read back and reconnected to its data.
 * Each fixture test starts with a fresh folder holding one small georeferenced raster, which a
 * helper opens through a file source and marks with a no-data value on band 1. The saved bytes are
 * then parsed field by field or loaded into a new handle, sometimes after the name was changed to
 * make the load fail. Failed loads show up in the shared ResPacker error list, so that list has to
 * be cleared before its size means anything.
 */
#include "raster/LRaster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/DataPathPolicy.h"
#include "platform/text/Utf16.h"
#include "raster/CRasterVisitor.h"
#include "raster/FileRasterSource.h"
#include "raster/RasterTestData.h"
#include "scene/CMemoryStream.h"
#include "scene/ResPacker.h"
#include "support/ConnectionCounter.h"
#include "support/TempFolder.h"

namespace {

using Raster::FileRasterSource;
using Raster::LRaster;

// Reads the record back field by field as the format fixes it.
struct RecordReader {
    // Held by reference, so the vector has to outlive the reader.
    const std::vector<uint8_t> &bytes;
    // Offset of the next unread byte. Both reads advance it, so they must be called in the order
    // of the record's fields.
    size_t at = 0;

    // Copies the four bytes instead of casting the pointer, because a field after a string need
    // not start at a multiple of 4.
    int32_t Int() {
        int32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        at += 4;
        return value;
    }
    // The stored count is in 16-bit units, not bytes. "12.500000" has 9 units and so takes 4 + 18
    // = 22 bytes; an empty text is just its zero count.
    std::u16string String() {
        const int32_t count = Int();
        std::u16string text(count, u'\0');
        std::memcpy(text.data(), bytes.data() + at, count * 2);
        at += count * 2;
        return text;
    }
};

// Converts unit by unit, which matches the record as long as each character of the text fits in
// one 16-bit unit.
std::u16string U16(const std::wstring &text) {
    return std::u16string(text.begin(), text.end());
}

class LRasterTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so tests may take the file at m_path
    // for granted.
    void SetUp() override {
        rastertest::EnsureGdal();
        rastertest::RasterRecipe recipe;
        // Origin at x 10, y 50, with steps of 0.5 eastward and 0.25 southward. The extent and
        // resolution test depends on these numbers.
        recipe.geoTransform = std::vector<double>{10, 0.5, 0, 50, 0, -0.25};
        ASSERT_TRUE(rastertest::MakeRaster(m_folder / "three.tif", recipe));
        m_path = platform::Utf8ToWide((m_folder / "three.tif").string());
        // The error list belongs to a singleton and would otherwise carry entries from one test
        // into the next.
        ResPacker::instance().ClearLoadInfo();
    }

    // A file raster with no-data on band 1 only.
    LRaster *OpenWithBandOneNoData(FileRasterSource *&source) {
        // The source goes back to the caller, who calls Release on it once done with the raster;
        // the raster itself is not released separately.
        source =
            FileRasterSource::CreateFileRasterSource(Raster::RasterSourceFile, m_path, L"second");
        LRaster *raster = source->OpenRaster();
        // Only the middle one of three bands gets a value, so a shift by one band would show. The
        // text is read back as "12.500000", not as typed.
        raster->SetNodataValue(1, L"12.5");
        return raster;
    }

    // Tell() gives the position after the last write, so exactly the written bytes are copied out
    // before the stream goes away. The result of Save is passed on separately because it can be -1
    // while bytes were still written.
    std::vector<uint8_t> Saved(const LRaster &raster, int32_t &written) {
        CMemoryStream stream;
        written = raster.Save(stream);
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
    }

    test::ScopedHostModuleFolder m_folder;
    std::wstring m_path;
};

TEST_F(LRasterTest, RecordHoldsKindNameStringsWktAndNoDataTexts) {
    FileRasterSource *source = nullptr;
    LRaster *raster = OpenWithBandOneNoData(source);
    int32_t written = 0;
    const std::vector<uint8_t> bytes = Saved(*raster, written);
    EXPECT_EQ(written, static_cast<int32_t>(bytes.size()));

    RecordReader read{bytes};
    EXPECT_EQ(read.Int(), 0);
    EXPECT_EQ(read.Int(), 0); // file source
    EXPECT_EQ(read.String(), U16(m_path));
    EXPECT_EQ(read.String(), u"second");
    EXPECT_EQ(read.String(), U16(raster->GetSRSWKT()));
    // The band count, followed by one no-data text for each band; a band without a value is stored
    // as an empty text, which keeps the later ones in place.
    EXPECT_EQ(read.Int(), 3);
    EXPECT_EQ(read.String(), u"");
    EXPECT_EQ(read.String(), u"12.500000");
    EXPECT_EQ(read.String(), u"");
    // Nothing may follow the last band's text.
    EXPECT_EQ(read.at, bytes.size());
    source->Release();
}

TEST_F(LRasterTest, LoadAndConnectRestoreNoDataOnTheSameBandsOnly) {
    FileRasterSource *source = nullptr;
    LRaster *original = OpenWithBandOneNoData(source);
    int32_t written = 0;
    std::vector<uint8_t> bytes = Saved(*original, written);
    // The first source is gone before loading, so the loaded raster has to open the file through a
    // source of its own.
    source->Release();

    CMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    LRaster *loaded = nullptr;
    // Load reports the bytes it consumed, which must equal what Save reported.
    EXPECT_EQ(LRaster::Load(stream, loaded), written);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsConnected());
    EXPECT_EQ(loaded->GetNodataValue(0), L"");
    EXPECT_EQ(loaded->GetNodataValue(1), L"12.500000");
    EXPECT_EQ(loaded->GetNodataValue(2), L"");
    EXPECT_EQ(loaded->CompleteName(), m_path);
    ASSERT_NE(loaded->GetRasterSource(), nullptr);
    EXPECT_EQ(loaded->GetRasterSource()->GetRasterSourceType(), Raster::RasterSourceFile);

    // A record saved from the loaded raster is the same record.
    int32_t again = 0;
    EXPECT_EQ(Saved(*loaded, again), bytes);
    EXPECT_TRUE(loaded->Connect()); // already connected
    // A loaded handle belongs to the caller and is released directly, unlike the one obtained from
    // a source.
    loaded->Release();
}

TEST_F(LRasterTest, DamagedOrUnstorableRecords) {
    // A raster without a source writes the header only.
    LRaster bare;
    int32_t written = 0;
    const std::vector<uint8_t> header = Saved(bare, written);
    // Failure is told by the result alone: the stream already holds the 4 header bytes when Save
    // gives up.
    EXPECT_EQ(written, -1);
    EXPECT_EQ(header.size(), 4u);

    // A case lists the record's leading integers: header, source kind, then the start of the first
    // text. A handle is expected exactly when the header is 0, even if the rest cannot be used.
    struct Case {
        const char *name;
        std::vector<int32_t> ints;
        bool handleMade;
    } cases[] = {
        {"header not 0", {1, 0}, false},
        {"database kind 1", {0, 1, 0}, true},
        {"database kind 2", {0, 2, 0}, true},
        {"unknown kind", {0, 9, 0}, true},
        {"truncated after the kind", {0, 0}, true},
        {"empty", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(c.ints.size() * 4);
        // An empty case has no storage to copy from or to, and memcpy must not be given null
        // pointers.
        if (!bytes.empty())
            std::memcpy(bytes.data(), c.ints.data(), bytes.size());
        CMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
        LRaster *raster = nullptr;
        EXPECT_EQ(LRaster::Load(stream, raster), -1);
        EXPECT_EQ(raster != nullptr, c.handleMade);
        // A failed load can still leave a handle, which the caller then has to release.
        if (raster) {
            EXPECT_FALSE(raster->IsConnected());
            raster->Release();
        }
    }
}

TEST_F(LRasterTest, MissingFileRecordsALoadErrorAndConnectsOnceItIsBack) {
    FileRasterSource *source = nullptr;
    LRaster *original = OpenWithBandOneNoData(source);
    // The record is made to name a file that does not exist yet; the raster on disk keeps its old
    // name for now.
    original->SetName(m_path + L".gone");
    int32_t written = 0;
    std::vector<uint8_t> bytes = Saved(*original, written);
    source->Release();

    CMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    LRaster *loaded = nullptr;
    // The result is -1, yet the handle is returned with what it read, so it can be connected
    // later.
    EXPECT_EQ(LRaster::Load(stream, loaded), -1);
    ASSERT_NE(loaded, nullptr);
    const auto &errors = ResPacker::instance().GetErrorInfo();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].objectType, LRaster::kLoadErrorObjectType);
    EXPECT_EQ(errors[0].name, m_path + L".gone");
    EXPECT_EQ(static_cast<uint32_t>(errors[0].errorCode), static_cast<uint32_t>(kRasterOpenFailed));
    EXPECT_FALSE(loaded->Connect());
    EXPECT_FALSE(loaded->IsConnected());

    // Moves the real raster to the recorded name, so the same handle can now open it without
    // another load.
    std::filesystem::rename(m_folder / "three.tif", m_folder / "three.tif.gone");
    EXPECT_TRUE(loaded->Connect());
    EXPECT_TRUE(loaded->IsConnected());
    EXPECT_EQ(loaded->GetBandNum(), 3);
    EXPECT_EQ(loaded->GetNodataValue(0), L"");
    // The no-data texts came from the record and had to survive the failed attempts to be applied
    // here.
    EXPECT_EQ(loaded->GetNodataValue(1), L"12.500000");
    EXPECT_EQ(loaded->GetNodataValue(2), L"");
    loaded->Release();
}

// A project names its rasters; what GDAL would fetch from a server (or
// describe in XML) must not make a load send requests anywhere.
TEST_F(LRasterTest, RecordsNamingRemoteSourcesAreRefusedWithoutARequest) {
    // A local listener that counts connections, so any request made during a load becomes visible.
    test::ConnectionCounter server;
    ASSERT_NE(server.Port(), 0);
    const std::wstring address = L"http://127.0.0.1:" + std::to_wstring(server.Port());
    const std::wstring wms =
        L"<GDAL_WMS><Service name=\"TMS\"><ServerUrl>" + address +
        L"/${z}/${x}/${y}.png</ServerUrl></Service><DataWindow><UpperLeftX>-180</UpperLeftX>"
        L"<UpperLeftY>90</UpperLeftY><LowerRightX>180</LowerRightX><LowerRightY>-90</LowerRightY>"
        L"<TileLevel>0</TileLevel><TileCountX>1</TileCountX><TileCountY>1</TileCountY>"
        L"</DataWindow></GDAL_WMS>";
    {
        // The file is named like a TIFF but holds the service XML behind a byte order mark and two
        // blanks, so neither its extension nor its first character gives it away.
        std::ofstream file(m_folder / "service.tif", std::ios::binary);
        file << "\xEF\xBB\xBF  " << platform::WideToUtf8(wms);
    }
    // Documents whose first bytes look like plain text: GDAL searches its
    // whole 1024-byte head for a VRT, and reads a text header whole.
    const std::string vrt =
        "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" "
        "band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"0\">/vsicurl/" +
        platform::WideToUtf8(address) +
        "/remote.tif</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>"
        "</VRTDataset>";
    // The third document's 1200 blanks push its DataFile entry beyond the first 1024 bytes, so
    // looking at the head alone would not find the address.
    const std::pair<const char *, std::string> documents[] = {
        {"padded.tif", "Survey notes for this sheet, kept beside the data.\n"
                       "Nothing here but text; the raster follows.\n" + vrt},
        {"spaced.tif", std::string(200, ' ') + vrt},
        {"header.tif", "DatasetHeader Begin\n\tVersion = \"6.0\"\n" +
                           std::string(40, '\n') + std::string(1200, ' ') +
                           "\n\tDataFile = \"/vsicurl/" + platform::WideToUtf8(address) +
                           "/data\"\n\tDataSetType = ERStorage\n\tDataType = Raster\n"
                           "DatasetHeader End\n"},
    };
    for (const auto &[name, text] : documents)
        std::ofstream(m_folder / name, std::ios::binary) << text;
    FileRasterSource *source = nullptr;
    LRaster *original = OpenWithBandOneNoData(source);
    const std::wstring remote = L"/vsicurl/" + address + L"/remote.tif";
    const std::wstring folder = m_path.substr(0, m_path.rfind(L'/'));
    // The same server reached in different ways: by prefix in either letter case, by plain
    // address, by inline XML with and without leading blanks, and through local files that point
    // to it.
    const std::wstring names[] = {
        remote,
        L"/VSICURL_STREAMING/" + address + L"/remote.tif",
        address + L"/remote.tif",
        L"WMS:" + address + L"/wms?",
        wms,
        L"  " + wms,
        folder + L"/service.tif",
        folder + L"/padded.tif",
        folder + L"/spaced.tif",
        folder + L"/header.tif",
    };
    // Saves the one original under the given name and loads that record. Returns Load's result,
    // the bytes read or -1, and releases whatever handle was made.
    auto load = [&](const std::wstring &name) {
        original->SetName(name);
        int32_t written = 0;
        std::vector<uint8_t> bytes = Saved(*original, written);
        CMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
        LRaster *loaded = nullptr;
        const int32_t read = LRaster::Load(stream, loaded);
        if (loaded)
            loaded->Release();
        return read;
    };
    // Refusal has to be the state in force before the loop, or the count of 0 below would prove
    // nothing.
    ASSERT_FALSE(DataPathPolicy::RemoteSourcesAllowed());
    for (const std::wstring &name : names) {
        SCOPED_TRACE(platform::WideToUtf8(name));
        // Cleared for each name so that exactly one error can be expected per load.
        ResPacker::instance().ClearLoadInfo();
        EXPECT_EQ(load(name), -1);
        const auto &errors = ResPacker::instance().GetErrorInfo();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(static_cast<uint32_t>(errors[0].errorCode),
                  static_cast<uint32_t>(kRasterOpenFailed));
    }
    EXPECT_EQ(server.Count(), 0);
    EXPECT_GT(load(m_path), 0) << "a local file still loads";

    // The host may allow them: then the request is made (and fails here).
    DataPathPolicy::SetRemoteSourcesAllowed(true);
    // The load still fails, but the counter must now move, which shows that it would have noticed
    // requests from the refused loads.
    EXPECT_EQ(load(remote), -1);
    // The switch is static and outlives this test, so it is put back at once.
    DataPathPolicy::SetRemoteSourcesAllowed(false);
    EXPECT_GT(server.Count(), 0);
    source->Release();
}

TEST_F(LRasterTest, ExtentComesWestEastNorthSouth) {
    FileRasterSource *source = nullptr;
    LRaster *raster = OpenWithBandOneNoData(source);
    double values[4] = {};
    ASSERT_TRUE(raster->GetExtent(values[0], values[1], values[2], values[3]));
    EXPECT_EQ(values[0], 10.0);
    // East is 10 + 16 * 0.5 = 18 and south is 50 - 16 * 0.25 = 46, for a raster of 16 by 16 cells.
    EXPECT_EQ(values[1], 18.0);
    EXPECT_EQ(values[2], 50.0);
    EXPECT_EQ(values[3], 46.0);
    EXPECT_EQ(raster->GetXResolution(), 0.5);
    EXPECT_EQ(raster->GetYResolution(), -0.25);
    EXPECT_EQ(raster->GetBandNum(), 3);
    EXPECT_EQ(raster->GetRasterDataType(0), GDT_Byte);
    // Bands count from 0, so 3 is one past the last; it yields 0, GDAL's unknown type.
    EXPECT_EQ(raster->GetRasterDataType(3), 0);
    LRaster bare;
    EXPECT_FALSE(bare.GetExtent(values[0], values[1], values[2], values[3]));
    EXPECT_EQ(bare.GetNodataValue(0), L"");
    source->Release();
}

} // namespace
