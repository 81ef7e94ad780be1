/*
 * Tests raster catalogs: vector layers in a GeoPackage whose records each name a raster file and
 * carry its footprint and attributes. The fixture writes three small rasters and two catalogs,
 * then opens a database source on that GeoPackage. Tests take the path a client would: scan for
 * dataset names, open a catalog as a class, search it with a filter, and draw features from the
 * cursor until it returns null. Features, their texts and their rasters are handed to the caller,
 * so one helper copies out what is compared and gives everything back. The last test bypasses the
 * source and opens catalogs through GDAL itself.
 */
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CLField.h"
#include "FeatureClass/CSpatialCursor.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/FeatureDefn.h"
#include "FeatureClass/FilterShape.h"
#include "FeatureClass/ShapedObject.h"
#include "core/LogFile.h"
#include "platform/gdalbuild/RasterCatalog.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"
#include "raster/CRasterVisitor.h"
#include "raster/DBRasterSource.h"
#include "raster/LRaster.h"
#include "raster/LRasterClass.h"
#include "raster/LRasterDataset.h"
#include "raster/RasterCursor.h"
#include "raster/RasterTestData.h"
#include "raster/RasterTypes.h"
#include "support/TempFolder.h"

namespace {

using namespace Raster;

// Filter shapes of the test's own kinds: a polygon around the first two
// footprints and a point inside the third.
constexpr uint8_t kAroundFirstTwoKind = 241;
constexpr uint8_t kInsideThirdKind = 242;

// Runs before each test and registers the same two kinds again with the same shapes. The shapes
// ignore the location object passed in; its kind alone selects them.
void RegisterTestShapes() {
    FilterShapes::Register(kAroundFirstTwoKind, [](CLocation &) {
        // Reaches from -0.5 to 3.5 in longitude, so it encloses the footprints 0..1 and 2..3 with
        // a margin and ends before the third, which starts at 4.
        return FilterShape::Rectangle(-0.5, -0.5, 3.5, 1.5);
    });
    FilterShapes::Register(kInsideThirdKind,
                           [](CLocation &) { return FilterShape::Point(4.5, 0.5); });
}

// Lets unique_ptr give the source back through Release instead of deleting it.
struct SourceReleaser {
    void operator()(DBRasterSource *source) const { source->Release(); }
};
using SourcePtr = std::unique_ptr<DBRasterSource, SourceReleaser>;

// One record of a catalog: its raster's location, attributes and footprint
// (lon0..lon1 x 0..1; none when lon1 <= lon0).
struct Record {
    std::string location;
    std::string name;
    int year;
    // Equal values stand for a record without footprint; the difference is also stored as the AREA
    // attribute.
    double lon0, lon1;
};

// Takes each feature's values and releases the feature (and its raster).
struct Row {
    // Starts at -1, which no record uses, since the records' ids count from 1.
    int32_t fid = -1;
    // Kept for their type tags and numbers. Text and raster pointers are set to null once
    // released, so a stored value never points to freed memory.
    std::vector<platform::VARIANT> values; // texts copied out as UTF-8 below
    std::vector<std::string> texts;
    double west = 0, east = 0, north = 0, south = 0;
    bool hasRaster = false;
    int rasterBands = 0;
};

class RasterCatalogTest : public ::testing::Test {
protected:
    // The order matters: the driver has to be registered before the source opens its connection,
    // and the files have to exist before the catalogs are read.
    void SetUp() override {
        rastertest::EnsureGdal();
        gdalbuild::RegisterRasterCatalogDriver();
        RegisterTestShapes();
        g_reportLog.OpenLogFile(kLogModuleWord, kReportLogName, 0, LogFormatTime, 0);
        // Three one-band rasters side by side along the equator, each filled
        // with its own value.
        for (int i = 0; i < 3; ++i) {
            rastertest::RasterRecipe recipe;
            recipe.width = 20;
            recipe.height = 20;
            recipe.bands = 1;
            // 20 cells of 0.05 make one unit, so raster i covers 2i..2i+1 by 0..1, the same area
            // as its footprint in the catalog.
            recipe.geoTransform = std::vector<double>{2.0 * i, 0.05, 0, 1, 0, -0.05};
            recipe.value = [i](int, int, int) { return 10.0 * (i + 1); };
            ASSERT_TRUE(rastertest::MakeRaster(Raster(i), recipe));
        }
        // Two raster tables of its own beside the catalogs.
        ASSERT_TRUE(rastertest::MakeGeoPackage(Catalogs(), {"north", "south"}));
        // Two locations are relative to the catalog's folder and the middle one is absolute, so
        // both ways of finding a raster are used.
        WriteCatalog("tiles", {{"r0.tif", "a", 1999, 0, 1},
                               {Raster(1).string(), "b", 2005, 2, 3},
                               {"r2.tif", "c", 2010, 4, 5}});
        // One record has no footprint, one names a file that does not exist, and the last is
        // sound, to show that reading gets past the other two.
        WriteCatalog("broken", {{Raster(0).string(), "no footprint", 2001, 0, 0},
                                {"missing.tif", "missing", 2002, 2, 3},
                                {"r2.tif", "fine", 2003, 4, 5}});
        m_source.reset(DBRasterSource::CreateDBRasterSource(RasterSourceDatabase, Connection()));
        ASSERT_NE(m_source, nullptr);
    }
    // The source goes first, while the log is still open and the folder still exists.
    void TearDown() override {
        m_source.reset();
        g_reportLog.Close();
    }

    std::filesystem::path Raster(int i) const { return m_folder / ("r" + std::to_string(i) + ".tif"); }
    std::filesystem::path Catalogs() const { return m_folder / "catalogs.gpkg"; }
    // The driver's prefix and the GeoPackage path name the whole file; a colon and a layer name
    // added to that name a single catalog.
    std::wstring Connection() const {
        return platform::Utf8ToWide(gdalbuild::kRasterCatalogPrefix + Catalogs().string());
    }
    std::wstring ClassName(const std::string &layer) const {
        return Connection() + L":" + platform::Utf8ToWide(layer);
    }

    // A catalog in the shape gdaltindex writes: polygon footprints in
    // EPSG:4326 and a text "location", with attributes of its own beside.
    void WriteCatalog(const std::string &layerName, const std::vector<Record> &records) {
        GDALDataset *geoPackage = GDALDataset::FromHandle(GDALOpenEx(
            Catalogs().string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
        ASSERT_NE(geoPackage, nullptr);
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        OGRLayer *layer = geoPackage->CreateLayer(layerName.c_str(), &wgs84, wkbPolygon, nullptr);
        ASSERT_NE(layer, nullptr);
        OGRFieldDefn location("location", OFTString);
        OGRFieldDefn name("NAME", OFTString);
        OGRFieldDefn year("YEAR", OFTInteger);
        OGRFieldDefn area("AREA", OFTReal);
        // The creation order is the order in which the class later lists its catalog fields.
        for (OGRFieldDefn *field : {&location, &name, &year, &area})
            ASSERT_EQ(layer->CreateField(field), OGRERR_NONE);
        for (const Record &record : records) {
            OGRFeature *feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
            feature->SetField("location", record.location.c_str());
            feature->SetField("NAME", record.name.c_str());
            feature->SetField("YEAR", record.year);
            feature->SetField("AREA", record.lon1 - record.lon0);
            // Without a geometry the record is still written, just with no footprint.
            if (record.lon1 > record.lon0) {
                OGRPolygon polygon;
                OGRLinearRing ring;
                ring.addPoint(record.lon0, 0);
                ring.addPoint(record.lon1, 0);
                ring.addPoint(record.lon1, 1);
                ring.addPoint(record.lon0, 1);
                // Repeats the first point as the last, so the four corners form a closed ring.
                ring.closeRings();
                // The polygon copies the ring and the feature copies the polygon, so both may live
                // on the stack.
                polygon.addRing(&ring);
                feature->SetGeometry(&polygon);
            }
            ASSERT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
            OGRFeature::DestroyFeature(feature);
        }
        // Closing writes the layer out; only then can another open of the file count on seeing it.
        GDALClose(geoPackage);
    }

    // The returned class is deleted by its unique_ptr, while cursors made from it must be handed
    // back to it first.
    std::unique_ptr<LRasterClass> OpenClass(const std::string &layer) {
        // Called for its scan, not its result: the source goes through its datasets before one is
        // opened by name.
        m_source->DatasetNames(RasterDatasetClass);
        return std::unique_ptr<LRasterClass>(m_source->OpenRasterClass(ClassName(layer)));
    }

    // Every feature of the cursor as a row; the rasters are read and released.
    static std::vector<Row> ReadAll(CSpatialCursor *cursor) {
        std::vector<Row> rows;
        while (CLFeature *feature = cursor->NextFeatureOne())
            rows.push_back(TakeRow(feature));
        return rows;
    }

    // Takes ownership of the feature: after this call neither it nor its raster may be used, only
    // the returned copy.
    static Row TakeRow(CLFeature *feature) {
        Row row;
        row.fid = feature->GetFID();
        FeatureDefn *fields = feature->Fields();
        for (int32_t i = 0; i < fields->GetFieldCount(); ++i) {
            platform::VARIANT value;
            feature->GetField(i, value);
            std::string text;
            // The text belongs to the caller. It is copied, then freed, and the type tag stays so
            // tests can still check it.
            if (value.vt == platform::VT_BSTR) {
                text = platform::WideToUtf8(platform::WideFromBstr(value.bstrVal));
                platform::SysFreeString(value.bstrVal);
                value.bstrVal = nullptr;
            }
            // The tag alone does not say what the pointer refers to; the field's kind confirms
            // that it is a raster before the cast.
            if (value.vt == platform::VT_BYREF &&
                fields->GetFieldDefn(i)->GetFieldType() == FieldTypeRaster) {
                auto *raster = static_cast<LRaster *>(value.byref);
                row.hasRaster = true;
                row.rasterBands = raster->GetBandNum();
                // Fills west, east, north, south in that order, not in the usual order of minimums
                // and maximums.
                raster->GetExtent(row.west, row.east, row.north, row.south);
                raster->Release();
                value.byref = nullptr;
            }
            row.values.push_back(value);
            row.texts.push_back(text);
        }
        feature->Release();
        return row;
    }

    test::ScopedHostModuleFolder m_folder;
    SourcePtr m_source;
};

// Turns a thrown long into a return value, with 0 for a call that did not throw. Exceptions of
// other types pass through and fail the test.
long CodeOf(const std::function<void()> &call) {
    try {
        call();
        return 0;
    } catch (long code) {
        return code;
    }
}

TEST_F(RasterCatalogTest, TheScanClassifiesCatalogsTheirGeoPackageAndItsRasterTables) {
    // Asking for the unknown type lists datasets of all kinds, so one scan serves the whole table.
    const std::vector<std::wstring> names = m_source->DatasetNames(RasterDatasetUnknown);
    // The two raster tables carry GDAL's own GPKG prefix, unlike the catalogs beside them. The
    // fourth entry is opened by index below, so the order matters.
    const struct {
        std::wstring name;
        zkRasterDatasetType type;
    } cases[] = {
        {Connection(), RasterDatasetSet},
        {ClassName("tiles"), RasterDatasetClass},
        {ClassName("broken"), RasterDatasetClass},
        {L"GPKG:" + platform::Utf8ToWide(Catalogs().string()) + L":north", RasterDatasetSingle},
        {L"GPKG:" + platform::Utf8ToWide(Catalogs().string()) + L":south", RasterDatasetSingle},
        {ClassName("nowhere"), RasterDatasetUnknown},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(m_source->GetDatasetType(c.name), c.type) << platform::WideToUtf8(c.name);
        // A known name must be listed exactly once, so a dataset found in two ways would fail here
        // too.
        EXPECT_EQ(std::count(names.begin(), names.end(), c.name),
                  c.type == RasterDatasetUnknown ? 0 : 1)
            << platform::WideToUtf8(c.name);
    }
    // Each opens only as what it is.
    EXPECT_EQ(m_source->OpenRasterClass(Connection()), nullptr);
    EXPECT_EQ(m_source->OpenRasterDataset(ClassName("tiles")), nullptr);
    EXPECT_EQ(m_source->OpenRaster(ClassName("tiles")), nullptr);
    std::unique_ptr<LRaster> single(m_source->OpenRaster(cases[3].name));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetBandNum(), 3);
}

TEST_F(RasterCatalogTest, FieldsAreTheColumnsThenEveryCatalogField) {
    auto rasterClass = OpenClass("tiles");
    ASSERT_NE(rasterClass, nullptr);
    FeatureDefn *fields = rasterClass->GetFields();
    ASSERT_NE(fields, nullptr);
    // "location" is there twice: once as the raster it leads to and once as its text. Only the
    // kind tells them apart.
    const struct {
        const wchar_t *name;
        FieldBaseType type;
    } expected[] = {
        {L"fid", FieldTypeFID},           {L"geom", FieldTypeGeometry},
        {L"location", FieldTypeRaster},   {L"location", FieldTypeString},
        {L"NAME", FieldTypeString},       {L"YEAR", FieldTypeInteger},
        {L"AREA", FieldTypeDouble},
    };
    // Has to stop the test on a mismatch, because the loop indexes the expected table by the
    // actual count.
    ASSERT_EQ(fields->GetFieldCount(), static_cast<int32_t>(std::size(expected)));
    for (int32_t i = 0; i < fields->GetFieldCount(); ++i) {
        EXPECT_EQ(fields->GetFieldDefn(i)->GetName(), expected[i].name) << i;
        EXPECT_EQ(fields->GetFieldDefn(i)->GetFieldType(), expected[i].type) << i;
    }
    EXPECT_EQ(rasterClass->GetFeatureCount(nullptr), 3);
    EXPECT_NE(rasterClass->GetSpatialReferenceWKT().find(L"WGS 84"), std::wstring::npos);
}

TEST_F(RasterCatalogTest, RecordsCarryTheirValuesAndARasterThatReads) {
    auto rasterClass = OpenClass("tiles");
    ASSERT_NE(rasterClass, nullptr);
    CSpatialFitler filter;
    CSpatialCursor *cursor = rasterClass->Search(&filter);
    ASSERT_NE(cursor, nullptr);
    // An empty field list is filled with the class's fields.
    EXPECT_EQ(filter.GetSelectFields().size(), 7u);
    const std::vector<Row> rows = ReadAll(cursor);
    // The rows hold copies, so they stay usable after the cursor is gone.
    rasterClass->ReleaseCursor(cursor);
    ASSERT_EQ(rows.size(), 3u);
    const char *names[] = {"a", "b", "c"};
    const int years[] = {1999, 2005, 2010};
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.fid, static_cast<int32_t>(i + 1));
        EXPECT_EQ(row.values[0].vt, platform::VT_I4);
        EXPECT_EQ(row.values[0].lVal, row.fid);
        EXPECT_EQ(row.values[1].vt, platform::VT_BSTR);
        // rfind with position 0 tests for a prefix: it can match only at the very start of the
        // text.
        EXPECT_EQ(row.texts[1].rfind("POLYGON ((", 0), 0u) << row.texts[1];
        EXPECT_EQ(row.values[2].vt, platform::VT_BYREF);
        ASSERT_TRUE(row.hasRaster);
        // The raster is the record's own (relative locations beside the
        // catalog, absolute ones as written).
        EXPECT_EQ(row.rasterBands, 1);
        // For the second record i is 1, so the raster spans 2 to 3. A raster taken from the wrong
        // record would be off by 2 or more.
        EXPECT_DOUBLE_EQ(row.west, 2.0 * i);
        EXPECT_DOUBLE_EQ(row.east, 2.0 * i + 1);
        EXPECT_DOUBLE_EQ(row.north, 1.0);
        EXPECT_DOUBLE_EQ(row.south, 0.0);
        EXPECT_EQ(row.values[3].vt, platform::VT_BSTR); // the location's text
        EXPECT_EQ(row.texts[4], names[i]);
        EXPECT_EQ(row.values[5].vt, platform::VT_I4);
        EXPECT_EQ(row.values[5].lVal, years[i]);
        EXPECT_EQ(row.values[6].vt, platform::VT_R8);
        EXPECT_DOUBLE_EQ(row.values[6].dblVal, 1.0);
    }
    // The text stays as written, although the raster was found by resolving it against the
    // catalog's folder.
    EXPECT_EQ(rows[0].texts[3], "r0.tif");
}

TEST_F(RasterCatalogTest, WhereClausesSelectRecords) {
    auto rasterClass = OpenClass("tiles");
    ASSERT_NE(rasterClass, nullptr);
    // Besides plain conditions, an ordering is accepted after the condition, while the same words
    // inside quotes are only a value to compare with. Finding no record is a valid result with an
    // empty cursor, not a failure.
    const struct {
        const wchar_t *where;
        std::vector<int32_t> fids;
    } cases[] = {
        {L"", {1, 2, 3}},
        {L"NAME = 'b'", {2}},
        {L"YEAR > 2000 ORDER BY NAME", {2, 3}},
        {L"NAME = 'ORDER BY'", {}},
        {L"YEAR < 0", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.where));
        CSpatialFitler filter;
        filter.PutWhereClause(c.where);
        // Counted before searching, because Search would fill the field list that the next check
        // expects to be empty.
        EXPECT_EQ(rasterClass->GetFeatureCount(&filter), static_cast<int32_t>(c.fids.size()));
        EXPECT_TRUE(filter.GetSelectFields().empty()); // counting leaves the filter alone
        CSpatialCursor *cursor = rasterClass->Search(&filter);
        ASSERT_NE(cursor, nullptr);
        std::vector<int32_t> fids;
        for (const Row &row : ReadAll(cursor))
            fids.push_back(row.fid);
        rasterClass->ReleaseCursor(cursor);
        EXPECT_EQ(fids, c.fids);
    }
}

TEST_F(RasterCatalogTest, AWhereClauseIsOnlyEverAnAttributeFilter) {
    auto rasterClass = OpenClass("tiles");
    ASSERT_NE(rasterClass, nullptr);
    // One clause tries to close the condition and append a statement, one ends in the middle of an
    // expression, and one names a field that does not exist.
    for (const wchar_t *where : {L"1=1); DROP TABLE tiles; --", L"NAME = 'a' OR", L"NOSUCH = 1"}) {
        CSpatialFitler filter;
        filter.PutWhereClause(where);
        // An unusable clause gives no cursor at all, unlike a condition that matches nothing; the
        // reason is then in the class's last message.
        EXPECT_EQ(rasterClass->Search(&filter), nullptr) << platform::WideToUtf8(where);
        EXPECT_EQ(rasterClass->GetLastMessage().rfind(L"attribute filter failed! ", 0), 0u);
    }
    // Nothing was dropped.
    GDALDataset *geoPackage = GDALDataset::FromHandle(GDALOpenEx(
        Catalogs().string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    ASSERT_NE(geoPackage, nullptr);
    OGRLayer *tiles = geoPackage->GetLayerByName("tiles");
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->GetFeatureCount(), 3);
    GDALClose(geoPackage);
}

TEST_F(RasterCatalogTest, FilterGeometriesSelectByTheRecordsRelationToThem) {
    auto rasterClass = OpenClass("tiles");
    ASSERT_NE(rasterClass, nullptr);
    test::ShapedObject around(kAroundFirstTwoKind);
    test::ShapedObject inside(kInsideThirdKind);
    // The relation is read from the record to the shape: footprints lie within the rectangle, and
    // the third footprint contains the point. Swapping the two sides would give {3} for the last
    // case, where no footprint fits inside a point.
    const struct {
        CLocation *shape;
        SpatialRelType relation;
        std::vector<int32_t> fids;
    } cases[] = {
        {&around, SpatialRelWithin, {1, 2}},
        {&around, SpatialRelIntersects, {1, 2}},
        {&around, SpatialRelDisjoint, {3}},
        {&inside, SpatialRelContains, {3}},
        {&inside, SpatialRelWithin, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.relation));
        CSpatialFitler filter;
        filter.PutGeometryObj(c.shape);
        // The same reference system as the catalog's, so the shape's coordinates can be compared
        // directly with the footprints.
        ASSERT_TRUE(filter.PutGeomSRS(L"EPSG:4326"));
        filter.PutSpatialRel(c.relation);
        CSpatialCursor *cursor = rasterClass->Search(&filter);
        ASSERT_NE(cursor, nullptr);
        std::vector<int32_t> fids;
        for (const Row &row : ReadAll(cursor))
            fids.push_back(row.fid);
        rasterClass->ReleaseCursor(cursor);
        EXPECT_EQ(fids, c.fids);
        // The filter's field list has been filled by the search by now, and the count must not
        // depend on it.
        EXPECT_EQ(rasterClass->GetFeatureCount(&filter), static_cast<int32_t>(c.fids.size()));
    }
}

TEST_F(RasterCatalogTest, FieldListsPickTheClassFieldsByNameAndKind) {
    auto rasterClass = OpenClass("tiles");
    ASSERT_NE(rasterClass, nullptr);
    CSpatialFitler filter;
    // Names match without regard to case, but the field comes back under its own spelling, "NAME".
    filter.AddField(L"name", FieldTypeString);
    filter.AddField(L"year", FieldTypeString); // not the field's kind: nothing
    // The kind picks the raster out of the two fields called "location".
    filter.AddField(L"LOCATION", FieldTypeRaster);
    CSpatialCursor *cursor = rasterClass->Search(&filter);
    ASSERT_NE(cursor, nullptr);
    FeatureDefn *fields = cursor->Fields();
    // Three fields were asked for and the one with the wrong kind is dropped silently, so the
    // raster moves up to index 1.
    ASSERT_EQ(fields->GetFieldCount(), 2);
    EXPECT_EQ(fields->GetFieldDefn(0)->GetName(), L"NAME");
    EXPECT_EQ(fields->GetFieldDefn(1)->GetFieldType(), FieldTypeRaster);
    const std::vector<Row> rows = ReadAll(cursor);
    rasterClass->ReleaseCursor(cursor);
    ASSERT_EQ(rows.size(), 3u);
    // Value indexes follow the selected fields here, so 0 is NAME and not the id.
    EXPECT_EQ(rows[2].texts[0], "c");
    EXPECT_TRUE(rows[2].hasRaster);
}

TEST_F(RasterCatalogTest, AMissingRasterFailsItsRecordAndReadingGoesOn) {
    auto rasterClass = OpenClass("broken");
    ASSERT_NE(rasterClass, nullptr);
    // A null filter selects all records with the full field list, so the indexes are those of the
    // unfiltered class.
    CSpatialCursor *cursor = rasterClass->Search(nullptr);
    ASSERT_NE(cursor, nullptr);
    // No footprint: a blank text, not an empty value; the raster still opens.
    CLFeature *first = cursor->NextFeatureOne();
    ASSERT_NE(first, nullptr);
    const Row row = TakeRow(first);
    EXPECT_EQ(row.values[1].vt, platform::VT_BSTR);
    EXPECT_EQ(row.texts[1], "");
    EXPECT_TRUE(row.hasRaster);

    // The missing file is reported by a throw, as null already means the end of the records. The
    // cursor has moved past the record by then, so the next call returns the third one and does
    // not fail again.
    EXPECT_EQ(CodeOf([&] { cursor->NextFeatureOne(); }), kRasterOpenFailed);
    CLFeature *third = cursor->NextFeatureOne();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(TakeRow(third).texts[4], "fine");
    EXPECT_EQ(cursor->NextFeatureOne(), nullptr);
    rasterClass->ReleaseCursor(cursor);
}

TEST_F(RasterCatalogTest, CursorsOfOneClassReadIndependently) {
    auto rasterClass = OpenClass("tiles");
    ASSERT_NE(rasterClass, nullptr);
    CSpatialCursor *one = rasterClass->Search(nullptr);
    CSpatialCursor *two = rasterClass->Search(nullptr);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    std::vector<int32_t> first, second;
    // The cursors take turns. With a shared position the first would get records 1 and 3 and the
    // second only record 2, instead of all three each.
    for (int i = 0; i < 3; ++i) {
        CLFeature *a = one->NextFeatureOne();
        CLFeature *b = two->NextFeatureOne();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        first.push_back(TakeRow(a).fid);
        second.push_back(TakeRow(b).fid);
    }
    EXPECT_EQ(one->NextFeatureOne(), nullptr);
    EXPECT_EQ(two->NextFeatureOne(), nullptr);
    EXPECT_EQ(first, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(second, first);
    rasterClass->ReleaseCursor(one);
    rasterClass->ReleaseCursor(two);
}

TEST_F(RasterCatalogTest, ADatasetHandsOutItsClasses) {
    m_source->DatasetNames(RasterDatasetUnknown);
    std::unique_ptr<LRasterDataset> dataset(m_source->OpenRasterDataset(Connection()));
    ASSERT_NE(dataset, nullptr);
    // The classes come in the order their catalogs were written, and the indexes below count in
    // that order.
    EXPECT_EQ(dataset->GetRasterClassNames(),
              (std::vector<std::wstring>{ClassName("tiles"), ClassName("broken")}));
    EXPECT_EQ(dataset->GetRasterClassCount(), 2);
    // Indexes just outside 0..1 give null, as does the name of the GeoPackage itself, which is no
    // class.
    EXPECT_EQ(dataset->GetRasterClassByIndex(-1), nullptr);
    EXPECT_EQ(dataset->GetRasterClassByIndex(2), nullptr);
    EXPECT_EQ(dataset->GetRasterClassByName(Connection()), nullptr);
    // The caller owns each class handed out. Being declared after the dataset, the classes are
    // destroyed before it.
    std::unique_ptr<LRasterClass> second(dataset->GetRasterClassByIndex(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetName(), ClassName("broken"));
    std::unique_ptr<LRasterClass> byName(dataset->GetRasterClassByName(ClassName("tiles")));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->GetFeatureCount(nullptr), 3);
}

TEST_F(RasterCatalogTest, TheDriverOpensCatalogsReadOnlyAndNothingElse) {
    const std::string catalog = platform::WideToUtf8(ClassName("tiles"));
    GDALDatasetH update = GDALOpen(catalog.c_str(), GA_Update);
    EXPECT_EQ(update, nullptr);
    // A raster table that exists but is no catalog, a layer that does not exist, and a file that
    // does not exist.
    for (const std::string &name :
         {platform::WideToUtf8(ClassName("north")), platform::WideToUtf8(ClassName("nowhere")),
          std::string(gdalbuild::kRasterCatalogPrefix) + (m_folder / "none.gpkg").string()}) {
        // These opens are meant to fail, so GDAL's messages are silenced. Each push needs its pop,
        // or later errors would stay hidden as well.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        GDALDatasetH dataset = GDALOpen(name.c_str(), GA_ReadOnly);
        CPLPopErrorHandler();
        EXPECT_EQ(dataset, nullptr) << name;
        if (dataset)
            GDALClose(dataset);
    }
    GDALDatasetH whole = GDALOpen(platform::WideToUtf8(Connection()).c_str(), GA_ReadOnly);
    ASSERT_NE(whole, nullptr);
    // The GeoPackage as a whole does open, but it stands for no single catalog, so there is none
    // to return.
    EXPECT_EQ(gdalbuild::GetRasterCatalog(GDALDataset::FromHandle(whole)), nullptr);
    GDALClose(whole);
}

} // namespace
