/*
 * Checks on real coastline data that no outline is lost or doubled between a source file and the
 * line blocks built from it. GDAL converts the land shapes into a shapefile of lines, whose parts
 * are counted as the reference. A layer is then made from that file once for each altitude mode,
 * and its cells are loaded one by one: marked as loading, written to a stream, built into a block.
 * The parts found in the blocks must add up to the reference.
 */
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <string>
#include <vector>

#include "FeatureLayer/CFeatureBlockLine.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/FeatureLayerSourceParser.h"
#include "platform/text/Utf16.h"
#include "scene/CMemoryStream.h"
#include "support/TempFolder.h"
#include "support/WorldAtlas.h"

namespace {

// The altitude argument is put into the document as it stands, so it has to be one well-formed
// element. Its name chooses the mode and thereby which list the blocks fill.
std::wstring LineStyle(const wchar_t *altitude) {
    return std::wstring(L"<?xml version=\"1.0\"?><FeatureLayer>"
                        L"<Visibility><Value>True</Value></Visibility>"
                        L"<LOD><Min><Value>0</Value></Min><Max><Value>100000000</Value></Max></LOD>"
                        L"<Altitude Order=\"0\">") +
           altitude +
           L"</Altitude><Style><Polyline LineStyle=\"Solid\"><LineColor><Value>ffffff00</Value>"
           L"</LineColor></Polyline></Style></FeatureLayer>";
}

// world-atlas's land-50m outlines, as the demo makes them: every cell of
// the layer builds a line block, and every outline is in one, in 3D and
// draped.
TEST(WorldAtlasLinesTest, LandOutlinesBuildEveryCell) {
    const std::string atlas = testpoly::WorldAtlasFolder();
    // The data set is optional, so a machine without it skips the test instead of failing.
    if (atlas.empty())
        GTEST_SKIP() << "world-atlas data not fetched";
    GDALAllRegister();
    test::TempFolder folder;
    const std::string path = (folder / "land-outlines.shp").string();
    std::unique_ptr<GDALDataset> source(GDALDataset::Open(
        (atlas + "/land-50m.json").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(source);
    // The target type turns each polygon into its boundary lines, and a_srs only labels the
    // coordinates without converting them.
    std::vector<std::string> arguments = {"-explodecollections", "-nlt", "MULTILINESTRING",
                                          "-a_srs", "EPSG:4326", "land"};
    std::vector<char *> argv;
    // The pointers lead into the strings themselves, so the arguments must stay unchanged until
    // the options are made. The list ends with a null pointer, as GDAL expects.
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    GDALVectorTranslateOptions *options = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
    GDALDatasetH handle = source.get();
    std::unique_ptr<GDALDataset> outlines(GDALDataset::FromHandle(
        GDALVectorTranslate(path.c_str(), nullptr, 1, &handle, options, nullptr)));
    // Freed before the assertion, which would leave the test early and leak the options.
    GDALVectorTranslateOptionsFree(options);
    ASSERT_TRUE(outlines);
    size_t expectedParts = 0;
    OGRLayer *reference = outlines->GetLayer(0);
    // A multi-line feature counts once per line, a plain line once, and a feature without geometry
    // not at all.
    for (auto &feature : *reference)
        if (const OGRGeometry *geometry = feature->GetGeometryRef())
            expectedParts += wkbFlatten(geometry->getGeometryType()) == wkbMultiLineString
                                 ? size_t(geometry->toMultiLineString()->getNumGeometries())
                                 : 1;
    // Closing the data set writes the shapefile out, which has to happen before the layer opens it
    // by path.
    outlines.reset();

    for (const wchar_t *altitude :
         {L"<Absolute><Value>300</Value></Absolute>", L"<ClampToGround/>"}) {
        long code = -1;
        std::unique_ptr<CFeatureLayer> layer(FeatureLayerSourceParser::Instance().CreateLayer(
            nullptr, platform::Utf8ToWide(path), L"", &code));
        ASSERT_EQ(code, 0);
        ASSERT_TRUE(layer->SetStyleXML(LineStyle(altitude).c_str()));
        const bool draped = layer->GetAltitudeMode() == CFeatureLayer::kClampToGround;
        size_t parts = 0;
        const size_t cells = layer->GetBlockCount();
        ASSERT_GT(cells, 0u);
        for (int64_t id = 0; id < int64_t(cells); ++id) {
            layer->SetBlockState(uint64_t(id), CFeatureLayer::kBlockLoading);
            CMemoryStream stream;
            ASSERT_TRUE(FeatureLayerSourceParser::Instance().getFeatureData(stream, id, layer.get()));
            std::unique_ptr<CFeatureBlock> block(
                CFeatureBlock::Create(nullptr, id, layer.get(), stream.GetData(), stream.Tell()));
            auto *lines = dynamic_cast<CFeatureBlockLine *>(block.get());
            ASSERT_TRUE(lines) << "cell " << id;
            // A draped block keeps its lines as overlay lines, any other as line parts, so the
            // count is taken from the list that fits the mode.
            parts += draped ? lines->GetOverlayLines().size() : lines->GetLineParts().size();
            if (!draped) {
                for (const LinePartRecord &part : lines->GetLineParts())
                    ASSERT_GT(part.vertexCount, 0) << part.featureId;
            }
        }
        // Equal totals rule out missing outlines and also ones stored in two cells, unless the two
        // errors cancel out.
        EXPECT_EQ(parts, expectedParts) << draped;
    }
}

} // namespace
