#include "FeatureLayer/CFeatureLayer.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "FeatureLayer/FeatureLayerSourceParser.h"
#include "FeatureLayer/FeatureRequestData.h"
#include "core/FrameValues.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/text/Utf16.h"
#include "render/RequestQueues.h"
#include "scene/CMemoryStream.h"
#include "scene/ResPacker.h"
#include "support/ConnectionCounter.h"
#include "support/TempFolder.h"

namespace {

TEST(FeatureLayerTest, AReleasedLayerWaitsForItsRequestsAndFiveFrames) {
    CFeatureLayer layer;
    EXPECT_FALSE(layer.CanCleanUp()); // live
    // A cutoff left by an earlier pass could turn the pushed request away, and the layer would
    // then have nothing to wait for.
    FeatureBlockRequestQueue.ResetCutoff();
    // The request counts as pending on the layer from its construction until it is deleted, not
    // merely while it sits in the queue.
    FeatureBlockRequestQueue.Push(1.0, new FeatureRequestData(&layer, 3));
    layer.Release();
    EXPECT_TRUE(layer.IsReleased());
    // Ten frames are more than the five a released layer waits, so only the request can still hold
    // it back.
    g_frameNumber() += 10;
    EXPECT_FALSE(layer.CanCleanUp()); // its request is still queued
    // Pushed requests reach Pop only after the buffers are swapped.
    FeatureBlockRequestQueue.SwapBuffers();
    delete FeatureBlockRequestQueue.Pop();
    EXPECT_TRUE(layer.CanCleanUp());

    // This layer has no requests, which leaves the frame count as the one condition: four frames
    // are too few, the fifth is enough.
    CFeatureLayer recent;
    recent.Release();
    for (int frame = 1; frame <= 4; ++frame) {
        ++g_frameNumber();
        EXPECT_FALSE(recent.CanCleanUp()) << frame;
    }
    ++g_frameNumber();
    EXPECT_TRUE(recent.CanCleanUp());
}

TEST(FeatureLayerTest, AnUnconnectedLayerHasNoExtentNorClass) {
    CFeatureLayer layer;
    // Four different values that add up to 10, so the sum below shows whether the failed call
    // wrote to its outputs.
    double west = 1, north = 2, east = 3, south = 4;
    EXPECT_EQ(layer.GetExtent(&west, &north, &east, &south), long(0x80004005));
    EXPECT_EQ(west + north + east + south, 10.0);
    // The layer throws a bare long, so the code is caught by that type and compared; FAIL() ends
    // the test when nothing is thrown.
    try {
        layer.GetFeatureClass();
        FAIL() << "no throw";
    } catch (long code) {
        EXPECT_EQ(code, long(0x800407D6));
    }
    FEATUREINFO info;
    info.sourceKind = 0;
    // This layer has a FEATUREINFO but no connection, which gives a different code from the layer
    // above that has neither.
    CFeatureLayer nowhere(nullptr, &info, L"nowhere@127.0.0.1:1", L"", false);
    try {
        nowhere.GetFeatureClass();
        FAIL() << "no throw";
    } catch (long code) {
        EXPECT_EQ(code, long(0x800407D7));
    }
    // Changed after the layer was constructed and still seen by GetExtent: the layer reads the
    // caller's FEATUREINFO and keeps no copy. The object must therefore outlive the layer, as it
    // does here by being declared first.
    info.west = -5;
    info.north = 6;
    EXPECT_EQ(nowhere.GetExtent(&west, &north, &east, &south), 0);
    EXPECT_EQ(west, -5.0);
    EXPECT_EQ(north, 6.0);
}

// Writes three points, (0,0), (1,1) and (2,2), with a WGS84 system, so that opening the file does
// not have to ask for one. The dataset is closed when the function returns, which completes the
// file before the caller opens it.
std::wstring MakePointFile(const test::TempFolder &folder) {
    // The drivers must be registered before one can be looked up by name.
    GDALAllRegister();
    const std::string path = (folder / "points.shp").string();
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    std::unique_ptr<GDALDataset> dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer *layer = dataset->CreateLayer("points", &wgs84, wkbPoint, nullptr);
    for (int i = 0; i < 3; ++i) {
        OGRFeature feature(layer->GetLayerDefn());
        OGRPoint point(i, i);
        feature.SetGeometry(&point);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one.
        EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    return platform::Utf8ToWide(path);
}

TEST(FeatureLayerTest, TheProjectRecordRoundTrips) {
    test::TempFolder folder;
    const std::wstring path = MakePointFile(folder);
    // Starts at a value that is not success, so the 0 checked below must have been written by
    // Create.
    long code = -1;
    std::unique_ptr<CFeatureLayer> layer(
        CFeatureLayer::Create(nullptr, path, L"pass word", L"", code));
    ASSERT_TRUE(layer);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(layer->GetGeometryType(), GeometryPoint);
    // A line style on a point layer: what is read back cannot be mistaken for the default that
    // suits the points.
    const std::wstring style = DefaultStyleXML(GeometryLine);
    ASSERT_TRUE(layer->SetStyleXML(style.c_str()));
    layer->SetVisibleMask(5);
    CMemoryStream stream;
    const int32_t written = layer->Save(stream);
    EXPECT_EQ(written, stream.Tell());

    CMemoryStream reading(stream.GetData(), stream.Tell());
    std::unique_ptr<CFeatureLayer> loaded(CFeatureLayer::Load(nullptr, reading, code));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(code, 0);
    // Load has to consume exactly what Save wrote; in a project other data follows the record, and
    // a difference of one byte would shift all of it.
    EXPECT_EQ(reading.Remaining(), 0);
    EXPECT_EQ(loaded->GetLayerInfo(), path);
    EXPECT_EQ(loaded->GetPasswd(), L"pass word");
    EXPECT_EQ(loaded->GetStyleXML(), style);
    EXPECT_EQ(loaded->GetVisibleMask(), 5);
    ASSERT_TRUE(loaded->GetFeatureInfo());
    EXPECT_EQ(loaded->GetFeatureInfo()->wkt, layer->GetFeatureInfo()->wkt);

    // Version 0 has no projection.
    CMemoryStream old;
    // Written by hand: the version, source, password, style and mask. A version 1 record has one
    // more string between the source and the style, so a reader that ignored the version would
    // take the style for something else.
    old.WriteValue(uint8_t(0));
    old.WriteWString(path);
    old.WriteWString(L"");
    old.WriteWString(style);
    old.WriteValue(uint8_t(3));
    CMemoryStream oldReading(old.GetData(), old.Tell());
    std::unique_ptr<CFeatureLayer> fromOld(CFeatureLayer::Load(nullptr, oldReading, code));
    ASSERT_TRUE(fromOld);
    EXPECT_EQ(fromOld->GetStyleXML(), style);
    EXPECT_EQ(fromOld->GetVisibleMask(), 3);
    EXPECT_EQ(oldReading.Remaining(), 0);
}

// A project's layer record may name any source: a server, a GDAL network
// file or a database connection is refused without a request, and listed as
// a failed resource.
TEST(FeatureLayerTest, RecordsNamingRemoteSourcesAreRefusedWithoutARequest) {
    test::ConnectionCounter server;
    // Without a listening port the count of zero at the end would prove nothing.
    ASSERT_NE(server.Port(), 0);
    const std::wstring port = std::to_wstring(server.Port());
    // Covers a plain address, a GDAL network path, a database connection and a prefixed service.
    // The last entry is not remote at all: a path that climbs out of its folder is refused in the
    // same way.
    const std::wstring sources[] = {
        server.Address() + L"/points.shp",
        L"/vsicurl/" + server.Address() + L"/points.shp",
        L"PG:host=127.0.0.1 port=" + port + L" dbname=roads",
        L"wfs:" + server.Address() + L"/wfs",
        L"../points.shp",
    };
    for (const std::wstring &source : sources) {
        SCOPED_TRACE(platform::WideToUtf8(source));
        CMemoryStream record;
        record.WriteValue(uint8_t(1));
        record.WriteWString(source);
        record.WriteWString(L"");
        record.WriteWString(L"");
        record.WriteWString(DefaultStyleXML(GeometryPoint));
        record.WriteValue(uint8_t(1));
        CMemoryStream reading(record.GetData(), record.Tell());
        // Cleared for each source, so the single error expected below belongs to this one.
        ResPacker::instance().ClearLoadInfo();
        long code = 0;
        std::unique_ptr<CFeatureLayer> loaded(CFeatureLayer::Load(nullptr, reading, code));
        EXPECT_FALSE(loaded);
        // Compared as 32 bits, because the code has its top bit set and its value as a long
        // depends on the width of that type.
        EXPECT_EQ(static_cast<uint32_t>(code), 0x800403E9u);
        const auto &errors = ResPacker::instance().GetErrorInfo();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].name, source);
    }
    // Checked once after all the sources, so a connection made for any of them fails the test.
    EXPECT_EQ(server.Count(), 0);
    ResPacker::instance().ClearLoadInfo();
}

TEST(FeatureLayerTest, AStyleThatGivesNothingKeepsTheTextAndDropsTheStyle) {
    CFeatureLayer layer;
    // A good style comes first, so that the failure below has something to drop.
    EXPECT_TRUE(layer.SetStyleXML(DefaultStyleXML(GeometryPolygon).c_str()));
    EXPECT_TRUE(layer.GetLayerStyle());
    EXPECT_FALSE(layer.SetStyleXML(L"<nothing/>"));
    EXPECT_EQ(layer.GetStyleXML(), L"<nothing/>");
    EXPECT_FALSE(layer.GetLayerStyle());
}

} // namespace

#include "render/RequestQueues.h"
#include "scene/CullVisitor.h"
#include "scene/WideView.h"
#include "scene/CInformationTree.h"
#include "FeatureLayer/BlockGridDefinition.h"
#include "platform/azmerot/Azmerot.h"
#include "raster/RasterHost.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "scene/ProjectTestSupport.h"
#include "scene/SceneTestWindow.h"

namespace {

// The view's pass over a two-cell grid: visible cells without a block are
// requested under the queue's cutoff, so a pass in id order queues the near
// cell and then nothing farther.
TEST(FeatureLayerCullTest, RequestsVisibleCellsAndQueuesLoadedBlocks) {
    CFeatureLayer layer;
    ASSERT_TRUE(layer.SetStyleXML(DefaultStyleXML(GeometryPolygon).c_str()));
    // Before the conversion the components are altitude, latitude and longitude, so the second
    // cell lies 0.01 degrees east of the first, roughly 1.1 km.
    kmt::Vector3D near(0.0, 0.0, 0.0), far(0.0, 0.0, 0.01);
    GeodeticToWorld(near);
    GeodeticToWorld(far);
    layer.SetBlockGrid({CFeatureBlockLinker(0, near, 100.0), CFeatureBlockLinker(1, far, 100.0)});
    // Straight above the first cell at 5000 m. The second is about 5120 m away, so once the first
    // has been queued the cutoff keeps the second out.
    kmt::Vector3D eye(5000.0, 0.0, 0.0);
    GeodeticToWorld(eye);
    PublishEyePosition(eye);
    WideView view(eye);
    CullingViewScope scope(&view);
    CullVisitor visitor;
    // The queue is global: both old requests and an old cutoff would change what this pass may
    // queue.
    FeatureBlockRequestQueue.Clear();
    FeatureBlockRequestQueue.ResetCutoff();
    EXPECT_TRUE(layer.Cull(visitor));
    // Two visible cells, but one request: the farther cell was turned away by the cutoff.
    EXPECT_EQ(layer.GetPendingRequests().Get(), 1);
    FeatureBlockRequestQueue.SwapBuffers();
    std::unique_ptr<RequestData> first(FeatureBlockRequestQueue.Pop());
    ASSERT_TRUE(first);
    EXPECT_EQ(static_cast<FeatureRequestData &>(*first).GetBlockID(), 0u);
    FeatureBlockRequestQueue.Clear();
    // Popping alone does not settle the request; the layer is idle once the object is destroyed.
    first.reset();
    EXPECT_TRUE(layer.GetPendingRequests().IsIdle());

    // The view's mask misses the layer's: nothing.
    layer.SetVisibleMask(2);
    // 2 and 4 share no bit, so the layer is skipped before its cells matter.
    visitor.SetViewMask(4);
    EXPECT_FALSE(layer.Cull(visitor));
    // Failed cells are not requested again.
    visitor.SetViewMask(255);
    layer.SetBlockState(0, CFeatureLayer::kBlockFailed);
    layer.SetBlockState(1, CFeatureLayer::kBlockFailed);
    // With the old cutoff still in place the cells could be turned away for their distance, and
    // the test would not show that their failed state is the reason.
    FeatureBlockRequestQueue.ResetCutoff();
    // The pass still counts as done although nothing was requested.
    EXPECT_TRUE(layer.Cull(visitor));
    EXPECT_TRUE(layer.GetPendingRequests().IsIdle());
    // A released layer takes no part.
    layer.Release();
    EXPECT_FALSE(layer.Cull(visitor));
}

} // namespace

namespace {

// The creators' tail, reached as the four creators reach it.
struct FeatureLayerInsertion : CInformationTree {
    using CInformationTree::InsertFeatureLayer;
};

// A layer that could not be made leaves the code as its creation set it; a
// layer whose id the tree already holds is refused and handed to the
// deferred release, which destroys it on the render thread's next pass.
class FeatureLayerCreatorTest : public SceneTest {};

TEST_F(FeatureLayerCreatorTest, NullAndDuplicateLayersJoinNoGroup) {
    const std::string group = NewGroup();
    // Neither a success nor a code of the creators, so finding it unchanged shows that they did
    // not write to it.
    long code = 5;
    EXPECT_EQ(nullptr,
              CInformationTree::CreateFeatureLayerFromFeatureClass(Window(), code, nullptr, group));
    EXPECT_EQ(nullptr, CInformationTree::CreateFeatureLayerFromFeatureClassEx(Window(), code,
                                                                              nullptr, L"", group));
    EXPECT_EQ(code, 5);
    EXPECT_EQ(nullptr, FeatureLayerInsertion::InsertFeatureLayer(window, nullptr, group));

    auto *first = new CFeatureLayer(&window, nullptr, L"a", L"", false);
    ASSERT_EQ(first, FeatureLayerInsertion::InsertFeatureLayer(window, first, group));
    auto *twin = new CFeatureLayer(&window, nullptr, L"b", L"", false);
    // With the GUID of the first layer the twin also has its tree id, which is what the insertion
    // refuses.
    twin->SetGUID(first->GetGUID());
    EXPECT_EQ(nullptr, FeatureLayerInsertion::InsertFeatureLayer(window, twin, group));
    // Asked by the first layer's id, but it is the twin with the same id that waits for release;
    // the first stays in the tree, as the listing below shows.
    EXPECT_TRUE(window.registry.IsDeferred(first->GetID()));
    std::string listed;
    // From the group, 11 leads to its first child; from that child, 13 leads to the next one,
    // which must not exist.
    ASSERT_TRUE(CInformationTree::GetNextItem(Window(), group, 11, listed));
    EXPECT_EQ(listed, first->GetID());
    EXPECT_FALSE(CInformationTree::GetNextItem(Window(), listed, 13, listed)); // no second child
    // Released at once, destroyed after the frames a released layer waits.
    for (int frame = 0; frame < 8; ++frame) {
        ++window.frame.frameNumber;
        window.registry.ProcessDeferred();
    }
    // The eight passes above each advance the window's frame number first, which is more than the
    // five frames a released layer waits. Without the advancing number the twin would wait for
    // good.
    EXPECT_FALSE(window.registry.IsDeferred(first->GetID()));
}

} // namespace

namespace {

// Feature layers (record code 34) through a group file: a local one over a
// shapefile and a served one that cannot connect (no data engine) keep their
// source, password, style and mask. With ORBELUNE_FUZZ_SEED_DIR set, the file
// is also copied there as "feature-layers.tqx", the project-file fuzz
// target's seed of this code.
class FeatureLayerRecords : public ProjectTest {};

TEST_F(FeatureLayerRecords, GroupOfFeatureLayersReadsBack) {
    const std::wstring shapefile = MakePointFile(temp);
    const std::string group = NewGroup(CInformationTree::GetRootID(), L"features");
    long code = -1;
    CFeatureLayer *local = CFeatureLayer::Create(&window, shapefile, L"", L"", code);
    ASSERT_TRUE(local);
    ASSERT_EQ(code, 0);
    // As in the round trip of a single record, a style that does not suit the points shows that
    // the saved text is used.
    const std::wstring lineStyle = DefaultStyleXML(GeometryLine);
    ASSERT_TRUE(local->SetStyleXML(lineStyle.c_str()));
    local->SetVisibleMask(5);
    Add(group, local);
    // Made by the constructor and not by Create, so no connection is needed to obtain the layer.
    auto *served = new CFeatureLayer(&window, nullptr, L"roads@127.0.0.1:8080", L"pass word", false);
    const std::wstring polygonStyle = DefaultStyleXML(GeometryPolygon);
    ASSERT_TRUE(served->SetStyleXML(polygonStyle.c_str()));
    Add(group, served);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("features.tqx"), L"", group));
    if (const char *seeds = std::getenv("ORBELUNE_FUZZ_SEED_DIR"))
        WriteBytes((std::filesystem::path(seeds) / "feature-layers.tqx").wstring(),
                   ReadBytes(PathOf("features.tqx")));

    // The original group goes first, so whatever is found after loading was read from the file.
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    window.registry.ProcessDeferred();
    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("features.tqx"), L"",
                                            CInformationTree::GetRootID()));
    // Loading adds one item at the end of the root; the saved group is its only child and holds
    // the layers in the order they were added.
    const std::vector<CInfoTreeItem *> top = ChildrenOf(LastChildId(CInformationTree::GetRootID()));
    ASSERT_EQ(top.size(), 1u);
    const std::vector<CInfoTreeItem *> children = ChildrenOf(top[0]->GetID());
    ASSERT_EQ(children.size(), 2u);
    auto *localBack = dynamic_cast<CFeatureLayer *>(children[0]);
    auto *servedBack = dynamic_cast<CFeatureLayer *>(children[1]);
    ASSERT_TRUE(localBack && servedBack);
    EXPECT_EQ(localBack->GetType(), 34);
    EXPECT_EQ(localBack->GetLayerInfo(), shapefile);
    // The connection is not part of the file: the layer opened its shapefile again while loading,
    // and the block grid came with it.
    EXPECT_TRUE(localBack->IsConnected());
    EXPECT_GT(localBack->GetBlockCount(), 0u);
    EXPECT_EQ(localBack->GetStyleXML(), lineStyle);
    EXPECT_EQ(localBack->GetVisibleMask(), 5);
    // The scene is not stored either; a loaded layer belongs to the window that loads it.
    EXPECT_EQ(localBack->GetScene(), &window);
    EXPECT_EQ(servedBack->GetLayerInfo(), L"roads@127.0.0.1:8080");
    EXPECT_EQ(servedBack->GetPasswd(), L"pass word");
    // A served layer that cannot connect stays in the group with its source, password and style,
    // so saving the project again does not lose it.
    EXPECT_FALSE(servedBack->IsConnected());
    EXPECT_EQ(servedBack->GetStyleXML(), polygonStyle);
    EXPECT_TRUE(servedBack->GetLayerStyle());
}

// A project names a style nested sixty thousand levels deep: the layer keeps
// the text and has no style, and the host that opens the file goes on. With
// ORBELUNE_FUZZ_SEED_DIR set, the file is copied there as "deep-style.tqx".
TEST_F(FeatureLayerRecords, AStyleNestedTooDeepGivesNoStyle) {
    std::wstring deepStyle = L"<L><Style><Polyline><LineColor><Value>";
    constexpr size_t kLevels = 60000;
    for (size_t i = 0; i < kLevels; ++i)
        deepStyle += L"<a>";
    deepStyle += L"ff00ff00";
    // Every opened level is closed again, so the text is well formed and its depth alone is the
    // reason for the refusal.
    for (size_t i = 0; i < kLevels; ++i)
        deepStyle += L"</a>";
    deepStyle += L"</Value></LineColor></Polyline></Style></L>";

    const std::string group = NewGroup(CInformationTree::GetRootID(), L"deep");
    auto *served = new CFeatureLayer(&window, nullptr, L"roads@127.0.0.1:8080", L"", false);
    // Refused as a style but kept as text, which lets the layer be saved with exactly what it was
    // given.
    EXPECT_FALSE(served->SetStyleXML(deepStyle.c_str()));
    EXPECT_EQ(served->GetStyleXML(), deepStyle);
    EXPECT_FALSE(served->GetLayerStyle());
    Add(group, served);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("deep.tqx"), L"", group));
    if (const char *seeds = std::getenv("ORBELUNE_FUZZ_SEED_DIR"))
        WriteBytes((std::filesystem::path(seeds) / "deep-style.tqx").wstring(),
                   ReadBytes(PathOf("deep.tqx")));

    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    window.registry.ProcessDeferred();
    // Loading parses the nested text a second time, now from the file. It must succeed as a whole,
    // with only the style left out.
    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("deep.tqx"), L"",
                                            CInformationTree::GetRootID()));
    const std::vector<CInfoTreeItem *> top = ChildrenOf(LastChildId(CInformationTree::GetRootID()));
    ASSERT_EQ(top.size(), 1u);
    const std::vector<CInfoTreeItem *> children = ChildrenOf(top[0]->GetID());
    ASSERT_EQ(children.size(), 1u);
    auto *back = dynamic_cast<CFeatureLayer *>(children[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetStyleXML(), deepStyle);
    EXPECT_FALSE(back->GetLayerStyle());
}

} // namespace

namespace {

// The viewer's language, as the viewer installs it, for the object's life.
class ViewerLanguage final : public IRasterHost {
public:
    // Registers the object itself, so it has to stay alive during each call that may ask for the
    // language.
    explicit ViewerLanguage(uint8_t language) : m_language(language) { RasterHost::Set(this); }
    // Leaves no host behind instead of restoring an earlier one, so two of these must not overlap.
    ~ViewerLanguage() { RasterHost::Set(nullptr); }
    uint8_t GetLanguage() const override { return m_language; }
    Kelvoran *GetCurrentDataEngine() const override { return nullptr; }

private:
    uint8_t m_language;
};

// A local layer whose file has no coordinate system asks the chooser, in the
// viewer's language, and takes the system chosen.
TEST(FeatureLayerChooserTest, ALocalLayerWithoutSystemAsksInTheViewersLanguage) {
    test::TempFolder folder;
    GDALAllRegister();
    const std::string path = (folder / "bare.shp").string();
    {
        // The inner block closes the dataset before the layer opens the file.
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        std::unique_ptr<GDALDataset> dataset(
            driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        // The null spatial reference leaves the shapefile without a coordinate system, which is
        // what brings up the chooser.
        OGRLayer *layer = dataset->CreateLayer("bare", nullptr, wkbPoint, nullptr);
        OGRFeature feature(layer->GetLayerDefn());
        OGRPoint point(10, 45);
        feature.SetGeometry(&point);
        ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    char *text = nullptr;
    wgs84.exportToWkt(&text);
    // Copied because exportToWkt allocates the text and the caller has to free it with CPLFree.
    const std::string wkt = text;
    CPLFree(text);
    ViewerLanguage language(3);
    // The answer is set ahead of Create, because the chooser is asked in the middle of that call.
    Azmerot::SetAnswer(Azmerot::kAccepted, wkt);
    long code = -1;
    std::unique_ptr<CFeatureLayer> layer(
        CFeatureLayer::Create(nullptr, platform::Utf8ToWide(path), L"", L"", code));
    EXPECT_EQ(Azmerot::ShownCount(), 1);
    EXPECT_EQ(Azmerot::ShownLanguage(), 3);
    // Withdraws the answer, so a later test does not find an accepted system waiting.
    Azmerot::SetAnswer(0, "");
    ASSERT_TRUE(layer);
    EXPECT_EQ(code, 0);
}

// Served layers connect through the window's data engine: what each record
// the engine holds gives (code, layer, grid).
TEST(FeatureLayerServedTest, ConnectionsByCase) {
    test::TempFolder folder;
    const std::wstring store = (folder / "store.db").wstring();
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    char *text = nullptr;
    wgs84.exportToWkt(&text);
    const std::string wkt = text;
    CPLFree(text);
    BlockGridDefinition definition;
    definition.geometryType = GeometryLine;
    definition.fields = {{L"NAME", FieldText}};
    definition.cells = {{0, 1000.0, 10.0, 45.0}, {1, 1000.0, 10.5, 45.0}};
    CMemoryStream grid;
    definition.Write(grid);
    // The same grid with another version in its first byte; the rest stays valid, so only the
    // version can be the cause of the refusal.
    std::vector<uint8_t> oldGrid(grid.GetData(), grid.GetData() + grid.Tell());
    oldGrid[0] = 2;
    struct Case {
        const wchar_t *layerInfo;
        const uint8_t *engineData;
        size_t engineDataSize;
        bool storedWkt;
        int chooser;
        bool made;
        long code;
        size_t cells;
    };
    // A code other than 0 does not always mean no layer. Without grid data the layer is made with
    // code 1 and no cells, and with an old grid it is made with 0x800403E8. The same code comes
    // without a layer when no system is stored and the chooser gives none; an accepted answer for
    // the same kind of record gives both cells.
    const Case cases[] = {
        {L"lines@127.0.0.1:8080", grid.GetData(), size_t(grid.Tell()), true, 0, true, 0, 2},
        {L"bare@127.0.0.1:8080", nullptr, 0, true, 0, true, 1, 0},
        {L"old@127.0.0.1:8080", oldGrid.data(), oldGrid.size(), true, 0, true, 0x800403E8L, 0},
        {L"nowkt@127.0.0.1:8080", grid.GetData(), size_t(grid.Tell()), false, 0, false,
         0x800403E8L, 0},
        {L"chosen@127.0.0.1:8080", grid.GetData(), size_t(grid.Tell()), false, Azmerot::kAccepted,
         true, 0, 2},
    };
    {
        long result = 0;
        // The writer lives in its own block, so the store is closed before it is opened for
        // reading below.
        auto writer = OpenKelvoranWriter(store, {.create = true}, result);
        ASSERT_TRUE(writer);
        for (const Case &c : cases) {
            FEATUREINFO record;
            record.SetEngineData(c.engineData, uint32_t(c.engineDataSize));
            record.wkt = c.storedWkt ? platform::Utf8ToWide(wkt) : L"";
            record.geographic = 1;
            int32_t id = 0;
            ASSERT_EQ(writer->AddFeatureLayer(c.layerInfo, L"", record, id), 0);
        }
    }
    long result = 0;
    // Declared before the window, which holds only a raw pointer to it, so the engine is destroyed
    // after the window.
    std::unique_ptr<Kelvoran> engine = OpenKelvoran(store, {}, result);
    ASSERT_TRUE(engine);
    SceneTestWindow window;
    window.engine = engine.get();
    ViewerLanguage language(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.layerInfo));
        // Set anew for each case, or the answer accepted in one would carry over to the next.
        Azmerot::SetAnswer(c.chooser, c.chooser == Azmerot::kAccepted ? wkt : "");
        long code = -1;
        std::unique_ptr<CFeatureLayer> layer(
            CFeatureLayer::Create(&window, c.layerInfo, L"", L"", code));
        EXPECT_EQ(bool(layer), c.made);
        EXPECT_EQ(code, c.code);
        // The cells can be counted only where a layer was made; the case without one ends with its
        // code.
        if (layer) {
            EXPECT_EQ(layer->GetBlockCount(), c.cells);
        }
    }
    EXPECT_EQ(Azmerot::ShownLanguage(), 2) << "the chooser speaks the viewer's language";
    Azmerot::SetAnswer(0, "");
    // Registered again (the engine answers 0x800403ED): connected all the same.
    long code = -1;
    // The same source as the first case, which the engine already knows. Its answer is not an
    // error for the layer, which gets its grid of two cells again.
    std::unique_ptr<CFeatureLayer> again(
        CFeatureLayer::Create(&window, L"lines@127.0.0.1:8080", L"", L"", code));
    ASSERT_TRUE(again);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(again->IsConnected());
    EXPECT_EQ(again->GetBlockCount(), 2u);
}

} // namespace
