/*
 * Checks the field statistics that BuildFieldsXML gathers from an OGR layer, both by scanning
 * features (shapefiles and an in-memory dataset) and by native SQL (a PostGIS table). MakeLayer
 * writes a small layer with known values, Build runs the gatherer and parses its XML, and the
 * tests compare ranges, distinct texts and the raw layout with what was written. The SQL tests
 * need a running server and are skipped when its connection data cannot be read.
 */
#include "FeatureLayer/FieldStatistics.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <unistd.h>

#include "platform/text/Utf16.h"
#include "support/PointsDataset.h"
#include "support/TempFolder.h"

namespace {

using Dataset = std::unique_ptr<GDALDataset>;
// Sets the fields of one feature.
using FillFeature = std::function<void(OGRFeature &, int index)>;

// The name is only borrowed, so it has to live until MakeLayer has built its OGRFieldDefn, which
// keeps its own copy.
struct FieldDefinition {
    const char *name;
    OGRFieldType type;
};

// Creates the fields first, then writes `count` features in one transaction, calling `fill` with
// each index from 0. Any OGR failure ends it with null, so callers assert on the result before
// using it. The returned layer belongs to the dataset and dies with it.
OGRLayer *MakeLayer(GDALDataset &dataset, const char *name,
                    std::initializer_list<FieldDefinition> fields, int count,
                    const FillFeature &fill, char **options = nullptr) {
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer *layer = dataset.CreateLayer(name, &wgs84, wkbPoint, options);
    if (!layer)
        return nullptr;
    for (const FieldDefinition &definition : fields) {
        OGRFieldDefn field(definition.name, definition.type);
        if (layer->CreateField(&field) != OGRERR_NONE)
            return nullptr;
    }
    if (layer->StartTransaction() != OGRERR_NONE)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        // The feature takes its shape from the layer's definition, so this has to come after the
        // last CreateField.
        OGRFeature feature(layer->GetLayerDefn());
        fill(feature, i);
        // The remainder keeps longitudes within 0 to 179 however many features are asked for:
        // feature 180 is back at 0.
        OGRPoint point(i % 180, 0);
        // SetGeometry clones the point, so a local is enough.
        feature.SetGeometry(&point);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return nullptr;
    }
    if (layer->CommitTransaction() != OGRERR_NONE)
        return nullptr;
    return layer;
}

// The result of one build, as raw text and as a parsed tree. Nodes returned by Field point into
// `document`, so they are valid only while this object lives.
struct Statistics {
    std::vector<LayerField> fields;
    std::wstring xml;
    pugi::xml_document document;
    // An unknown name gives pugixml's null node, whose children and attributes read as empty; a
    // chained lookup then fails its comparison instead of crashing.
    pugi::xml_node Field(const char *name) const {
        return document.child("Fields").find_child_by_attribute("Field", "name", name);
    }
    // Keeps document order, which the scan test relies on. A missing field and a field without
    // values both give an empty list.
    std::vector<std::string> Texts(const char *name) const {
        std::vector<std::string> texts;
        for (pugi::xml_node value : Field(name).children("Value"))
            texts.push_back(value.attribute("v").value());
        return texts;
    }
};

std::unique_ptr<Statistics> Build(bool nativeSQL, GDALDataset &dataset, OGRLayer *layer) {
    auto statistics = std::make_unique<Statistics>();
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
    // After a failure the caller still receives the object.
    EXPECT_EQ(BuildFieldsXML(nativeSQL, layer, &dataset, layer->GetLayerDefn(), statistics->fields,
                             statistics->xml),
              0);
    const std::string utf8 = platform::WideToUtf8(statistics->xml);
    // load_string parses a copy, so `utf8` may go out of scope afterwards. Whitespace text nodes
    // are kept in the tree, but the lookups above go by element name and pass over them.
    EXPECT_TRUE(statistics->document.load_string(utf8.c_str(),
                                                 pugi::parse_default | pugi::parse_ws_pcdata))
        << utf8;
    return statistics;
}

// Datasets are locals of the test bodies, so they are closed before the fixture destroys the
// folder holding their files.
class ShapefileStatistics : public testing::Test {
protected:
    Dataset NewShapefile(const char *name) {
        GDALAllRegister();
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        // Zero sizes, zero bands and GDT_Unknown ask GDAL for a dataset without raster data.
        return Dataset(driver->Create((m_folder / name).string().c_str(), 0, 0, 0, GDT_Unknown,
                                      nullptr));
    }
    test::TempFolder m_folder;
};

TEST_F(ShapefileStatistics, TextsRangesAndDates) {
    Dataset dataset = NewShapefile("mixed.shp");
    ASSERT_TRUE(dataset);
    const char *names[] = {"b", "a", "b", "", "Côte d'Ivoire"};
    // Creation options are passed as char **, which cannot point at string literals, hence the
    // writable array. The encoding lets the ô in the names survive the round trip.
    char encoding[] = "ENCODING=UTF-8";
    char *options[] = {encoding, nullptr};
    OGRLayer *layer = MakeLayer(
        *dataset, "mixed",
        {{"NAME", OFTString}, {"N", OFTInteger}, {"R", OFTReal}, {"WHEN", OFTDate}}, 5,
        [&](OGRFeature &feature, int i) {
            feature.SetField("NAME", names[i]);
            // Only features 0 and 1 get a value. Both are negative, so an unset field counted as 0
            // would show up as a maximum of 0 instead of -2.
            if (i < 2)
                feature.SetField("N", i == 0 ? -5 : -2);
            feature.SetField("R", 0.5 + i);
            feature.SetField("WHEN", 2020, 1, 1 + i);
        },
        options);
    ASSERT_TRUE(layer);
    auto statistics = Build(SupportsNativeSQL(dataset.get()), *dataset, layer);
    EXPECT_FALSE(SupportsNativeSQL(dataset.get()));

    ASSERT_EQ(statistics->fields.size(), 4u);
    EXPECT_EQ(statistics->fields[0].name, L"NAME");
    EXPECT_EQ(statistics->fields[1].type, FieldInteger);
    EXPECT_EQ(statistics->fields[2].type, FieldReal);
    EXPECT_EQ(statistics->fields[3].type, FieldText);

    // Five names become three: the second "b" is merged and the empty one dropped. The order is by
    // character code, with 'C' (0x43) ahead of 'a' (0x61).
    EXPECT_EQ(statistics->Texts("NAME"),
              (std::vector<std::string>{"Côte d'Ivoire", "a", "b"}));
    pugi::xml_node n = statistics->Field("N").child("Value");
    EXPECT_EQ(n.attribute("min").as_double(), -5.0);
    EXPECT_EQ(n.attribute("max").as_double(), -2.0);
    EXPECT_STREQ(statistics->Field("N").attribute("typeName").value(), "Integer");
    pugi::xml_node r = statistics->Field("R").child("Value");
    EXPECT_EQ(r.attribute("min").as_double(), 0.5);
    EXPECT_EQ(r.attribute("max").as_double(), 4.5);
    // A date column is reported as text, so its five different days appear as five values instead
    // of a range.
    EXPECT_STREQ(statistics->Field("WHEN").attribute("type").value(), "2");
    EXPECT_STREQ(statistics->Field("WHEN").attribute("typeName").value(), "String");
    EXPECT_EQ(statistics->Texts("WHEN").size(), 5u);
    // The scan writes every field's break first, then the fields.
    const std::wstring &xml = statistics->xml;
    // With position 0, rfind can match only at the very start of the text.
    EXPECT_EQ(xml.rfind(L"<?xml version='1.0' encoding='UTF-8'?>", 0), 0u) << platform::WideToUtf8(xml);
    // Four fields give four breaks in a row before the first Field element; adding a field to this
    // test adds one more.
    EXPECT_NE(xml.find(L"<Fields>\n\t\n\t\n\t\n\t<Field name=\"NAME\" type=\"2\" typeName=\"String\">\n\t\t<Value v="),
              std::wstring::npos)
        << platform::WideToUtf8(xml);
}

TEST_F(ShapefileStatistics, EmptyLayerGivesZeroRanges) {
    Dataset dataset = NewShapefile("empty.shp");
    OGRLayer *layer = MakeLayer(*dataset, "empty", {{"N", OFTReal}, {"T", OFTString}}, 0,
                                [](OGRFeature &, int) {});
    ASSERT_TRUE(layer);
    auto statistics = Build(false, *dataset, layer);
    pugi::xml_node value = statistics->Field("N").child("Value");
    ASSERT_TRUE(value);
    // Compared as text, since as_double would return 0 for a missing attribute too.
    EXPECT_STREQ(value.attribute("min").value(), "0");
    EXPECT_STREQ(value.attribute("max").value(), "0");
    EXPECT_FALSE(statistics->Field("T").child("Value"));
}

TEST_F(ShapefileStatistics, ScanReadsTheFirstTwentyThousandFeatures) {
    Dataset dataset = NewShapefile("many.shp");
    // IDs rise from 1 in writing order, so the maximum tells how many features were read: 20000
    // out of 30000.
    OGRLayer *layer = MakeLayer(*dataset, "many", {{"ID", OFTInteger}}, 30000,
                                [](OGRFeature &feature, int i) { feature.SetField("ID", i + 1); });
    ASSERT_TRUE(layer);
    auto statistics = Build(false, *dataset, layer);
    pugi::xml_node value = statistics->Field("ID").child("Value");
    EXPECT_EQ(value.attribute("min").as_double(), 1.0);
    EXPECT_EQ(value.attribute("max").as_double(), 20000.0);
}

TEST(FieldStatistics, LongNamesAreCutOnACharacterBoundary) {
    GDALAllRegister();
    GDALDriver *memory = GetGDALDriverManager()->GetDriverByName("Memory");
    Dataset dataset(memory->Create("", 0, 0, 0, GDT_Unknown, nullptr));
    std::string name = "x";
    // The name is 1 + 200 · 2 = 401 bytes long. The cut keeps "x" and 129 whole characters, 1 +
    // 258 = 259 bytes; a 260th byte would be half of the next character.
    for (int i = 0; i < 200; ++i)
        name += "é"; // two bytes each: byte 260 falls inside one
    OGRLayer *layer = dataset->CreateLayer("long", nullptr, wkbPoint, nullptr);
    OGRFieldDefn field(name.c_str(), OFTString);
    ASSERT_EQ(layer->CreateField(&field), OGRERR_NONE);
    std::vector<LayerField> fields;
    std::wstring xml;
    BuildFieldsXML(false, layer, dataset.get(), layer->GetLayerDefn(), fields, xml);
    ASSERT_EQ(fields.size(), 1u);
    const std::string cut = platform::WideToUtf8(fields[0].name);
    EXPECT_EQ(cut.size(), 259u);
    EXPECT_EQ(cut, name.substr(0, 259));
}

TEST(FieldStatistics, QuotedIdentifiers) {
    EXPECT_EQ(QuoteSqlIdentifier("plain"), "\"plain\"");
    // The inner quote is doubled and the whole wrapped in quotes, so the semicolon and the rest
    // stay part of one identifier.
    EXPECT_EQ(QuoteSqlIdentifier("a\"b; DROP TABLE t; --"), "\"a\"\"b; DROP TABLE t; --\"");
}

class PostGISStatistics : public testing::Test {
protected:
    void SetUp() override {
        auto fixture = test::ReadPostgresFixture(ORBELUNE_PGTEST_STATE);
        // A skip or a fatal failure in SetUp keeps the test body from running, so the body can use
        // m_dataset without checking it.
        if (!fixture)
            GTEST_SKIP() << test::kNoPostgresMessage;
        auto &values = *fixture;
        GDALAllRegister();
        const std::string connection = "PG:dbname=" + values["PGTEST_DATABASE"] +
                                       " host=" + values["PGTEST_HOST"] + " port=" +
                                       values["PGTEST_PORT"] + " user=" + values["PGTEST_USER"] +
                                       " password=" + values["PGTEST_PASSWORD"];
        // Update access is needed because the test creates and drops a table.
        m_dataset.reset(static_cast<GDALDataset *>(GDALOpenEx(
            connection.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)));
        ASSERT_TRUE(m_dataset);
    }
    Dataset m_dataset;
};

TEST_F(PostGISStatistics, QueriesGiveValuesInResultOrderAndSurviveHostileNames) {
    // The process id keeps simultaneous runs against one database from sharing a table.
    const std::string table = "fieldstats_" + std::to_string(getpid());
    const char *hostile = "a\"b; DROP TABLE t; --";
    const char *names[] = {"b", "a", "b", ""};
    // By default the driver launders names, for instance to lower case; turning that off keeps
    // "NAME" and the hostile column as given, so later lookups by those names match.
    char overwrite[] = "OVERWRITE=YES", launder[] = "LAUNDER=NO";
    char *options[] = {overwrite, launder, nullptr};
    OGRLayer *layer = MakeLayer(
        *m_dataset, table.c_str(), {{"NAME", OFTString}, {"N", OFTInteger}, {hostile, OFTReal}},
        4,
        [&](OGRFeature &feature, int i) {
            feature.SetField("NAME", names[i]);
            if (i < 2)
                feature.SetField("N", i == 0 ? -5 : -2);
            // Set by index, the hostile column being the third. The values are 0, 1.5, 3 and 4.5,
            // which gives the maximum expected below.
            feature.SetField(2, 1.5 * i);
        },
        options);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(SupportsNativeSQL(m_dataset.get()));
    auto statistics = Build(true, *m_dataset, layer);

    // DISTINCT hands its values out in the server's order, empty ones left out.
    std::vector<std::string> texts = statistics->Texts("NAME");
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b"}));
    pugi::xml_node n = statistics->Field("N").child("Value");
    EXPECT_EQ(n.attribute("min").as_double(), -5.0);
    EXPECT_EQ(n.attribute("max").as_double(), -2.0);
    pugi::xml_node odd = statistics->Field(hostile).child("Value");
    ASSERT_TRUE(odd) << platform::WideToUtf8(statistics->xml);
    EXPECT_EQ(odd.attribute("max").as_double(), 4.5);
    // Each field's break directly precedes it.
    EXPECT_NE(statistics->xml.find(L"<Fields>\n\t<Field name=\"NAME\""), std::wstring::npos);
    EXPECT_NE(statistics->xml.find(L"</Field>\n\t<Field name=\"N\""), std::wstring::npos);

    // The table is still there with its rows.
    m_dataset->ResetReading();
    OGRLayer *again = m_dataset->GetLayerByName(table.c_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetFeatureCount(), 4);
    // A DROP yields no result set, so there is nothing to release.
    m_dataset->ExecuteSQL(("DROP TABLE " + QuoteSqlIdentifier(table)).c_str(), nullptr, nullptr);
}

} // namespace
