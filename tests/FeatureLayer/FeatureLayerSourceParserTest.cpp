/*
 * Checks that vector data read through FeatureLayerSourceParser comes back as block records
 * agreeing with what OGR reads directly. The first tests exercise the pure steps: choosing a
 * source kind, laying out the grid, building default styles and flattening geometry. The fixtures
 * then create a shapefile, a PostGIS table or a data-engine store, open it as a CFeatureLayer, and
 * read it cell by cell. A cell must be marked kBlockLoading before its record is requested, and
 * the layer remembers which block has written a feature, so results depend on the blocks read
 * earlier.
 */
#include "FeatureLayer/FeatureLayerSourceParser.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>

#include "FeatureLayer/BlockGridDefinition.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "FeatureLayer/LocalLayerSource.h"
#include "FeatureLayer/StyleXmlReader.h"
#include "core/FrameValues.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "render/LoaderScene.h"
#include "scene/SceneTestWindow.h"
#include "platform/text/Utf16.h"
#include "support/PointsDataset.h"
#include "support/TempFolder.h"
#include "support/WorldAtlas.h"

namespace {

TEST(FeatureLayerSourceParser, SourceKinds) {
    // Prefixes and extensions match in either letter case, as the PG/pg and SHP/shp pairs show. A
    // file name followed by a bar and a layer name still counts as a file, while a bare name, a
    // name@host:port form and an empty string all give 0.
    const std::pair<const wchar_t *, int32_t> cases[] = {
        {L"C:/d/ROADS.SHP", 1},      {L"/data/roads.shp", 1},   {L"pg:dbname=x", 7},
        {L"PG:dbname=x tables=t", 7}, {L"MSSQL:server=s", 5},   {L"mssql:server=s", 5},
        {L"SDE:a,b,c,d,e,t", 2},     {L"wfs:http://h/", 3},     {L"OCI:u/p@h:t", 4},
        {L"roads@host:8080", 0},     {L"roads", 0},             {L"a.gpkg|roads", 1},
        {L"", 0},
    };
    for (const auto &[info, kind] : cases)
        EXPECT_EQ(FeatureLayerSourceParser::GetSourceKind(info), kind) << platform::WideToUtf8(info);
}

TEST(FeatureLayerSourceParser, GeometryKinds) {
    // The Z and M variants must fold onto the same kind as their flat type, so wkbMultiPolygonZM
    // is still a polygon. A collection can mix kinds and wkbNone has no geometry, so both give -1.
    const std::pair<uint32_t, int32_t> cases[] = {
        {wkbPoint, GeometryPoint},        {wkbMultiPoint25D, GeometryPoint},
        {wkbLineString, GeometryLine},    {wkbMultiLineString, GeometryLine},
        {wkbLinearRing, GeometryLine},    {wkbPolygon25D, GeometryPolygon},
        {wkbMultiPolygon, GeometryPolygon}, {wkbGeometryCollection, -1},
        {wkbNone, -1},                    {wkbMultiPolygonZM, GeometryPolygon},
    };
    for (const auto &[type, kind] : cases)
        EXPECT_EQ(GeometryKindOf(type), kind) << type;
}

TEST(FeatureLayerSourceParser, GridLayout) {
    struct Case {
        const char *name;
        int64_t features;
        int32_t kind;
        bool fast;
        GridExtent extent;
        int32_t target, columns, rows;
    };
    // On a square extent the expected sides equal floor(sqrt(target)) + 1: a target of 1000 gives
    // 31 + 1 = 32, 10 gives 3 + 1 = 4, and 1 gives 2. The 4 by 1 extent shows the aspect ratio at
    // work: sqrt(1 * 4 / 1) + 1 = 3 columns, and sqrt(1 / 4) cut to 0, plus 1, is 1 row. Fast
    // fetching changes the target for polygons (10 against 2) but not for the lines here. Zero
    // height leaves no usable ratio, and a single cell is expected despite a target of 5.
    const Case cases[] = {
        {"square, 999 points", 999, GeometryPoint, false, {0, 0, 10, 10}, 1, 2, 2},
        {"1e6 lines, fast", 1000000, GeometryLine, true, {0, 0, 10, 10}, 1000, 32, 32},
        {"1e6 lines, slow", 1000000, GeometryLine, false, {0, 0, 10, 10}, 1000, 32, 32},
        {"4000 polygons, fast", 4000, GeometryPolygon, true, {0, 0, 10, 10}, 10, 4, 4},
        {"4000 polygons, slow", 4000, GeometryPolygon, false, {0, 0, 10, 10}, 2, 2, 2},
        {"zero height", 5000, GeometryPoint, false, {0, 5, 10, 5}, 5, 1, 1},
        {"no features", 0, GeometryLine, false, {0, 0, 4, 1}, 1, 3, 1},
    };
    for (const Case &c : cases) {
        const BlockGridLayout layout = LayOutBlockGrid(c.features, c.kind, c.fast, c.extent, c.extent);
        EXPECT_EQ(layout.targetBlocks, c.target) << c.name;
        EXPECT_EQ(layout.columns, c.columns) << c.name;
        EXPECT_EQ(layout.rows, c.rows) << c.name;
    }
}

TEST(FeatureLayerSourceParser, GridCellsRunColumnMajor) {
    const GridExtent extent{0, 0, 10, 10};
    const BlockGridLayout layout = LayOutBlockGrid(999, GeometryPoint, false, extent, extent);
    const std::vector<CFeatureBlockLinker> cells = MakeBlockGrid(layout, extent);
    // The size must be asserted before the loop, because the indexing below would otherwise run
    // past the end of a shorter vector.
    ASSERT_EQ(cells.size(), 4u);
    for (int64_t id = 0; id < 4; ++id)
        EXPECT_EQ(cells[size_t(id)].blockId, id);
    // Cell 1 is column 0, row 1: north of cell 0.
    EXPECT_EQ(cells[1].geoLongitude, cells[0].geoLongitude);
    EXPECT_GT(cells[1].geoLatitude, cells[0].geoLatitude);
    // The WGS84 equatorial radius in metres is expected even for a cell whose centre lies off the
    // equator, so centres are placed on a sphere and not on the ellipsoid.
    EXPECT_NEAR(cells[0].centerRadius, 6378137.0, 1e-6);
    LocalLayerSource local;
    local.rows = 3;
    // The inverse mapping from id to column and row: with 3 rows, id 4 is column 4 / 3 = 1 and row
    // 4 % 3 = 1. It has to use the same column-major order as MakeBlockGrid, or a cell would be
    // filled with the features of another place.
    EXPECT_EQ(local.BlockCell(4), (std::pair<int64_t, int64_t>{1, 1}));
    // A zero-height extent: one cell, centred on the extent.
    const GridExtent flat{0, 5, 10, 5};
    const std::vector<CFeatureBlockLinker> one =
        MakeBlockGrid(LayOutBlockGrid(10, GeometryPoint, false, flat, flat), flat);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].geoLongitude, 5.0);
    // The radius must stay positive although the extent has no height, since a bounding sphere of
    // radius 0 would enclose nothing.
    EXPECT_GT(one[0].boundRadius, 0.0);
}

TEST(FeatureLayerSourceParser, DefaultStylesAreReadable) {
    // The whole text is compared, tabs and spaces included, so any change to the whitespace of the
    // default style fails here even though the parsed style would stay the same.
    EXPECT_EQ(DefaultStyleXML(GeometryLine),
              L"<?xml version=\"1.0\"?>\t\t\t <FeatureLayer "
              L"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              L"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\t\t\t "
              L"<Visibility><Value>True</Value></Visibility>\t\t\t "
              L"<LOD><Min><Value>0</Value></Min><Max><Value>100000000</Value></Max></LOD>\t\t\t "
              L"<Altitude Order=\"0\"><Absolute><Value>0</Value></Absolute></Altitude>\t\t\t "
              L"<Style>\t\t\t <Polyline LineStyle=\"Solid\"><LineColor><Value>ff00ff00</Value>"
              L"</LineColor></Polyline>\t\t\t </Style>\t\t\t </FeatureLayer>");
    // Each geometry kind must survive the round trip from generated XML to parsed style with the
    // matching drawing type. A point becomes an ImageLabel.
    const std::pair<int32_t, CFeatureStyle::FeatureType> kinds[] = {
        {GeometryPoint, CFeatureStyle::ImageLabel},
        {GeometryLine, CFeatureStyle::Polyline},
        {GeometryPolygon, CFeatureStyle::Polygon2D}};
    for (const auto &[kind, type] : kinds) {
        const auto style = ParseStyleXML(DefaultStyleXML(kind));
        ASSERT_TRUE(style) << kind;
        EXPECT_EQ(style->m_eFeatureType, type);
        EXPECT_EQ(style->m_eAltitudeMode, AltitudeAbsolute);
    }
}

TEST(FeatureLayerSourceParser, FlattenedPartsKeepRingOrder) {
    OGRGeometry *geometry = nullptr;
    const char *wkt = "MULTIPOLYGON(((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1)),"
                      "((20 20,30 20,30 30,20 20),(21 21,22 21,22 22,21 21)))";
    ASSERT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE);
    // createFromWkt hands ownership to the caller. The pointers in parts are borrowed from this
    // geometry, so it has to outlive every use of them.
    std::unique_ptr<OGRGeometry> owned(geometry);
    std::vector<const OGRGeometry *> parts;
    FlattenGeometry(geometry, parts);
    ASSERT_EQ(parts.size(), 4u);
    // The first x of each ring identifies it: 0 and 20 are the exteriors, 1 and 21 their holes.
    // The expected order therefore keeps each hole directly behind its own exterior instead of
    // grouping all exteriors first.
    const double firstX[] = {0, 1, 20, 21};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(parts[i]->toSimpleCurve()->getX(0), firstX[i]) << i;
    parts.clear();
    // A polygon with no rings must add no part at all, not an empty one. Features like this are
    // then treated as having no points.
    OGRPolygon empty;
    FlattenGeometry(&empty, parts);
    EXPECT_TRUE(parts.empty());
}

// A shapefile (or PostGIS table) of known features, and the layer read
// block by block.
using Dataset = std::unique_ptr<GDALDataset>;

// Both maps are keyed by feature id. A feature met twice overwrites its entry in features, so only
// recordsHolding can reveal a duplicate: it goes up once for each time the feature is read.
struct ReadBack {
    std::map<uint32_t, CFeatureGeometry> features;
    std::map<uint32_t, int> recordsHolding;
};

// Every cell's record, as the loader would fetch it.
ReadBack ReadAllBlocks(CFeatureLayer &layer) {
    ReadBack result;
    const size_t cells = layer.GetBlockCount();
    for (int64_t id = 0; id < int64_t(cells); ++id) {
        // getFeatureData refuses a cell that is not in the loading state, so the loader's claim on
        // the cell is imitated here.
        layer.SetBlockState(uint64_t(id), CFeatureLayer::kBlockLoading);
        CMemoryStream stream;
        EXPECT_TRUE(FeatureLayerSourceParser::Instance().getFeatureData(stream, id, &layer));
        FeatureRecordLayout layout;
        layout.fields = &layer.GetFields();
        layout.geographic = true;
        FeatureBlockContent content;
        // The stream position after writing is the length of the record. The layout borrows the
        // layer's own field list, which the reader needs to decode the attributes, so the layer
        // must stay alive while reading.
        EXPECT_TRUE(ReadFeatureBlockRecord(stream.GetData(), size_t(stream.Tell()), layout, content));
        for (CFeatureGeometry &feature : content.features) {
            ++result.recordsHolding[feature.featureId];
            // The count above is taken first because the feature's contents are moved out here.
            result.features[feature.featureId] = std::move(feature);
        }
    }
    return result;
}

// What OGR itself reads: the reference every block record must agree with.
void ExpectSameAsOgr(OGRLayer &source, const ReadBack &read, const std::vector<LayerField> &fields) {
    // The caller may already have iterated this layer, so reading starts again from the first
    // feature.
    source.ResetReading();
    size_t withPoints = 0;
    for (auto &feature : source) {
        const auto fid = static_cast<uint32_t>(feature->GetFID());
        std::vector<const OGRGeometry *> parts;
        // A feature without geometry passes a null pointer here, and FlattenGeometry is relied on
        // to leave parts empty for it.
        FlattenGeometry(feature->GetGeometryRef(), parts);
        std::vector<kmt::Vector3D> points;
        for (const OGRGeometry *part : parts) {
            const auto *line = part->toSimpleCurve();
            // All rings are joined into one list, in flattened order, because a record stores its
            // points the same way. The comparison below is exact, with no tolerance, so
            // coordinates must pass through the record unrounded.
            for (int i = 0; i < line->getNumPoints(); ++i)
                points.emplace_back(line->getX(i), line->getY(i), line->getZ(i));
        }
        if (points.empty()) {
            EXPECT_FALSE(read.features.count(fid)) << fid;
            continue;
        }
        ++withPoints;
        ASSERT_TRUE(read.features.count(fid)) << fid;
        // Exactly 1 is required even for a feature that crosses several cells, otherwise it would
        // be drawn more than once.
        EXPECT_EQ(read.recordsHolding.at(fid), 1) << fid;
        const CFeatureGeometry &got = read.features.at(fid);
        EXPECT_EQ(got.points, points) << fid;
        // partStarts has one entry more than there are parts: the last one is the end of the
        // points, so part i runs from entry i to entry i + 1.
        EXPECT_EQ(got.partStarts.size(), parts.size() + 1) << fid;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].type != FieldText)
                continue;
            // The index i is used for the layer's field list and for OGR's alike, so this holds
            // only while both keep the same field order. Fields that are not text are skipped.
            EXPECT_EQ(got.attributes.at(fields[i].name),
                      platform::_variant_t(platform::Utf8ToWide(feature->GetFieldAsString(int(i)))))
                << fid;
        }
    }
    // The loop only shows that expected features are present. Equal totals also rule out extra
    // features in the records.
    EXPECT_EQ(read.features.size(), withPoints);
}

class LocalLayerTest : public testing::Test {
protected:
    // Drivers must be registered before GetDriverByName or GDALDataset::Open can find any of them.
    void SetUp() override { GDALAllRegister(); }

    // A polygon shapefile: a 5 by 5 lattice of small squares, one square
    // spanning the whole extent, a multipolygon with holes, a feature
    // without geometry.
    std::wstring MakeShapefile(const std::string &name) {
        const std::string path = (m_folder / (name + ".shp")).string();
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        // The dataset closes when this function returns, which writes the remaining data to disk,
        // so the returned path can be opened at once.
        Dataset dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        char encoding[] = "ENCODING=UTF-8";
        char *options[] = {encoding, nullptr};
        OGRLayer *layer = dataset->CreateLayer(name.c_str(), &wgs84, wkbMultiPolygon, options);
        OGRFieldDefn nameField("NAME", OFTString);
        OGRFieldDefn count("N", OFTInteger);
        layer->CreateField(&nameField);
        layer->CreateField(&count);
        auto add = [&](const std::string &wkt, const char *label, int n) {
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetField("NAME", label);
            feature.SetField("N", n);
            if (!wkt.empty()) {
                OGRGeometry *geometry = nullptr;
                OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry);
                // The feature takes ownership of the geometry, so it must not be freed here.
                feature.SetGeometryDirectly(geometry);
            }
            EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        };
        int n = 0;
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 5; ++y) {
                // Shapes start at 0.5, 2.5, 4.5, 6.5 and 8.5 and are 1 wide. Those at index 2 span
                // 4.5 to 5.5 and so cross the middle of the 0 to 10 extent, where they can touch
                // more than one cell. Each ring has four points, the last repeating the first.
                const double x0 = x * 2 + 0.5, y0 = y * 2 + 0.5;
                add("MULTIPOLYGON(((" + std::to_string(x0) + " " + std::to_string(y0) + "," +
                        std::to_string(x0 + 1) + " " + std::to_string(y0) + "," +
                        std::to_string(x0 + 1) + " " + std::to_string(y0 + 1) + "," +
                        std::to_string(x0) + " " + std::to_string(y0) + ")))",
                    n == 3 ? "Côte d'Ivoire" : "cell", n);
                ++n;
            }
        // Shapefile feature ids count from 0 in the order of creation: the lattice takes 0 to 24,
        // this one is 25, the one with holes 26 and the one without geometry 27. The tests below
        // rely on these numbers.
        add("MULTIPOLYGON(((0 0,10 0,10 10,0 0)))", "everywhere", n++);
        add("MULTIPOLYGON(((1 1,4 1,4 4,1 1),(2 1.5,3 1.5,3 2,2 1.5)),"
            "((6 6,9 6,9 9,6 6),(7 6.5,8 6.5,8 7,7 6.5)))",
            "holes", n++);
        add("", "nothing", n++);
        return platform::Utf8ToWide(path);
    }

    test::TempFolder m_folder;
};

TEST_F(LocalLayerTest, AShapefileLayerWritesEveryFeatureOnce) {
    const std::wstring path = MakeShapefile("lattice");
    // Starting from -1 means a later 0 must have been written by CreateLayer.
    long code = -1;
    std::unique_ptr<CFeatureLayer> layer(
        FeatureLayerSourceParser::Instance().CreateLayer(nullptr, path, L"", &code));
    ASSERT_TRUE(layer);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(layer->GetFeatureInfo());
    EXPECT_EQ(layer->GetGeometryType(), GeometryPolygon);
    EXPECT_TRUE(layer->GetLayerStyle());
    EXPECT_EQ(layer->GetFeatureInfo()->geographic, 1);
    EXPECT_FALSE(layer->GetFeatureInfo()->fieldsXML.empty());
    // 28 polygons, no fast fetch by id: one target block, a 2 by 2 grid.
    EXPECT_EQ(layer->GetBlockCount(), 4u);
    // Creating the layer also builds a spatial index file beside the shapefile, so it writes to
    // the source folder.
    EXPECT_TRUE(std::filesystem::exists(m_folder / "lattice.qix"));

    const ReadBack read = ReadAllBlocks(*layer);
    std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(
        platform::WideToUtf8(path).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ExpectSameAsOgr(*dataset->GetLayer(0), read, layer->GetFields());
    // The holes come ring by ring: exterior 1, hole 1, exterior 2, hole 2.
    const CFeatureGeometry &holes = read.features.at(26);
    // Four rings of four points each start at 0, 4, 8 and 12, and 16 closes the last one.
    EXPECT_EQ(holes.partStarts, (std::vector<int32_t>{0, 4, 8, 12, 16}));
}

TEST_F(LocalLayerTest, ARemovedBlockWritesItsFeaturesAgain) {
    const std::wstring path = MakeShapefile("again");
    long code = -1;
    std::unique_ptr<CFeatureLayer> layer(
        FeatureLayerSourceParser::Instance().CreateLayer(nullptr, path, L"", &code));
    ASSERT_EQ(code, 0);
    auto idsOf = [&](int64_t id) {
        layer->SetBlockState(uint64_t(id), CFeatureLayer::kBlockLoading);
        CMemoryStream stream;
        EXPECT_TRUE(FeatureLayerSourceParser::Instance().getFeatureData(stream, id, layer.get()));
        FeatureRecordLayout layout;
        layout.fields = &layer->GetFields();
        FeatureBlockContent content;
        ReadFeatureBlockRecord(stream.GetData(), size_t(stream.Tell()), layout, content);
        std::set<uint32_t> ids;
        for (const CFeatureGeometry &feature : content.features)
            ids.insert(feature.featureId);
        return ids;
    };
    // The square over everything (25) is in the first record only.
    EXPECT_TRUE(idsOf(0).count(25));
    EXPECT_FALSE(idsOf(3).count(25));
    layer->GetLocalSource()->ForgetBlock(0);
    EXPECT_TRUE(idsOf(3).count(25));
    // A cell the loader has not taken is not written.
    layer->SetBlockState(1, CFeatureLayer::kBlockNotRequested);
    CMemoryStream stream;
    EXPECT_FALSE(FeatureLayerSourceParser::Instance().getFeatureData(stream, 1, layer.get()));
}

// A loader whose running flag stays set for the first `checks` looks.
class StoppingLoader final : public ILoaderScene {
public:
    explicit StoppingLoader(int checks) : m_checks(checks) {}
    Kelvoran *GetKelvoran() override { return nullptr; }
    // Each call uses up one look, so the count must be mutable in this const method. With 2 checks
    // the answers are true, true, then false from there on.
    bool IsLoading() const override { return m_checks-- > 0; }
    bool IsQuitting() const override { return false; }
    void ServeTerrainRequests() override {}
    bool IsCapturing() const override { return false; }
    FrameContext &GetFrameContext() override { return m_frame; }

private:
    mutable int m_checks;
    FrameContext m_frame;
};

// A stopped loader's scan ends: before it begins, or between two features.
TEST_F(LocalLayerTest, TheScanStopsWhenTheLoadersRunningFlagDrops) {
    const std::wstring path = MakeShapefile("stopping");
    long code = -1;
    std::unique_ptr<CFeatureLayer> layer(
        FeatureLayerSourceParser::Instance().CreateLayer(nullptr, path, L"", &code));
    ASSERT_EQ(code, 0);
    const struct {
        int checks;
        bool written;
    } cases[] = {{0, false}, {1, false}, {2, false}, {1000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.checks);
        // An interrupted pass may already have claimed features for block 0, so the claims are
        // dropped and the loading state set again before each case.
        layer->GetLocalSource()->ForgetBlock(0);
        layer->SetBlockState(0, CFeatureLayer::kBlockLoading);
        StoppingLoader loader(c.checks);
        CMemoryStream stream;
        EXPECT_EQ(FeatureLayerSourceParser::Instance().getFeatureData(stream, 0, layer.get(),
                                                                      &loader),
                  c.written);
        if (c.checks == 0) {
            EXPECT_EQ(stream.Tell(), 0) << "nothing written for a stopped loader";
        }
    }
}

TEST_F(LocalLayerTest, AMissingSourceGivesNoRecord) {
    // The code starts at 0, the success value, so the failure below must come from the call. A
    // layer object is returned even then, which means callers have to look at the code or
    // IsConnected and not just at the pointer.
    long code = 0;
    std::unique_ptr<CFeatureLayer> layer(FeatureLayerSourceParser::Instance().CreateLayer(
        nullptr, (m_folder / "missing.shp").wstring(), L"", &code));
    ASSERT_TRUE(layer);
    EXPECT_EQ(code, long(0x800403E9));
    EXPECT_FALSE(layer->IsConnected());
}

// The world-atlas countries as the engine's users load them.
class WorldAtlasLayerTest : public LocalLayerTest {
protected:
    void SetUp() override {
        // The base set-up comes first because opening the source needs the registered drivers.
        // Skipping in SetUp also keeps the test body from running, so m_source is never used while
        // null.
        LocalLayerTest::SetUp();
        const std::string folder = testpoly::WorldAtlasFolder();
        if (folder.empty())
            GTEST_SKIP() << "world-atlas data not fetched";
        m_source.reset(GDALDataset::Open((folder + "/countries-50m.json").c_str(),
                                         GDAL_OF_VECTOR | GDAL_OF_READONLY));
        ASSERT_TRUE(m_source);
    }
    // ogr2ogr -a_srs EPSG:4326 -nlt MULTIPOLYGON into `destination`.
    Dataset Translate(const std::string &destination, std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"-a_srs", "EPSG:4326", "-nlt", "MULTIPOLYGON"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // The file holds the land too.
        arguments.push_back("countries");
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        GDALVectorTranslateOptions *options = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
        GDALDatasetH source = m_source.get();
        Dataset result(GDALDataset::FromHandle(
            GDALVectorTranslate(destination.c_str(), nullptr, 1, &source, options, nullptr)));
        GDALVectorTranslateOptionsFree(options);
        return result;
    }
    void ExpectLayerMatches(const std::wstring &layerInfo, OGRLayer &reference) {
        long code = -1;
        std::unique_ptr<CFeatureLayer> layer(
            FeatureLayerSourceParser::Instance().CreateLayer(nullptr, layerInfo, L"", &code));
        ASSERT_EQ(code, 0);
        EXPECT_GT(layer->GetBlockCount(), 0u);
        // Assertions that fail inside a helper return only from that helper, so the calling test
        // carries on afterwards.
        ExpectSameAsOgr(reference, ReadAllBlocks(*layer), layer->GetFields());
        bool found = false;
        for (const auto &[name, type] : layer->GetFields())
            found |= name == L"name";
        EXPECT_TRUE(found);
    }
    Dataset m_source;
};

TEST_F(WorldAtlasLayerTest, AsShapefile) {
    const std::string path = (m_folder / "countries.shp").string();
    Dataset shapefile = Translate(path, {"-lco", "ENCODING=UTF-8", "-f", "ESRI Shapefile"});
    ASSERT_TRUE(shapefile);
    // Closing the dataset flushes it to disk. Reopening it earlier could show a file that is only
    // partly written.
    shapefile.reset();
    Dataset reading(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    OGRLayer &reference = *reading->GetLayer(0);
    bool ivoire = false;
    for (auto &feature : reference)
        ivoire |= std::string(feature->GetFieldAsString("name")) == "Côte d'Ivoire";
    EXPECT_TRUE(ivoire);
    ExpectLayerMatches(platform::Utf8ToWide(path), reference);
}

// The shapefile served by a data-engine store that holds our writer's grid
// definition and every cell's record: the served layer has the same grid
// and fields, and each of its cells gives the same features as the local
// layer's.
TEST_F(WorldAtlasLayerTest, AsServedByTheDataEngine) {
    const std::string path = (m_folder / "served.shp").string();
    // The returned dataset is a temporary that closes within this statement, so the shapefile is
    // complete before CreateLayer opens it.
    ASSERT_TRUE(Translate(path, {"-lco", "ENCODING=UTF-8", "-f", "ESRI Shapefile"}));
    long code = -1;
    std::unique_ptr<CFeatureLayer> local(FeatureLayerSourceParser::Instance().CreateLayer(
        nullptr, platform::Utf8ToWide(path), L"", &code));
    ASSERT_EQ(code, 0);
    const int64_t cells = int64_t(local->GetBlockCount());
    ASSERT_GT(cells, 1);

    BlockGridDefinition definition;
    definition.sourceLayerCount = 1;
    definition.geometryType = local->GetGeometryType();
    definition.fields = local->GetFields();
    std::map<int64_t, std::vector<uint8_t>> records;
    // One pass gathers both halves of the store's content: the cell's position and radius for the
    // grid definition, and the record bytes under the same id. Ids must match between the two, as
    // the served layer looks up records by cell id.
    for (int64_t id = 0; id < cells; ++id) {
        CFeatureBlockLinker cell(id);
        ASSERT_TRUE(local->FindBlockCell(id, cell));
        definition.cells.push_back({id, cell.boundRadius, cell.geoLongitude, cell.geoLatitude});
        local->SetBlockState(uint64_t(id), CFeatureLayer::kBlockLoading);
        CMemoryStream stream;
        ASSERT_TRUE(FeatureLayerSourceParser::Instance().getFeatureData(stream, id, local.get()));
        records[id].assign(stream.GetData(), stream.GetData() + stream.Tell());
    }
    CMemoryStream grid;
    definition.Write(grid);
    FEATUREINFO stored;
    stored.SetEngineData(grid.GetData(), uint32_t(grid.Tell()));
    stored.wkt = local->GetFeatureInfo()->wkt;
    stored.geographic = 1;
    const std::wstring store = (m_folder / "store.db").wstring();
    const std::wstring layerInfo = L"countries@127.0.0.1:8080";
    {
        long result = 0;
        auto writer = OpenKelvoranWriter(store, {.create = true}, result);
        ASSERT_TRUE(writer);
        int32_t layerId = 0;
        // The layer is stored under the same text that Create receives below, which is how the
        // served layer finds its definition.
        ASSERT_EQ(writer->AddFeatureLayer(layerInfo, L"", stored, layerId), 0);
        for (const auto &[id, bytes] : records)
            ASSERT_TRUE(writer->PutFeatureData(layerId, uint64_t(id), bytes.data(), bytes.size()));
    }
    long result = 0;
    std::unique_ptr<Kelvoran> engine = OpenKelvoran(store, {}, result);
    ASSERT_TRUE(engine);
    SceneTestWindow window;
    // The window holds only a plain pointer. Declaring the engine first and the served layer last
    // makes them go in the reverse order, so the engine outlives both users.
    window.engine = engine.get();
    std::unique_ptr<CFeatureLayer> served(
        CFeatureLayer::Create(&window, layerInfo, L"", L"", code));
    ASSERT_TRUE(served);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(served->GetBlockCount(), size_t(cells));
    EXPECT_EQ(served->GetFields(), local->GetFields());
    EXPECT_EQ(served->GetGeometryType(), local->GetGeometryType());

    auto featuresOf = [](const uint8_t *data, size_t length, const CFeatureLayer &layer) {
        FeatureRecordLayout layout;
        layout.fields = &layer.GetFields();
        layout.geographic = true;
        FeatureBlockContent content;
        EXPECT_TRUE(ReadFeatureBlockRecord(data, length, layout, content));
        return std::move(content.features);
    };
    size_t features = 0;
    for (const auto &[id, bytes] : records) {
        SCOPED_TRACE(id);
        CFeatureBlockLinker localCell(id), servedCell(id);
        ASSERT_TRUE(local->FindBlockCell(id, localCell));
        ASSERT_TRUE(served->FindBlockCell(id, servedCell));
        // The definition stores longitude, latitude and radius but not the world centre, which the
        // served layer has to work out again. The centre is therefore compared with a tolerance of
        // 1 unit, while the stored radius must match exactly.
        EXPECT_LT(kmt::DistanceSquared(localCell.worldCenter, servedCell.worldCenter), 1.0);
        EXPECT_EQ(servedCell.boundRadius, localCell.boundRadius);
        FILEHANDLE handle;
        ASSERT_TRUE(engine->getFeatureData(handle, uint64_t(id), served->GetFeatureId()));
        const auto fromEngine = featuresOf(handle.data(), handle.length(), *served);
        const auto fromSource = featuresOf(bytes.data(), bytes.size(), *local);
        // Equal sizes together with the lookup of each source id below prove that both sides hold
        // the same set of features. Here attributes of all types are compared, not just text.
        ASSERT_EQ(fromEngine.size(), fromSource.size());
        for (const CFeatureGeometry &feature : fromSource) {
            const uint32_t fid = feature.featureId;
            ASSERT_TRUE(fromEngine.count(fid)) << fid;
            const CFeatureGeometry &got = fromEngine.at(fid);
            EXPECT_EQ(got.points, feature.points) << fid;
            EXPECT_EQ(got.partStarts, feature.partStarts) << fid;
            EXPECT_EQ(got.attributes, feature.attributes) << fid;
        }
        features += fromEngine.size();
    }
    // Without this total, the loop would also pass if every record were empty.
    EXPECT_GT(features, 200u);
}

TEST_F(WorldAtlasLayerTest, AsPostGISTable) {
    auto fixture = test::ReadPostgresFixture(ORBELUNE_PGTEST_STATE);
    if (!fixture)
        GTEST_SKIP() << test::kNoPostgresMessage;
    auto &values = *fixture;
    const std::string connection =
        "PG:dbname=" + values["PGTEST_DATABASE"] + " host=" + values["PGTEST_HOST"] +
        " port=" + values["PGTEST_PORT"] + " user=" + values["PGTEST_USER"] +
        " password=" + values["PGTEST_PASSWORD"];
    // The process id in the name keeps test runs that share one database from overwriting each
    // other's table.
    const std::string table = "countries_" + std::to_string(getpid());
    Dataset database = Translate(connection, {"-f", "PostgreSQL", "-nln", table, "-lco",
                                              "OVERWRITE=YES", "-lco", "GEOMETRY_NAME=geom"});
    ASSERT_TRUE(database);
    OGRLayer *reference = database->GetLayerByName(table.c_str());
    ASSERT_TRUE(reference);
    // The tables option limits the layer to the new table. The reference belongs to the database
    // connection, which therefore has to stay open during the comparison.
    ExpectLayerMatches(platform::Utf8ToWide(connection + " tables=" + table), *reference);
    // The layer under test is destroyed inside ExpectLayerMatches, so it no longer uses the table
    // when it is dropped.
    database->ExecuteSQL(("DROP TABLE \"" + table + "\"").c_str(), nullptr, nullptr);
}

} // namespace
