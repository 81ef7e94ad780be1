#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CSpatialCursor.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/FeatureSourceFactory.h"
#include "FeatureClass/FilterShape.h"
#include "FeatureClass/GeoPackageCandidates.h"
#include "FeatureClass/SpatialRelation.h"
#include "ShapedObject.h"
#include "platform/text/Utf16.h"
#include "support/TempFolder.h"

// A relation count reads the candidate rows of OGR's own statement for a
// GeoPackage layer without OGR's features. The rows, their order and their
// geometries must be the ones OGR's read hands out, however OGR narrows the
// read, and whatever the table stores.

namespace {

constexpr int kPoints = 3000;

// Layer "mixed": points strewn in no spatial order (so the spatial index
// gives them in another order than their FIDs), then rows without a
// geometry, empty ones, lines, polygons with a hole, a point with a height
// and a multipolygon; an integer field "N" (the row's number).
// Layer "alien": the same points, one of whose geometries is then
// rewritten as a blob of another format behind OGR's back.
bool MakeLayers(const std::filesystem::path &gpkg) {
    GDALAllRegister();
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    std::unique_ptr<GDALDataset> dataset(
        driver->Create(gpkg.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset)
        return false;
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    for (const char *name : {"mixed", "alien"}) {
        OGRLayer *layer = dataset->CreateLayer(name, &wgs84, wkbUnknown, nullptr);
        OGRFieldDefn n("N", OFTInteger);
        if (!layer || layer->CreateField(&n) != OGRERR_NONE ||
            layer->StartTransaction() != OGRERR_NONE)
            return false;
        const auto add = [&](OGRGeometry *geometry) {
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetField(0, static_cast<int>(layer->GetFeatureCount(FALSE)));
            if (geometry)
                feature.SetGeometry(geometry);
            return layer->CreateFeature(&feature) == OGRERR_NONE;
        };
        uint32_t state = 12345;
        const auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return static_cast<double>((state >> 8) % 100000) / 100000.0;
        };
        for (int i = 0; i < kPoints; ++i) {
            OGRPoint point(next() * 100.0, next() * 50.0);
            if (!add(&point))
                return false;
        }
        if (std::string(name) == "mixed") {
            const char *shapes[] = {
                nullptr,
                "POINT EMPTY",
                "LINESTRING (10 10,60 40)",
                "LINESTRING EMPTY",
                "POLYGON ((20 20,30 20,30 30,20 30,20 20),(22 22,22 28,28 28,28 22,22 22))",
                "POINT Z (40 20 7)",
                "MULTIPOLYGON (((70 5,80 5,80 15,70 5)),((1 40,4 40,4 44,1 40)))",
                nullptr,
                "POLYGON ((-10 -10,110 -10,110 60,-10 60,-10 -10))",
                "LINESTRING (50 45,50 49)",
                "POINT (50 5)",
            };
            for (const char *wkt : shapes) {
                OGRGeometry *geometry = nullptr;
                if (wkt && OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry) !=
                               OGRERR_NONE)
                    return false;
                const bool added = add(geometry);
                delete geometry;
                if (!added)
                    return false;
            }
        }
        if (layer->CommitTransaction() != OGRERR_NONE)
            return false;
    }
    // A SpatiaLite blob (start byte 0x00, little-endian) where the GeoPackage
    // header belongs.
    CPLErrorReset();
    dataset->ExecuteSQL("UPDATE alien SET geom = X'0001E6100000000000000000244000000000000024"
                        "40000000000000244000000000000024407C0100000000000000000024400000000000"
                        "002440FE' WHERE fid = 17",
                        nullptr, nullptr);
    return CPLGetLastErrorType() != CE_Failure;
}

using Row = std::pair<int64_t, std::string>;

std::string Text(const OGRGeometry *geometry) {
    if (!geometry)
        return "none";
    char *text = nullptr;
    geometry->exportToWkt(&text, wkbVariantIso);
    std::string wkt = text ? text : "";
    CPLFree(text);
    return wkt;
}

class GeoPackageCandidatesTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new test::TempFolder();
        ASSERT_TRUE(MakeLayers(*s_folder / "mixed.gpkg"));
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }
    static std::unique_ptr<GDALDataset> OpenPackage() {
        return std::unique_ptr<GDALDataset>(static_cast<GDALDataset *>(
            GDALOpenEx((*s_folder / "mixed.gpkg").string().c_str(),
                       GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    }
    static test::TempFolder *s_folder;
};

test::TempFolder *GeoPackageCandidatesTest::s_folder = nullptr;

// For each way OGR may narrow its read (a join with the spatial index, a
// filter covering the layer's extent, an attribute filter beside a spatial
// one, none at all), the candidates that meet OGR's spatial filter are OGR's
// features: the same FIDs and geometries in the same order.
TEST_F(GeoPackageCandidatesTest, GivesTheRowsOfOgrsReadInItsOrder) {
    const std::unique_ptr<GDALDataset> package = OpenPackage();
    ASSERT_TRUE(package);
    OGRLayer *layer = package->GetLayerByName("mixed");
    ASSERT_NE(layer, nullptr);
    const struct Case {
        const char *name;
        const char *filter;
        const char *where;
        bool ignoreFields;
        bool indexOrder;
    } cases[] = {
        {"a box inside the extent", "POLYGON ((20 10,70 10,70 40,20 40,20 10))", nullptr, true,
         true},
        {"a triangle inside the extent", "POLYGON ((5 5,95 5,50 45,5 5))", nullptr, false, true},
        {"a triangle covering the extent", "POLYGON ((-20 -20,220 -20,-20 120,-20 -20))", nullptr,
         true, false},
        {"a box and a where clause", "POLYGON ((20 10,70 10,70 40,20 40,20 10))", "N % 3 = 0",
         false, false},
        {"no filter", nullptr, nullptr, true, false},
        {"a where clause alone", nullptr, "N > 2990", false, false},
        {"a box meeting nothing", "POLYGON ((200 200,201 200,201 201,200 200))", nullptr, true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OGRGeometry *filter = nullptr;
        if (c.filter) {
            ASSERT_EQ(OGRGeometryFactory::createFromWkt(c.filter, nullptr, &filter), OGRERR_NONE);
        }
        layer->SetSpatialFilter(filter);
        ASSERT_EQ(layer->SetAttributeFilter(c.where), OGRERR_NONE);
        const char *ignored[] = {"N", nullptr};
        layer->SetIgnoredFields(c.ignoreFields ? ignored : nullptr);

        std::vector<Row> expected;
        layer->ResetReading();
        while (OGRFeature *feature = layer->GetNextFeature()) {
            expected.emplace_back(feature->GetFID(), Text(feature->GetGeometryRef()));
            OGRFeature::DestroyFeature(feature);
        }
        std::vector<Row> candidates;
        std::unique_ptr<GeoPackageCandidates> read = GeoPackageCandidates::Open(package.get(), layer);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->Filtered(), filter != nullptr);
        GeoPackageCandidates::Step step;
        while ((step = read->Next()) == GeoPackageCandidates::Step::kRow)
            if (!filter || filter->Intersects(read->Geometry()))
                candidates.emplace_back(read->Fid(), Text(read->Geometry()));
        EXPECT_EQ(step, GeoPackageCandidates::Step::kEnd);
        EXPECT_EQ(candidates, expected);
        // The comparison of orders means something where OGR reads through
        // the spatial index.
        EXPECT_EQ(!std::is_sorted(expected.begin(), expected.end()), c.indexOrder);
        delete filter;
    }
    layer->SetSpatialFilter(nullptr);
    layer->SetAttributeFilter(nullptr);
    layer->SetIgnoredFields(nullptr);
}

// A blob of another format ends the read as unreadable: the caller counts
// through OGR, which reads it by rules of its own. A source other than a
// GeoPackage gives no read.
TEST_F(GeoPackageCandidatesTest, LeavesWhatItDoesNotReadAsOgrDoesToOgr) {
    const std::unique_ptr<GDALDataset> package = OpenPackage();
    ASSERT_TRUE(package);
    OGRLayer *layer = package->GetLayerByName("alien");
    ASSERT_NE(layer, nullptr);
    std::unique_ptr<GeoPackageCandidates> read = GeoPackageCandidates::Open(package.get(), layer);
    ASSERT_TRUE(read);
    GeoPackageCandidates::Step step;
    int rows = 0;
    while ((step = read->Next()) == GeoPackageCandidates::Step::kRow)
        ++rows;
    EXPECT_EQ(step, GeoPackageCandidates::Step::kUnreadable);
    EXPECT_EQ(rows, 16);

    std::unique_ptr<GDALDataset> memory(GetGDALDriverManager()->GetDriverByName("Memory")->Create(
        "", 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayer *plain = memory->CreateLayer("plain", nullptr, wkbPoint, nullptr);
    EXPECT_FALSE(GeoPackageCandidates::Open(memory.get(), plain));
    EXPECT_FALSE(GeoPackageCandidates::Open(nullptr, layer));
}

// Through the cursor: a relation over the mixed layer is counted from the
// candidate rows and matches the plain relation of every feature; over the
// layer with a foreign blob it is counted through OGR, with the same
// matches as before.
TEST_F(GeoPackageCandidatesTest, ACursorsCountMatchesThePlainRelation) {
    constexpr uint8_t kTriangleKind = 253;
    FilterShapes::Register(kTriangleKind, [](CLocation &) {
        return FilterShape::Ring({{5, 5}, {95, 5}, {50, 45}});
    });
    FeatureSource *source = FeatureSourceFactory::Instance().CreateSHPFeatureSource(
        platform::Utf8ToWide((*s_folder / "mixed.gpkg").string()));
    ASSERT_NE(source, nullptr);
    const std::unique_ptr<GDALDataset> package = OpenPackage();
    ASSERT_TRUE(package);
    OGRGeometry *triangle = nullptr;
    ASSERT_EQ(OGRGeometryFactory::createFromWkt("POLYGON ((5 5,95 5,50 45,5 5))", nullptr,
                                                &triangle),
              OGRERR_NONE);
    const struct Case {
        const wchar_t *layer;
        SpatialRelType relation;
        bool direct;
    } cases[] = {
        {L"mixed", SpatialRelWithin, true},   {L"mixed", SpatialRelTouches, true},
        {L"mixed", SpatialRelContains, true}, {L"mixed", SpatialRelDisjoint, true},
        {L"mixed", SpatialRelOverlaps, true}, {L"alien", SpatialRelWithin, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.layer) + " " + std::to_string(c.relation));
        CFeatureClass *featureClass = source->OpenFeatureClass(c.layer);
        ASSERT_NE(featureClass, nullptr);
        OGRLayer *layer = package->GetLayerByName(platform::WideToUtf8(c.layer).c_str());
        std::vector<int64_t> expected;
        layer->ResetReading();
        while (OGRFeature *feature = layer->GetNextFeature()) {
            if (FeatureRelates(feature->GetGeometryRef(), triangle, c.relation))
                expected.push_back(feature->GetFID());
            OGRFeature::DestroyFeature(feature);
        }

        test::ShapedObject shape(kTriangleKind);
        CSpatialFitler filter;
        ASSERT_TRUE(filter.PutGeomSRS(L"EPSG:4326"));
        filter.PutGeometryObj(&shape);
        filter.PutSpatialRel(c.relation);
        CSpatialCursor *cursor = featureClass->Search(&filter);
        ASSERT_NE(cursor, nullptr);
        std::vector<int64_t> read;
        while (CLFeature *feature = cursor->NextFeatureOne())
            read.push_back(feature->GetFID());
        EXPECT_EQ(cursor->CountedMatchesDirectly(), c.direct);
        featureClass->ReleaseCursor(cursor);
        std::sort(read.begin(), read.end());
        EXPECT_EQ(read, expected);
    }
    delete triangle;
}

} // namespace
