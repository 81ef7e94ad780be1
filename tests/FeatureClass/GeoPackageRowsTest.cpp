#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <string>
#include <vector>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CSpatialCursor.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/FeatureDefn.h"
#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/FeatureSourceFactory.h"
#include "FeatureClass/FilterShape.h"
#include "FeatureClass/GeoPackageRows.h"
#include "FeatureTestSupport.h"
#include "ShapedObject.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"
#include "support/PointsDataset.h"
#include "support/TempFolder.h"

// A cursor that reads a whole GeoPackage table without geometry takes the
// rows straight from SQLite; every other read goes through OGR. Both must
// give the same features, whatever the file stores.

namespace {

using platform::VARIANT;

constexpr int kRows = 2 * CSpatialCursor::kOgrPageSize + 301;

// Layer "odd": an integer, a 64-bit integer, a real and a text field, with
// NULLs, texts outside ASCII, and then values of other SQLite types than the
// column's written behind OGR's back (texts in numeric columns, numbers and a
// blob with a zero byte in the text column, integers beyond 32 bits), and a
// gap in the FIDs.
bool MakeOddLayer(const std::filesystem::path &gpkg) {
    GDALAllRegister();
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    std::unique_ptr<GDALDataset> dataset(
        driver->Create(gpkg.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer *layer = dataset ? dataset->CreateLayer("odd", &wgs84, wkbPoint, nullptr) : nullptr;
    OGRFieldDefn i("I", OFTInteger), b("B", OFTInteger64), r("R", OFTReal), t("T", OFTString);
    if (!layer || layer->CreateField(&i) != OGRERR_NONE || layer->CreateField(&b) != OGRERR_NONE ||
        layer->CreateField(&r) != OGRERR_NONE || layer->CreateField(&t) != OGRERR_NONE ||
        layer->StartTransaction() != OGRERR_NONE)
        return false;
    for (int n = 0; n < kRows; ++n) {
        OGRFeature feature(layer->GetLayerDefn());
        if (n % 5)
            feature.SetField(0, n - 1000);
        if (n % 7)
            feature.SetField(1, static_cast<GIntBig>(n) << 33);
        if (n % 3)
            feature.SetField(2, n * 0.25 - 7.0);
        if (n % 4 == 1)
            feature.SetField(3, n % 8 == 1 ? ("名" + std::to_string(n)).c_str() : "");
        else if (n % 4 != 3)
            feature.SetField(3, std::string(static_cast<size_t>(n % 41), 'a' + n % 26).c_str());
        OGRPoint point(n % 360 - 179.5, n / 360 - 80.0);
        feature.SetGeometry(&point);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    if (layer->CommitTransaction() != OGRERR_NONE)
        return false;
    const char *statements[] = {
        "UPDATE odd SET I = 'abc', B = '12', R = 'x', T = 42 WHERE fid = 3",
        "UPDATE odd SET I = 3.7, B = 5.9, R = 7, T = 0.5 WHERE fid = 4",
        "UPDATE odd SET I = 1099511627781, B = -1099511627776, T = X'41004200' WHERE fid = 5",
        "UPDATE odd SET I = '12abc', B = 9223372036854775807, R = '2.5e3', T = X'' WHERE fid = 6",
        "DELETE FROM odd WHERE fid IN (10, 11, 2000)",
    };
    for (const char *sql : statements) {
        CPLErrorReset();
        dataset->ExecuteSQL(sql, nullptr, nullptr);
        if (CPLGetLastErrorType() == CE_Failure)
            return false;
    }
    return true;
}

// Layer "dated": 50 points with a date field, 2024-02-29 throughout.
bool MakeDatedLayer(const std::filesystem::path &gpkg) {
    if (!test::MakePointsDataset("GPKG", gpkg, "dated", 50))
        return false;
    std::unique_ptr<GDALDataset> dataset(static_cast<GDALDataset *>(GDALOpenEx(
        gpkg.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)));
    OGRLayer *layer = dataset ? dataset->GetLayerByName("dated") : nullptr;
    OGRFieldDefn day("DAY", OFTDate);
    if (!layer || layer->CreateField(&day) != OGRERR_NONE)
        return false;
    CPLErrorReset();
    dataset->ExecuteSQL("UPDATE dated SET DAY = '2024-02-29'", nullptr, nullptr);
    return CPLGetLastErrorType() != CE_Failure;
}

// A feature as text: its FID and each value with its kind.
std::string Describe(CLFeature &feature) {
    std::string text = std::to_string(feature.GetFID());
    for (int32_t i = 0; i < feature.Fields()->GetFieldCount(); ++i) {
        VARIANT value;
        feature.GetField(i, value);
        text += " | " + std::to_string(value.vt) + ":";
        if (value.vt == platform::VT_BSTR)
            text += platform::WideToUtf8(platform::WideFromBstr(value.bstrVal));
        else if (value.vt == platform::VT_I4)
            text += std::to_string(value.lVal);
        else if (value.vt == platform::VT_R8)
            text += std::to_string(value.dblVal);
        platform::VariantClear(&value);
    }
    return text;
}

struct Read {
    std::vector<std::string> features;
    bool direct = false;
    bool countedDirectly = false;
    long code = 0;
};

// The features of a cursor of the class with the filter, described;
// `stopAfter` leaves the cursor unfinished after that many.
Read ReadAll(CFeatureClass &featureClass, CSpatialFitler *filter, size_t stopAfter = SIZE_MAX) {
    Read read;
    CSpatialCursor *cursor = featureClass.Search(filter);
    EXPECT_NE(cursor, nullptr);
    if (!cursor)
        return read;
    try {
        while (read.features.size() < stopAfter) {
            CLFeature *feature = cursor->NextFeatureOne();
            if (!feature)
                break;
            read.direct = cursor->ReadsRowsDirectly();
            read.countedDirectly = cursor->CountedMatchesDirectly();
            read.features.push_back(Describe(*feature));
        }
    } catch (long code) {
        read.code = code;
    }
    featureClass.ReleaseCursor(cursor);
    return read;
}

class GeoPackageRowsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new test::TempFolder();
        ASSERT_TRUE(MakeOddLayer(*s_folder / "odd.gpkg"));
        ASSERT_TRUE(MakeDatedLayer(*s_folder / "dated.gpkg"));
        ASSERT_TRUE(test::MakePointsDataset("ESRI Shapefile", *s_folder / "points.shp"));
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }
    static CFeatureClass *Open(const std::string &file, const std::wstring &layer) {
        FeatureSource *source = FeatureSourceFactory::Instance().CreateSHPFeatureSource(
            platform::Utf8ToWide((*s_folder / file).string()));
        return source ? source->OpenFeatureClass(layer) : nullptr;
    }
    static test::TempFolder *s_folder;
};

test::TempFolder *GeoPackageRowsTest::s_folder = nullptr;

// The same features (FIDs, order, every value and its kind) whether the rows
// come from SQLite or through OGR, also after a direct read was left
// unfinished (its statement must end before its layer serves the next).
TEST_F(GeoPackageRowsTest, AWholeTableReadGivesWhatOgrGives) {
    CFeatureClass *featureClass = Open("odd.gpkg", L"odd");
    ASSERT_NE(featureClass, nullptr);
    CSpatialFitler throughOgr;
    throughOgr.PutIgnoreGeometry(false);
    const Read expected = ReadAll(*featureClass, &throughOgr);
    ASSERT_FALSE(expected.direct);
    ASSERT_EQ(expected.code, 0);
    ASSERT_EQ(expected.features.size(), static_cast<size_t>(kRows - 3));

    const Read unfinished = ReadAll(*featureClass, nullptr, CSpatialCursor::kOgrPageSize + 5);
    EXPECT_TRUE(unfinished.direct);
    const Read direct = ReadAll(*featureClass, nullptr);
    EXPECT_TRUE(direct.direct);
    EXPECT_EQ(direct.code, 0);
    ASSERT_EQ(direct.features.size(), expected.features.size());
    int shown = 0;
    for (size_t n = 0; n < expected.features.size(); ++n)
        if (direct.features[n] != expected.features[n] && shown++ < 5)
            ADD_FAILURE() << "direct: " << direct.features[n]
                          << "\nOGR:    " << expected.features[n];
    // The written oddities reached the comparison, as SQLite converts them
    // (kinds 3: integer, 5: real, 8: text): a text that is no number reads
    // as 0, a real in an integer column is cut, an integer column keeps only
    // its low 32 bits, a blob's text ends at its zero byte.
    const std::vector<std::string> oddities(direct.features.begin() + 2,
                                            direct.features.begin() + 6);
    EXPECT_EQ(oddities, (std::vector<std::string>{
                            "3 | 3:0 | 5:12.000000 | 5:0.000000 | 8:42",
                            "4 | 3:3 | 5:5.000000 | 5:7.000000 | 8:0.5",
                            "5 | 3:5 | 5:-1099511627776.000000 | 5:-6.000000 | 8:A",
                            "6 | 3:12 | 5:9223372036854775808.000000 | 5:2500.000000 | 8:",
                        }));
}

// A where clause selects through SQLite the rows, in the order, that OGR's
// reader selects with it as the layer's filter; one OGR refuses is refused.
TEST_F(GeoPackageRowsTest, AWhereClauseReadGivesWhatOgrGives) {
    CFeatureClass *featureClass = Open("odd.gpkg", L"odd");
    ASSERT_NE(featureClass, nullptr);
    const std::wstring clauses[] = {
        L"fid < 100",
        L"I >= -900 AND R < 20.5 OR fid = 250",
        L"T LIKE 'b%' OR T IS NULL",
        L"B > 0 AND NOT (I IN (-990, -980, -970))",
        L"fid < 0",
    };
    for (const std::wstring &where : clauses) {
        SCOPED_TRACE(platform::WideToUtf8(where));
        CSpatialFitler throughOgr;
        throughOgr.PutWhereClause(where);
        throughOgr.PutIgnoreGeometry(false);
        const Read expected = ReadAll(*featureClass, &throughOgr);
        ASSERT_FALSE(expected.direct);
        ASSERT_EQ(expected.code, 0);
        CSpatialFitler filter;
        filter.PutWhereClause(where);
        const Read direct = ReadAll(*featureClass, &filter);
        EXPECT_EQ(direct.code, 0);
        EXPECT_TRUE(direct.direct || expected.features.empty());
        EXPECT_EQ(direct.features, expected.features);
    }
    CSpatialFitler refused;
    refused.PutWhereClause(L"I < 3; DELETE FROM odd");
    EXPECT_NE(ReadAll(*featureClass, &refused).code, 0);
    EXPECT_EQ(ReadAll(*featureClass, nullptr).features.size(), static_cast<size_t>(kRows - 3));
}

// Reads the rows cannot serve exactly stay with OGR and are still whole.
TEST_F(GeoPackageRowsTest, FilteredGeometryAndConvertedReadsGoThroughOgr) {
    const struct Case {
        const char *name;
        std::string file;
        std::wstring layer;
        std::wstring where;
        bool geometry;
        size_t count;
        std::string first;
    } cases[] = {
        {"geometry", "odd.gpkg", L"odd", L"", true, kRows - 3, ""},
        {"date field", "dated.gpkg", L"dated", L"", false, 50, "2024/02/29"},
        {"shapefile", "points.shp", L"points", L"", false, test::kPointCount, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CFeatureClass *featureClass = Open(c.file, c.layer);
        ASSERT_NE(featureClass, nullptr);
        CSpatialFitler filter;
        filter.PutWhereClause(c.where);
        filter.PutIgnoreGeometry(!c.geometry);
        const Read read = ReadAll(*featureClass, &filter);
        EXPECT_FALSE(read.direct);
        EXPECT_EQ(read.code, 0);
        ASSERT_EQ(read.features.size(), c.count);
        EXPECT_NE(read.features[0].find(c.first), std::string::npos) << read.features[0];
    }
}

// Shapes over the points of layer "odd" (x = n % 360 - 179.5, y = n / 360 - 80
// for the n-th row): a band of five whole rows (matches close together in
// FID order), a strip of 100 columns through every row (matches spread over
// the whole table), and a triangle over half the layer (not a rectangle).
constexpr uint8_t kBandKind = 250;
constexpr uint8_t kStripKind = 251;
constexpr uint8_t kTriangleKind = 252;

void RegisterShapes() {
    FilterShapes::Register(kBandKind,
                           [](CLocation &) { return FilterShape::Rectangle(-181, -78.5, 181, -73.5); });
    FilterShapes::Register(kStripKind,
                           [](CLocation &) { return FilterShape::Rectangle(-50.2, -81, 49.8, -60); });
    FilterShapes::Register(kTriangleKind, [](CLocation &) {
        return FilterShape::Ring({{-181, -81}, {181, -81}, {-181, -60}});
    });
}

// A relation test counted over many features lets the rows be read straight
// and kept by FID: the same features in the same order as OGR's reading,
// whichever way the candidate rows are narrowed, with and without a where
// clause; fewer than the FID-list limit are fetched by FID through OGR.
TEST_F(GeoPackageRowsTest, ARelationReadGivesWhatOgrGives) {
    RegisterShapes();
    CFeatureClass *featureClass = Open("odd.gpkg", L"odd");
    ASSERT_NE(featureClass, nullptr);
    const struct Case {
        const char *name;
        uint8_t shape;
        SpatialRelType relation;
        std::wstring where;
    } cases[] = {
        {"band within", kBandKind, SpatialRelWithin, L""},
        {"band within, where", kBandKind, SpatialRelWithin, L"I >= -900 OR T IS NULL"},
        {"strip within", kStripKind, SpatialRelWithin, L""},
        {"strip disjoint", kStripKind, SpatialRelDisjoint, L""},
        {"triangle within", kTriangleKind, SpatialRelWithin, L""},
        {"triangle disjoint, where", kTriangleKind, SpatialRelDisjoint, L"R > 100"},
        {"triangle touches", kTriangleKind, SpatialRelTouches, L""},
        {"band within, few", kBandKind, SpatialRelWithin, L"fid < 1500"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ShapedObject shape(c.shape);
        const auto filterOf = [&](bool geometry) {
            auto filter = std::make_unique<CSpatialFitler>();
            EXPECT_TRUE(filter->PutGeomSRS(L"EPSG:4326"));
            filter->PutGeometryObj(&shape);
            filter->PutSpatialRel(c.relation);
            filter->PutWhereClause(c.where);
            filter->PutIgnoreGeometry(!geometry);
            return filter;
        };
        const Read expected = ReadAll(*featureClass, filterOf(true).get());
        ASSERT_FALSE(expected.direct);
        ASSERT_EQ(expected.code, 0);
        EXPECT_TRUE(expected.countedDirectly || expected.features.empty());
        const Read read = ReadAll(*featureClass, filterOf(false).get());
        EXPECT_EQ(read.code, 0);
        EXPECT_EQ(read.direct,
                  expected.features.size() >= static_cast<size_t>(CSpatialCursor::kFidListLimit));
        EXPECT_EQ(read.features, expected.features);
        // An unfinished straight read leaves the layer to the next reader.
        EXPECT_EQ(ReadAll(*featureClass, filterOf(false).get(), 7).code, 0);
    }
}

// A counted record deleted before its page is fetched ends the read with
// the missing-feature code, as a fetch by FID that finds nothing does.
TEST_F(GeoPackageRowsTest, ARecordGoneAfterTheCountEndsTheReadWithItsCode) {
    RegisterShapes();
    const std::filesystem::path copy = *s_folder / "changed.gpkg";
    std::filesystem::copy_file(*s_folder / "odd.gpkg", copy,
                               std::filesystem::copy_options::overwrite_existing);
    // A writer may commit while the cursor holds its page (the reader keeps
    // its view until the next page).
    {
        std::unique_ptr<GDALDataset> dataset(static_cast<GDALDataset *>(GDALOpenEx(
            copy.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)));
        ASSERT_TRUE(dataset);
        dataset->ExecuteSQL("PRAGMA journal_mode = WAL", nullptr, nullptr);
    }
    CFeatureClass *featureClass = Open("changed.gpkg", L"odd");
    ASSERT_NE(featureClass, nullptr);
    test::ShapedObject triangle(kTriangleKind);
    CSpatialFitler filter;
    ASSERT_TRUE(filter.PutGeomSRS(L"EPSG:4326"));
    filter.PutGeometryObj(&triangle);
    filter.PutSpatialRel(SpatialRelWithin);
    const Read whole = ReadAll(*featureClass, &filter);
    ASSERT_TRUE(whole.direct);
    ASSERT_GT(whole.features.size(), static_cast<size_t>(CSpatialCursor::kOgrPageSize + 10));
    const std::string gone =
        whole.features[CSpatialCursor::kOgrPageSize + 5].substr(
            0, whole.features[CSpatialCursor::kOgrPageSize + 5].find(' '));

    CSpatialCursor *cursor = featureClass->Search(&filter);
    ASSERT_NE(cursor, nullptr);
    for (int i = 0; i < CSpatialCursor::kOgrPageSize; ++i)
        ASSERT_NE(cursor->NextFeatureOne(), nullptr);
    {
        std::unique_ptr<GDALDataset> dataset(static_cast<GDALDataset *>(GDALOpenEx(
            copy.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)));
        ASSERT_TRUE(dataset);
        CPLErrorReset();
        dataset->ExecuteSQL(("DELETE FROM odd WHERE fid = " + gone).c_str(), nullptr, nullptr);
        ASSERT_NE(CPLGetLastErrorType(), CE_Failure);
    }
    EXPECT_EQ(test::NextFeatureCode(*cursor), featurecode::kMissingFeature);
    EXPECT_EQ(cursor->NextFeatureOne(), nullptr) << "the cursor is finished";
    featureClass->ReleaseCursor(cursor);
}

// A cursor's own GeoPackage connection reads its file through a memory
// map; any other source is left as it is.
TEST_F(GeoPackageRowsTest, AGeoPackagesConnectionReadsThroughAMap) {
    GDALAllRegister();
    const auto open = [](const std::string &file) {
        return std::unique_ptr<GDALDataset>(static_cast<GDALDataset *>(
            GDALOpenEx((*s_folder / file).string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                       nullptr, nullptr, nullptr)));
    };
    const std::unique_ptr<GDALDataset> package = open("odd.gpkg");
    ASSERT_TRUE(package);
    auto *connection = static_cast<sqlite3 *>(package->GetInternalHandle("SQLITE_HANDLE"));
    ASSERT_NE(connection, nullptr);
    const auto mappedBytes = [connection] {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(connection, "PRAGMA mmap_size", -1, &statement, nullptr);
        const int64_t bytes =
            sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        return bytes;
    };
    EXPECT_EQ(mappedBytes(), 0);
    GeoPackageRows::MapFileForReading(package.get());
    EXPECT_EQ(mappedBytes(), GeoPackageRows::kMappedBytes);

    const std::unique_ptr<GDALDataset> shapefile = open("points.shp");
    ASSERT_TRUE(shapefile);
    GeoPackageRows::MapFileForReading(shapefile.get());
    GeoPackageRows::MapFileForReading(nullptr);
}

} // namespace
