/*
 * Checks feature classes against files written with GDAL: the fixture creates a shapefile and a
 * GeoPackage of 10000 points each, and the reading tests open them through the source factory and
 * query them with filters and cursors. Expected values follow the generator's pattern, where
 * record i has ID i, NAME "p" followed by i, and V = i * 0.5, so a FID is enough to tell what a
 * feature must hold. Spatial filters get their geometry from shape kinds that the fixture
 * registers. The edit tests write to small datasets of their own, so the shared points keep their
 * values.
 */
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <memory>
#include <set>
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
#include "FeatureTestSupport.h"
#include "ShapedObject.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"
#include "support/PointsDataset.h"
#include "support/ReportLogCapture.h"
#include "support/TempFolder.h"

namespace {

using platform::VARIANT;

// The path's bytes are taken as UTF-8.
std::wstring Wide(const std::filesystem::path &path) {
    return platform::Utf8ToWide(path.string());
}

// The squares (with their 64-bit field) and an empty collection layer.
bool AddPolygonAndCollectionLayers(const std::filesystem::path &gpkg) {
    // The dataset closes when this pointer goes out of scope, so the new layers are written out
    // before a test opens the file through a feature source.
    std::unique_ptr<GDALDataset> dataset = test::OpenForUpdate(gpkg);
    if (!dataset || !test::AddSquares(*dataset, true))
        return false;
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    // No field is created, which is why the definition test expects an empty field list for this
    // layer.
    return dataset->CreateLayer("mixed", &wgs84, wkbGeometryCollection, nullptr) != nullptr;
}

using test::ShapedObject;

// The first two names carry the number of points their rectangles cover: 27 x 37 = 999 and 25 x 40
// = 1000.
constexpr uint8_t kGrid999Kind = 230;
constexpr uint8_t kGrid1000Kind = 231;
constexpr uint8_t kPointInSquareKind = 232;

// The lower left a x b points of the grid of test::MakePointsDataset.
FilterShape GridCorner(int a, int b) {
    // Points lie 3.6 apart in x from -180 and 1.78 apart in y from -89. The upper edges run half a
    // step past the last wanted point, so no point sits on an edge where rounding could change the
    // count. With a = 27 the right edge is -84.6: the 27th column at -86.4 is inside, the next at
    // -82.8 is outside.
    return FilterShape::Rectangle(-181.0, -90.0, -180.0 + (a - 1) * 3.6 + 1.8,
                                  -89.0 + (b - 1) * 1.78 + 0.89);
}

void RegisterShapes() {
    // The builders ignore the location passed in and return fixed shapes, so a test picks its
    // geometry by the kind alone.
    FilterShapes::Register(kGrid999Kind, [](CLocation &) { return GridCorner(27, 37); });
    FilterShapes::Register(kGrid1000Kind, [](CLocation &) { return GridCorner(25, 40); });
    FilterShapes::Register(kPointInSquareKind,
                           [](CLocation &) { return FilterShape::Point(15.0, 5.0); });
}

class FeatureClassTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // GoogleTest calls this once, before the suite's first test and without a fixture object,
        // so the folder has to be held in a static member.
        s_folder = new test::TempFolder();
        ASSERT_TRUE(test::MakePointsDataset("ESRI Shapefile", *s_folder / "points.shp"));
        ASSERT_TRUE(test::MakePointsDataset("GPKG", *s_folder / "data.gpkg"));
        // Must follow the creation of data.gpkg, which it opens for update.
        ASSERT_TRUE(AddPolygonAndCollectionLayers(*s_folder / "data.gpkg"));
        RegisterShapes();
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }

    static FeatureSource *Source(const std::string &file) {
        // The same factory call serves the GeoPackage as well as the shapefile.
        return FeatureSourceFactory::Instance().CreateSHPFeatureSource(Wide(*s_folder / file));
    }
    static CFeatureClass *Open(const std::string &file, const std::wstring &layer) {
        FeatureSource *source = Source(file);
        // A null source is passed on as a null class, so the tests need to check only one pointer.
        return source ? source->OpenFeatureClass(layer) : nullptr;
    }

    static test::TempFolder *s_folder;
};

test::TempFolder *FeatureClassTest::s_folder = nullptr;

// Every feature of the cursor: FID and the value of field 0 as a number.
std::vector<int32_t> ReadFids(CFeatureClass *featureClass, CSpatialFitler *filter) {
    // Only the FIDs are kept, in cursor order. A missing cursor is reported with EXPECT because
    // GoogleTest's ASSERT macros need a function returning void; the caller then gets an empty
    // list.
    std::vector<int32_t> fids;
    CSpatialCursor *cursor = featureClass->Search(filter);
    EXPECT_NE(cursor, nullptr) << platform::WideToUtf8(featureClass->GetLastMessage());
    if (!cursor)
        return fids;
    while (CLFeature *feature = cursor->NextFeatureOne())
        fids.push_back(feature->GetFID());
    featureClass->ReleaseCursor(cursor);
    return fids;
}

TEST_F(FeatureClassTest, SetUpReadsTheLayerDefinition) {
    using Fields = std::vector<std::pair<std::wstring, int32_t>>;
    // The point layers must give the same field list in both formats, although the shapefile names
    // its FID and geometry fields in capitals and the GeoPackage in small letters.
    const struct Case {
        std::string file;
        std::wstring layer;
        std::wstring fidField;
        std::wstring shapeField;
        ObjectTypeCode shapeType;
        Fields fields;
    } cases[] = {
        {"points.shp",
         L"points",
         L"FID",
         L"GEOM",
         ObjectTypePoint,
         {{L"ID", 31}, {L"NAME", 11}, {L"V", 33}}},
        {"data.gpkg",
         L"points",
         L"fid",
         L"geom",
         ObjectTypePoint,
         {{L"ID", 31}, {L"NAME", 11}, {L"V", 33}}},
        // A 64-bit INTEGER column reads as a double; a collection has no shape type.
        {"data.gpkg", L"squares", L"fid", L"geom", ObjectTypePolygon, {{L"BIG", 33}}},
        {"data.gpkg", L"mixed", L"fid", L"geom", ObjectTypeNone, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file + " " + platform::WideToUtf8(c.layer));
        CFeatureClass *featureClass = Open(c.file, c.layer);
        ASSERT_NE(featureClass, nullptr);
        EXPECT_EQ(featureClass->GetFIDFieldName(), c.fidField);
        EXPECT_EQ(featureClass->GetShapeFieldName(), c.shapeField);
        EXPECT_EQ(featureClass->GetShapeType(), c.shapeType);
        // A layer counts as spatial exactly when it has a shape type, so "mixed" does not, despite
        // its geometry column.
        EXPECT_EQ(featureClass->IsSpatialLayer(), c.shapeType != ObjectTypeNone);
        EXPECT_EQ(test::FieldsOf(featureClass), c.fields);
    }
}

TEST_F(FeatureClassTest, AMissingLayerRaisesItsCode) {
    FeatureSource *source = Source("data.gpkg");
    ASSERT_NE(source, nullptr);
    // The class is given the address of this local record, so it has to be released before the
    // test returns.
    FEATUREINFO record;
    record.sourceKind = 0;
    // A valid description with one more letter names a layer the source does not hold.
    record.layerInfo = source->GetLayerInfo(L"points") + L"x";
    record.layerName = L"pointsx";
    // Built directly and not through OpenFeatureClass, so the test can catch what Init throws and
    // still question the class afterwards.
    auto *featureClass = new CFeatureClass(&record);
    try {
        // The code is thrown as a plain long, which a handler for std::exception would miss.
        featureClass->Init(source);
        ADD_FAILURE() << "no code raised";
    } catch (long code) {
        EXPECT_EQ(code, 0x800407E4L);
    }
    EXPECT_EQ(featureClass->GetLastMessage(), L"layer " + record.layerInfo + L" inexist.");
    EXPECT_EQ(featureClass->Search(nullptr), nullptr) << "an uninitialised class has no cursors";
    featureClass->Release();
    // Zero shows that the released class no longer holds a reference to the record.
    EXPECT_EQ(record.refCount, 0);
}

TEST_F(FeatureClassTest, CountsSelectsAndFetchesByFid) {
    for (const char *file : {"points.shp", "data.gpkg"}) {
        SCOPED_TRACE(file);
        CFeatureClass *featureClass = Open(file, L"points");
        ASSERT_NE(featureClass, nullptr);
        EXPECT_EQ(featureClass->GetFeatureCount(nullptr), 10000);
        CSpatialFitler none;
        // IDs start at 0, so this clause is valid and matches nothing.
        none.PutWhereClause(L"ID<0");
        EXPECT_EQ(featureClass->GetFeatureCount(&none), 0);

        CSpatialFitler filter;
        filter.PutWhereClause(L"ID < 100");
        const std::vector<int32_t> fids = featureClass->Select(&filter);
        EXPECT_EQ(fids.size(), 100u);
        // This run gets the filter that the first Select has already extended with the FID field,
        // so a second addition would show in the count below.
        EXPECT_EQ(featureClass->Select(&filter).size(), 100u);
        const auto fields = filter.GetSelectFields();
        EXPECT_EQ(std::count_if(fields.begin(), fields.end(),
                                [](const FldNameTypeStru &f) { return f.type == FieldTypeFID; }),
                  1)
            << "the FID field is added once";

        CLFeature *fifth = featureClass->GetFeatureByFID(5);
        ASSERT_NE(fifth, nullptr);
        EXPECT_EQ(fifth->GetFID(), 5);
        VARIANT name;
        fifth->GetField(L"NAME", name);
        ASSERT_EQ(name.vt, platform::VT_BSTR);
        // Shapefile FIDs start at 0, GeoPackage ones at 1.
        EXPECT_EQ(platform::WideFromBstr(name.bstrVal),
                  std::string(file) == "points.shp" ? L"p5" : L"p4");
        // The text that GetField put into the variant is the test's to free; the feature itself
        // stays usable for the geometry check.
        platform::VariantClear(&name);
        ASSERT_NE(fifth->GetGeometry(), nullptr);
        // The next call frees the first feature (the sanitizer build sees a
        // leak otherwise).
        CLFeature *sixth = featureClass->GetFeatureByFID(6);
        ASSERT_NE(sixth, nullptr);
        EXPECT_EQ(sixth->GetFID(), 6);
    }
}

TEST_F(FeatureClassTest, PagesAreReportedAndEndTheFetching) {
    test::ReportLogCapture log;
    CFeatureClass *featureClass = Open("data.gpkg", L"points");
    ASSERT_NE(featureClass, nullptr);
    CSpatialFitler filter;
    std::set<int32_t> fids;
    CSpatialCursor *cursor = featureClass->Search(&filter);
    ASSERT_NE(cursor, nullptr);
    // The filter was passed in without fields; by now it holds ID, NAME and V.
    EXPECT_EQ(filter.GetSelectFields().size(), 3u) << "the filter names every field";
    int values = 0;
    while (CLFeature *feature = cursor->NextFeatureOne()) {
        fids.insert(feature->GetFID());
        VARIANT v;
        feature->GetField(L"V", v);
        // FIDs start at 1 here, so FID 7 is record 6 and must give 3.0. A match adds 1, and the
        // type is tested first because dblVal has a meaning only for VT_R8.
        values += v.vt == platform::VT_R8 && v.dblVal == (feature->GetFID() - 1) * 0.5;
    }
    // Asking again after the end must give null once more; the closing message is counted after
    // this call, so another round of fetching would show there.
    EXPECT_EQ(cursor->NextFeatureOne(), nullptr);
    featureClass->ReleaseCursor(cursor);
    // 10000 different FIDs and 10000 matching values together mean that paging neither skipped a
    // record nor returned one twice.
    EXPECT_EQ(fids.size(), 10000u);
    EXPECT_EQ(values, 10000);
    // Five pages of 2000 make up the 10000 records. Each message gives the total, the number
    // received so far and the size of this page, so the first page reports 2000 and the last
    // 10000.
    EXPECT_EQ(log.Count(L"开始发送数据请求.目前:记录总数10000,已经接收记录2000,当前接收记录2000"),
              1u);
    EXPECT_EQ(log.Count(L"开始发送数据请求.目前:记录总数10000,已经接收记录10000,当前接收记录2000"),
              1u);
    EXPECT_EQ(log.Count(L"本次查询所有数据请求完毕!"), 1u);
}

// Record i (FID i + 1) of the "uneven" layer: a text every other record,
// some long, some outside ASCII; a real missing every third; a 64-bit
// integer; a point of its own.
std::string UnevenName(int i) {
    // Record 1 has no text, record 2 gets seven letters c (2 * 3 + 1), record 10 the text outside
    // ASCII, record 96 gets 289 letters and record 98 only four, so long and short texts follow
    // each other.
    if (i % 2)
        return {};
    if (i % 10 == 0)
        return "名" + std::to_string(i);
    return std::string(static_cast<size_t>(i % 97) * 3 + 1, static_cast<char>('a' + i % 26));
}

bool MakeUnevenLayer(const std::filesystem::path &gpkg, int count) {
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    std::unique_ptr<GDALDataset> dataset(
        driver->Create(gpkg.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer *layer = dataset ? dataset->CreateLayer("uneven", &wgs84, wkbPoint, nullptr) : nullptr;
    // The order of creation fixes the indexes used below: NAME is 0, V is 1 and BIG is 2.
    OGRFieldDefn name("NAME", OFTString), v("V", OFTReal), big("BIG", OFTInteger64);
    // One transaction spans all the inserts; SQLite, on which GeoPackage is built, would otherwise
    // commit each one separately, which is slow.
    if (!layer || layer->CreateField(&name) != OGRERR_NONE ||
        layer->CreateField(&v) != OGRERR_NONE || layer->CreateField(&big) != OGRERR_NONE ||
        layer->StartTransaction() != OGRERR_NONE)
        return false;
    for (int i = 0; i < count; ++i) {
        OGRFeature feature(layer->GetLayerDefn());
        // A record without a text leaves the field unset instead of storing an empty string, so it
        // must read back as VT_EMPTY.
        if (!UnevenName(i).empty())
            feature.SetField(0, UnevenName(i).c_str());
        if (i % 3)
            feature.SetField(1, i * 0.5);
        feature.SetField(2, static_cast<GIntBig>(i) * 1000);
        // The integer division starts a new row after 360 records: record 361 lies at (-178.5,
        // -79). Halves are exact in binary, so the test can compare coordinates with ==.
        OGRPoint point(i % 360 - 179.5, i / 360 - 80.0);
        feature.SetGeometry(&point);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return layer->CommitTransaction() == OGRERR_NONE;
}

// Later pages reuse the features and texts of earlier ones: each feature
// must carry its own record's values, nothing left from the record it held
// before (a missing value stays empty, a text is never the old one or cut
// short, the modified marks are clear), whatever the caller did to the
// features of the replaced page.
TEST_F(FeatureClassTest, EveryPageCarriesItsOwnRecordsValues) {
    // Two full pages and a third of 501 records, so features are reused by a whole page and then
    // by a shorter one.
    constexpr int kRecords = 2 * CSpatialCursor::kOgrPageSize + 501;
    ASSERT_TRUE(MakeUnevenLayer(*s_folder / "uneven.gpkg", kRecords));
    CFeatureClass *featureClass = Open("uneven.gpkg", L"uneven");
    ASSERT_NE(featureClass, nullptr);
    CSpatialFitler filter;
    // The extent check below needs each feature's geometry.
    filter.PutIgnoreGeometry(false);
    CSpatialCursor *cursor = featureClass->Search(&filter);
    ASSERT_NE(cursor, nullptr);
    int read = 0;
    std::vector<std::string> wrong;
    while (CLFeature *feature = cursor->NextFeatureOne()) {
        const int i = read++;
        const int32_t name = feature->Fields()->GetFieldIndex(L"NAME");
        VARIANT text, v, big;
        feature->GetField(L"NAME", text);
        feature->GetField(L"V", v);
        feature->GetField(L"BIG", big);
        double left = 0, top = 0, right = 0, bottom = 0;
        const bool extent = feature->Extent(left, top, right, bottom);
        const std::string expected = UnevenName(i);
        // Record 6, for example, must have FID 7, a NAME of 19 letters g, an empty V, BIG 6000, a
        // point at (-173.5, -80) and no modified mark on NAME.
        const bool ok =
            feature->GetFID() == i + 1 &&
            (expected.empty() ? text.vt == platform::VT_EMPTY
                              : text.vt == platform::VT_BSTR &&
                                    platform::WideFromBstr(text.bstrVal) ==
                                        platform::Utf8ToWide(expected)) &&
            (i % 3 ? v.vt == platform::VT_R8 && v.dblVal == i * 0.5
                   : v.vt == platform::VT_EMPTY) &&
            big.vt == platform::VT_R8 && big.dblVal == i * 1000.0 && extent &&
            left == i % 360 - 179.5 && bottom == i / 360 - 80.0 &&
            !feature->IsFieldModified(name);
        // Naming at most five records keeps the failure output readable when a whole page is
        // wrong.
        if (!ok && wrong.size() < 5)
            wrong.push_back("record " + std::to_string(i));
        platform::VariantClear(&text);
        // The caller hands the feature a text of its own: the feature owns
        // it now and must free it once, whether it is reused or not.
        if (i < CSpatialCursor::kOgrPageSize && i % 4 == 0) {
            // This record's own checks are done, so the new text of 1 to 49 letters and its
            // modified mark can only show up as an error in a later page that reuses the feature.
            VARIANT own;
            platform::VariantInit(&own);
            own.vt = platform::VT_BSTR;
            own.bstrVal = platform::SysAllocStringFromWide(std::wstring(i % 50 + 1, L'x'));
            feature->SetField(name, own);
        }
    }
    featureClass->ReleaseCursor(cursor);
    EXPECT_EQ(read, kRecords);
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST_F(FeatureClassTest, OrderByIsCutOnlyWhereItEndsTheClause) {
    // The words count only outside quotes, in capitals or small letters and with several blanks
    // between them. BORDER_ID and ORDERS contain the letters but not the word, and quoted text is
    // passed over. The blank before the cut stays, as in "A=1 ".
    const struct {
        std::wstring where;
        std::wstring cut;
    } cases[] = {
        {L"A=1 ORDER BY B", L"A=1 "},
        {L"A=1 order  by B desc", L"A=1 "},
        {L"BORDER_ID=1", L"BORDER_ID=1"},
        {L"N='ORDER BY'", L"N='ORDER BY'"},
        {L"ORDERS=2", L"ORDERS=2"},
        {L"N=\"x ORDER BY y\" ORDER BY N", L"N=\"x ORDER BY y\" "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSpatialCursor::CutOrderBy(c.where), c.cut) << platform::WideToUtf8(c.where);
}

TEST_F(FeatureClassTest, SpatialRelationsReadTheFeatureAgainstTheFilter) {
    // The disjoint count is what the second rectangle leaves over: 10000 - 1000 = 9000. The last
    // two rows pair the same layer and point to fix the direction of the relation: one square
    // contains the point, but no square lies within it.
    const struct {
        std::string file;
        std::wstring layer;
        uint8_t shape;
        SpatialRelType relation;
        size_t count;
    } cases[] = {
        // 999 matches are fetched again by FID, 1000 read once more in order.
        {"data.gpkg", L"points", kGrid999Kind, SpatialRelWithin, 999},
        {"data.gpkg", L"points", kGrid1000Kind, SpatialRelWithin, 1000},
        {"points.shp", L"points", kGrid999Kind, SpatialRelWithin, 999},
        {"data.gpkg", L"points", kGrid1000Kind, SpatialRelIntersects, 1000},
        {"data.gpkg", L"points", kGrid1000Kind, SpatialRelDisjoint, 9000},
        {"data.gpkg", L"squares", kPointInSquareKind, SpatialRelContains, 1},
        {"data.gpkg", L"squares", kPointInSquareKind, SpatialRelWithin, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file + " " + platform::WideToUtf8(c.layer) + " relation " +
                     std::to_string(c.relation));
        CFeatureClass *featureClass = Open(c.file, c.layer);
        ASSERT_NE(featureClass, nullptr);
        // Declared before the filter, which is given its address, so that it is destroyed after
        // the filter.
        ShapedObject shape(c.shape);
        CSpatialFitler filter;
        ASSERT_TRUE(filter.PutGeomSRS(L"EPSG:4326"));
        filter.PutGeometryObj(&shape);
        filter.PutSpatialRel(c.relation);
        const std::vector<int32_t> fids = ReadFids(featureClass, &filter);
        EXPECT_EQ(fids.size(), c.count);
        EXPECT_EQ(featureClass->GetFeatureCount(&filter), static_cast<int>(c.count));
        if (c.shape == kPointInSquareKind && c.count == 1) {
            EXPECT_EQ(fids[0], 2) << "the second square holds (15, 5)";
        }
        if (c.relation == SpatialRelWithin && c.layer == L"points") {
            // The same features either way: the grid's lower left corner.
            CSpatialFitler byId;
            const int a = c.count == 999 ? 27 : 25;
            // IDs run along rows of 100 points, so ID % 100 is the column. For 999 matches the
            // clause is ID % 100 < 27 AND ID < 3700, which is 27 columns of 37 rows; for 1000 it
            // is 25 columns of 40 rows, with ID < 4000.
            byId.PutWhereClause(L"ID % 100 < " + std::to_wstring(a) + L" AND ID < " +
                                std::to_wstring(c.count / a * 100));
            const std::vector<int32_t> expected = featureClass->Select(&byId);
            // Compared as sets, so the order in which the two queries return their features does
            // not matter.
            EXPECT_EQ(std::set<int32_t>(fids.begin(), fids.end()),
                      std::set<int32_t>(expected.begin(), expected.end()));
        }
    }
}

TEST_F(FeatureClassTest, ARefusedWhereClauseRaisesItsCodeAtTheFirstFetch) {
    CFeatureClass *featureClass = Open("data.gpkg", L"points");
    ASSERT_NE(featureClass, nullptr);
    CSpatialFitler filter;
    filter.PutWhereClause(L"NOPE(");
    CSpatialCursor *cursor = featureClass->Search(&filter);
    // Search hands out a cursor despite the bad clause, so a caller that checks only this pointer
    // does not yet know whether its filter works.
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(test::NextFeatureCode(*cursor), 0x800407DBL);
    EXPECT_EQ(featureClass->GetLastMessage(), L"attribute filter failed! NOPE(");
    EXPECT_EQ(cursor->NextFeatureOne(), nullptr) << "the cursor is finished";
    // A cursor whose fetch failed still has to be given back.
    featureClass->ReleaseCursor(cursor);
}

TEST_F(FeatureClassTest, ValidateChecksFieldsAndWhereClause) {
    CFeatureClass *featureClass = Open("data.gpkg", L"points");
    ASSERT_NE(featureClass, nullptr);
    std::wstring message;
    EXPECT_FALSE(featureClass->Validate(nullptr, message));
    EXPECT_EQ(message, L"Filter is NULL pointer");
    // An empty message marks a filter that must pass. Names are compared with case, and a right
    // name with the wrong type is reported like a missing field. The FieldTypeFID row passes
    // although the layer has no field called "anything".
    const struct {
        std::wstring field;
        FieldBaseType type;
        std::wstring where;
        std::wstring message;
    } cases[] = {
        {L"NAME", FieldTypeString, L"ID > 3 AND NAME = 'p1'", L""},
        {L"Name", FieldTypeString, L"", L"Field:Name is not exist"},
        {L"NAME", FieldTypeInteger, L"", L"Field:NAME is not exist"},
        {L"anything", FieldTypeFID, L"", L""},
        {L"NAME", FieldTypeString, L"ID >", L"SQL WhereClause:ID > is not Validate"},
    };
    for (const auto &c : cases) {
        CSpatialFitler filter;
        filter.AddField(c.field, c.type);
        filter.PutWhereClause(c.where);
        // Cleared for each filter, so that an earlier error text cannot be taken for a new one.
        message.clear();
        EXPECT_EQ(featureClass->Validate(&filter, message), c.message.empty());
        EXPECT_EQ(message, c.message);
    }
}

TEST(FeatureClassEdits, AGeoPackageEditIsSeenByANewCursor) {
    test::ReportLogCapture log;
    test::TempFolder folder;
    const auto gpkg = folder / "edit.gpkg";
    ASSERT_TRUE(test::MakePointsDataset("GPKG", gpkg, "points", 50));
    FeatureSource *source = FeatureSourceFactory::Instance().CreateSHPFeatureSource(Wide(gpkg));
    ASSERT_NE(source, nullptr);
    CFeatureClass *featureClass = source->OpenFeatureClass(L"points");
    ASSERT_NE(featureClass, nullptr);

    // A refused edit returns -1; the edit and transaction calls below return 0 on success.
    EXPECT_EQ(featureClass->SetFeature(nullptr), -1);
    EXPECT_EQ(featureClass->GetLastMessage(), L"feature is NULL pointer");

    CLFeature *edit = featureClass->CreateFeature();
    ASSERT_NE(edit, nullptr);
    // The FID selects the record to change, and only the fields set on this feature are to be
    // written. FID 7 is record 6, which is why ID must still read 6 afterwards.
    edit->SetFID(7);
    VARIANT name;
    name.vt = platform::VT_BSTR;
    name.bstrVal = platform::SysAllocStringFromWide(L"新名字 ✓");
    // The feature takes over this text, so it is not cleared here, unlike the texts read back
    // below.
    edit->SetField(L"NAME", name);
    EXPECT_EQ(featureClass->SetFeature(edit), 0)
        << platform::WideToUtf8(featureClass->GetLastMessage());
    edit->Release();

    CLFeature *read = featureClass->GetFeatureByFID(7);
    ASSERT_NE(read, nullptr);
    VARIANT value;
    read->GetField(L"NAME", value);
    ASSERT_EQ(value.vt, platform::VT_BSTR);
    EXPECT_EQ(platform::WideFromBstr(value.bstrVal), L"新名字 ✓");
    platform::VariantClear(&value);
    read->GetField(L"ID", value);
    ASSERT_EQ(value.vt, platform::VT_I4);
    EXPECT_EQ(value.lVal, 6) << "an unmodified field keeps its value";
    ASSERT_NE(read->GetGeometry(), nullptr);
    EXPECT_STRNE(read->GetGeometry(), "") << "and the geometry stays";

    // In a transaction the edit waits for the commit; a rollback drops it.
    EXPECT_EQ(featureClass->StartTransaction(), 0);
    edit = featureClass->CreateFeature();
    edit->SetFID(8);
    VARIANT number;
    number.vt = platform::VT_R8;
    number.dblVal = 123.5;
    edit->SetField(L"V", number);
    EXPECT_EQ(featureClass->SetFeature(edit), 0);
    // The rollback undoes the change to the layer, not the edit object: that still carries FID 8
    // and V = 123.5 and is sent again in the second transaction.
    EXPECT_EQ(featureClass->RollbackTransaction(), 0);
    read = featureClass->GetFeatureByFID(8);
    ASSERT_NE(read, nullptr);
    read->GetField(L"V", value);
    // FID 8 is record 7, so the stored value is 7 * 0.5 = 3.5.
    EXPECT_EQ(value.dblVal, 3.5);
    EXPECT_EQ(featureClass->StartTransaction(), 0);
    EXPECT_EQ(featureClass->SetFeature(edit), 0);
    EXPECT_EQ(featureClass->CommitTransaction(), 0);
    // Fetched anew, because the feature read before the commit holds the old value.
    read = featureClass->GetFeatureByFID(8);
    ASSERT_NE(read, nullptr);
    read->GetField(L"V", value);
    EXPECT_EQ(value.dblVal, 123.5);
    edit->Release();
}

TEST(FeatureClassEdits, AShapefileEditKeepsTheOtherFields) {
    test::TempFolder folder;
    const auto shapefile = folder / "edit.shp";
    ASSERT_TRUE(test::MakePointsDataset("ESRI Shapefile", shapefile, "edit", 20));
    FeatureSource *source =
        FeatureSourceFactory::Instance().CreateSHPFeatureSource(Wide(shapefile));
    ASSERT_NE(source, nullptr);
    CFeatureClass *featureClass = source->OpenFeatureClass(L"edit");
    ASSERT_NE(featureClass, nullptr);
    CLFeature *edit = featureClass->CreateFeature();
    edit->SetFID(3);
    VARIANT id;
    id.vt = platform::VT_I4;
    // The 20 records have IDs 0 to 19, so 333 can come only from this edit, and the query below
    // must find exactly one feature.
    id.lVal = 333;
    edit->SetField(L"ID", id);
    EXPECT_EQ(featureClass->SetFeature(edit), 0);
    edit->Release();
    CSpatialFitler filter;
    filter.PutWhereClause(L"ID = 333");
    EXPECT_EQ(featureClass->Select(&filter), std::vector<int32_t>{3});
    CLFeature *read = featureClass->GetFeatureByFID(3);
    ASSERT_NE(read, nullptr);
    VARIANT name;
    read->GetField(L"NAME", name);
    ASSERT_EQ(name.vt, platform::VT_BSTR);
    // Shapefile FIDs start at 0, so FID 3 is record 3. NAME was never set on the edit feature and
    // must still hold that record's text.
    EXPECT_EQ(platform::WideFromBstr(name.bstrVal), L"p3");
    platform::VariantClear(&name);
}

} // namespace
