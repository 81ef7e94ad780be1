/*
 * Pins down the text that names one layer of a data source: how it is built from the source kind,
 * connection and layer name, and how it is split back into connection and layer. Two tests run
 * tables of strings through the static builder and splitter without opening any source. A third
 * does the same on a real shapefile and follows the errors for unknown layers and an invalid
 * connection into the report log. The last checks the empty dataset object.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "FeatureClass/CFeatureDataset.h"
#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/FeatureSourceFactory.h"
#include "FeatureTestSupport.h"
#include "platform/text/Utf16.h"
#include "support/ReportLogCapture.h"
#include "support/TempFolder.h"

namespace {

std::wstring Wide(const std::filesystem::path &path) {
    return platform::Utf8ToWide(path.string());
}

// Outcome of one split: result is 1 when the string was accepted and 0 when it was refused. The
// defaulted comparison covers all three members, so a refused string must also leave both texts
// empty.
struct Split {
    int result;
    std::wstring connection;
    std::wstring layer;
    bool operator==(const Split &) const = default;
};

Split SplitOf(const std::wstring &info) {
    Split split{};
    split.result =
        FeatureSourceFactory::SplitLayerInfoStr(info.c_str(), split.connection, split.layer);
    return split;
}

// Each row is built with the layer roads and the built string is then split. For SDE the layer
// goes in before the last item, so s,i,d,u,p,v becomes s,i,d,u,p,roads,v, and the split returns
// the connection without that last item.
TEST(LayerInfo, BuiltAndSplitByKind) {
    test::TempFolder folder;
    const std::wstring dir = Wide(folder.Path());
    const struct {
        zkFeatureSourceType kind;
        std::wstring connection;
        std::wstring built;
        Split split;
    } cases[] = {
        // A directory source names the layer's own file.
        {zkShapefileSource, dir, dir + L"/roads.shp", {1, dir + L"/roads.shp", L"roads"}},
        {zkShapefileSource, L"SHP:" + dir, dir + L"/roads.shp", {1, dir + L"/roads.shp", L"roads"}},
        {zkSdeSource,
         L"SDE:s,i,d,u,p,v",
         L"sde:s,i,d,u,p,roads,v",
         {1, L"sde:s,i,d,u,p", L"roads"}},
        // As the factory builds it: the empty layer slot stays, and the
        // split refuses seven commas.
        {zkSdeSource, L"SDE:s,i,d,u,p,,v", L"sde:s,i,d,u,p,roads,,v", {0, L"", L""}},
        {zkWfsSource, L"WFS:a,b,c,d", L"WFS:a,b,c,d,roads", {1, L"WFS:a,b,c,d", L"roads"}},
        {zkOciSource,
         L"OCI:u/p@h:1521/svc",
         L"OCI:u/p@h:1521/svc:roads",
         {1, L"OCI:u/p@h:1521/svc", L"roads"}},
        {zkOciSource,
         L"OCI:u/p@h:1521/svc:old",
         L"OCI:u/p@h:1521/svc:roads",
         {1, L"OCI:u/p@h:1521/svc", L"roads"}},
        {zkMSSpatialSource,
         L"MSSQL:server=S; database=D;trusted_connection=yes",
         L"MSSQL:server=S; database=D;trusted_connection=yes;tables=roads",
         {1, L"MSSQL:server=S; database=D;trusted_connection=yes", L"roads"}},
        {zkMSSpatialSource,
         L"MSSQL:server=S;tables=t",
         L"MSSQL:server=S;tables=t",
         {1, L"MSSQL:server=S", L"t"}},
        {zkPostGISSource,
         L"PG:dbname=d host=h",
         L"PG:dbname=d host=h tables=roads",
         {1, L"PG:dbname=d host=h", L"roads"}},
        {zkPostGISSource,
         L"PG:dbname=d host=h tables=t",
         L"PG:dbname=d host=h tables=t",
         {1, L"PG:dbname=d host=h", L"t"}},
    };
    for (const auto &c : cases) {
        // The layer asked for is roads in every row, yet a connection that already has tables=t
        // keeps t. The OCI row ending in :old has its name replaced instead.
        const std::wstring built = FeatureSource::BuildLayerInfo(c.kind, c.connection, L"roads");
        EXPECT_EQ(built, c.built) << platform::WideToUtf8(c.connection);
        EXPECT_TRUE(SplitOf(built) == c.split) << platform::WideToUtf8(built);
    }
}

// Strings that are split without having been built first. The layer is the part before an @ or the
// file name without its extension, while the connection stays the whole string. A result of 1 does
// not promise a layer: two accepted rows give an empty one.
TEST(LayerInfo, SplitsOfStoredStrings) {
    const struct {
        const wchar_t *info;
        Split split;
    } cases[] = {
        {L"roads@h:8080", {1, L"roads@h:8080", L"roads"}},
        {L"no-at-sign", {1, L"no-at-sign", L""}},
        {L"C:\\data\\roads.shp", {1, L"C:\\data\\roads.shp", L"roads"}},
        {L"SHP:roads.shp", {1, L"SHP:roads.shp", L""}},
        {L"/data/.shp", {1, L"/data/.shp", L".shp"}},
        {L"", {0, L"", L""}},
        {L"SDE:a,b", {0, L"", L""}},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(SplitOf(c.info) == c.split) << platform::WideToUtf8(c.info);
}

TEST(LayerInfo, OfAConnectedShapefileAndItsUnknownLayers) {
    test::ReportLogCapture log;
    test::TempFolder folder;
    const auto shapefile = folder / "roads.shp";
    ASSERT_TRUE(test::MakePointsDataset("ESRI Shapefile", shapefile, "roads"));
    const std::wstring path = Wide(shapefile);
    FeatureSource *source = FeatureSourceFactory::Instance().CreateSHPFeatureSource(path);
    ASSERT_NE(source, nullptr);
    // For a source opened on the file itself, the layer information is just its path.
    EXPECT_EQ(source->GetLayerInfo(L"roads"), path);
    // The split finds the same source again.
    std::wstring layer;
    EXPECT_EQ(
        FeatureSourceFactory::Instance().GetFeatureSourceByLayerInfo(path.c_str(), layer, nullptr),
        source);
    EXPECT_EQ(layer, L"roads");

    // Layer names are matched by case: roads exists, ROADS does not.
    EXPECT_EQ(source->GetLayerInfo(L"ROADS"), L"");
    EXPECT_EQ(source->OpenFeatureClass(L"nope"), nullptr);
    // Each failed lookup is logged exactly once, with the name as the caller wrote it.
    EXPECT_EQ(log.Count(L"图层:ROADS,在数据源" + path + L"中不存在!"), 1u);
    EXPECT_EQ(log.Count(L"图层:nope,在数据源" + path + L"中不存在!"), 1u);
    EXPECT_EQ(source->OpenFeatureDataset(L"roads"), nullptr);
    // The type is 1 even for a name that no layer has.
    EXPECT_EQ(source->GetDatasetType(L"anything"), 1);

    // Made directly, without the factory. The layer information comes back empty, and the logged
    // connection has its fifth item, p, replaced by asterisks.
    FeatureSource lone(L"SDE:s,i,d,u,p,v", zkSdeSource, nullptr);
    EXPECT_EQ(lone.GetLayerInfo(L"roads"), L"");
    EXPECT_EQ(log.Count(L"在数据源SDE:s,i,d,u,****,v经验证无效!"), 1u);
}

// No source fills a dataset: the shell a host may hold stays empty.
TEST(FeatureDataset, TheShellHoldsNothing) {
    const CFeatureDataset dataset;
    EXPECT_EQ(dataset.featureclasscount(), 0);
    // Index 0 is already out of range here and gives null.
    EXPECT_EQ(dataset.GetFeatureClassByIndex(0), nullptr);
    EXPECT_EQ(dataset.GetFeatureClassByName(L"roads"), nullptr);
    EXPECT_TRUE(dataset.GetSRSWkt().empty());
    EXPECT_TRUE(dataset.GetDatasetNames().empty());
}

} // namespace
