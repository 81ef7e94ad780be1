/*
 * Checks a scene layer against a real store: how it is created or refused, placed in the tree,
 * saved and loaded, reset, released and kept in step with its registries. Most tests create the
 * city layer through one helper and run cull passes by hand with no loader threads, so paging
 * happens only where a test causes it. Whether a scene is still registered is read from the
 * engine's answer to unregisterSceneLayer, which is true only while a registration exists and also
 * ends it. The last test covers the extent box alone and needs no store.
 */
#include "scenelayer/CSceneLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>

#include <ogr_spatialref.h>

#include "../scene/WideView.h"
#include "SceneLayerFixture.h"
#include "core/ExtentBox.h"
#include "core/FrameValues.h"
#include "scene/CInformationTree.h"
#include "scene/CMemoryStream.h"
#include "scene/CullVisitor.h"
#include "scene/LayerRecordCodec.h"
#include "scene/ResPacker.h"
#include "scene/SceneTypes.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/SceneLayerKinds.h"
#include "scenelayer/SceneRequestData.h"
#include "support/ReportLogCapture.h"

namespace {

using test::kCityX;
using test::kCityY;

// The city centre at height 0 on the 6378137 m sphere, by GDAL.
kmt::Vector3D CentreByGdal() {
    // Both systems are set to the traditional axis order, x before y. Without this GDAL would
    // return EPSG:4326 coordinates latitude first, and lon and lat below would be swapped.
    OGRSpatialReference utm, geographic;
    utm.importFromWkt(test::kSceneUtm50N);
    geographic.importFromEPSG(4326);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toGeographic(
        OGRCreateCoordinateTransformation(&utm, &geographic));
    // Transform works in place: x and y go in as UTM metres and come out as longitude and latitude
    // in degrees.
    double x = kCityX, y = kCityY;
    EXPECT_TRUE(toGeographic && toGeographic->Transform(1, &x, &y));
    const double lon = x * M_PI / 180.0, lat = y * M_PI / 180.0, r = 6378137.0;
    // The latitude is used unchanged as a spherical one, so the result lies exactly 6378137 m from
    // the origin wherever the city is.
    return {r * std::cos(lat) * std::cos(lon), r * std::cos(lat) * std::sin(lon),
            r * std::sin(lat)};
}

// The base fixture holds only the store and the scene. Each test makes its own layer, because
// creating, releasing and reloading it are themselves under test.
class SceneLayerTest : public test::SceneStoreTest {
protected:
    std::unique_ptr<CSceneLayer> CreateCity() {
        // Starts at 1 so that the check for 0 proves that Create wrote the code.
        long code = 1;
        std::unique_ptr<CSceneLayer> layer(CSceneLayer::Create(kCity, kPassword, code));
        EXPECT_EQ(0, code);
        return layer;
    }
    // Runs one cull pass over the layer, as a view would.
    void CullPass(CSceneLayer &layer) {
        // The pass does not advance the frame number; tests that depend on frames set it
        // themselves.
        CullVisitor cull{&window};
        cull.SetViewMask(255);
        layer.accept(cull);
    }
};

TEST_F(SceneLayerTest, NewLayerFromTheStore) {
    std::unique_ptr<CSceneLayer> layer = CreateCity();
    ASSERT_TRUE(layer);
    EXPECT_EQ(33, layer->GetType());
    EXPECT_EQ(m_guid.ToString(), layer->GetID());
    EXPECT_EQ(m_sceneId, layer->GetSceneID());
    EXPECT_TRUE(layer->IsConnected());
    EXPECT_EQ(CSceneLayer::kOpen, layer->GetZkFileStatus());
    EXPECT_EQ(255, layer->GetVisibleMask());
    EXPECT_EQ(5000.0, layer->GetVisibleDistance());
    EXPECT_EQ(zkResourceManageAuto, layer->GetResourceManagePolicy());
    ASSERT_NE(nullptr, layer->GetRootNode());
    EXPECT_EQ(1u, layer->GetRootNode()->GetID());
    EXPECT_EQ(CSceneNode::kNotLoaded, layer->GetRootNode()->GetState());
    // The scene's centre is compared with an independent GDAL computation, to within a millimetre.
    const kmt::Vector3D expected = CentreByGdal();
    const kmt::Vector3D centre = layer->GetCenterEP();
    EXPECT_LT((centre - expected).Length(), 0.001) << centre.x << " " << expected.x;

    // Constructing a layer directly skips the registration that Create performs, so it has no
    // scene and its centre stays at the zero vector.
    CSceneLayer unconnected(MyGUID::Create());
    EXPECT_FALSE(unconnected.IsConnected());
    EXPECT_EQ(0.0, unconnected.GetCenterEP().Length());
}

// Refusals of the engine come back as its codes; the password is never
// written to a log.
TEST_F(SceneLayerTest, RefusedRegistrations) {
    // The capture starts before the first attempt, so the check at the end covers every refusal in
    // the test.
    test::ReportLogCapture log;
    struct Case {
        const wchar_t *info;
        const wchar_t *password;
        long code;
    };
    // The wrong password contains the fragment Pa55 that is later searched for in the log, so
    // logging the rejected text would be noticed too.
    const Case cases[] = {
        {kCity, L"wrong-Pa55word", kelvoran::kWrongPassword},
        {L"no-such.scene", kPassword, kelvoran::kResourceNotFound},
    };
    for (const Case &c : cases) {
        long code = 0;
        EXPECT_EQ(nullptr, CSceneLayer::Create(c.info, c.password, code));
        EXPECT_EQ(c.code, code);
    }
    // Without a data engine nothing can register.
    window.engine = nullptr;
    // Only the null result is checked here; the code for a missing engine is left open.
    long code = 0;
    EXPECT_EQ(nullptr, CSceneLayer::Create(kCity, kPassword, code));
    EXPECT_FALSE(log.Contains(L"Pa55"));
}

// A scene GUID that does not parse gives no layer, and the scene is
// registered no longer.
TEST_F(SceneLayerTest, UnparsableSceneGuidUnregistersTheScene) {
    SCENEINFO scene;
    // The text has 10 characters; wcsncpy fills the other 26 of the 36 with zeros, so nothing
    // uninitialised is left in that range.
    std::wcsncpy(scene.guid, L"not-a-guid", 36);
    scene.wkt = L"";
    // Widening one char at a time is right only for ASCII text.
    for (const char *c = test::kSceneUtm50N; *c; ++c)
        scene.wkt.push_back(wchar_t(*c));
    uint32_t id = 0;
    ASSERT_EQ(0, m_writer->AddSceneLayer(L"bad.scene", L"", scene, id));
    long code = 0;
    EXPECT_EQ(nullptr, CSceneLayer::Create(L"bad.scene", L"", code));
    // A result of false means the engine no longer knows the id, so the failed Create undid its
    // own registration.
    EXPECT_FALSE(m_engine->unregisterSceneLayer(id)) << "left registered";
}

TEST_F(SceneLayerTest, CreateSceneLayerInTheTree) {
    long code = 0;
    EXPECT_EQ(nullptr,
              CInformationTree::CreateSceneLayer(Window(), code, kPassword, kCity, "missing"));
    EXPECT_EQ(SceneResult::kNoSuchGroup, code);

    CSceneLayer *first =
        CInformationTree::CreateSceneLayer(Window(), code, kPassword, kCity, "__ROOT__");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0, code);
    // The second layer comes from the same scene and so has the same ID, which the tree accepts
    // once.
    EXPECT_EQ(nullptr,
              CInformationTree::CreateSceneLayer(Window(), code, kPassword, kCity, "__ROOT__"));
    EXPECT_EQ(SceneResult::kDuplicateId, code);
    // The refused copy is released on the render thread; the first layer
    // keeps its registration and its place.
    window.registry.ProcessDeferred();
    // A released layer may go only after more than two frames. Advancing by 5 passes that wait, so
    // the second ProcessDeferred can destroy the copy, and the checks below see the effect of its
    // destruction on the first layer.
    window.frame.frameNumber += 5;
    window.registry.ProcessDeferred();
    EXPECT_TRUE(first->IsConnected());
    EXPECT_TRUE(m_engine->unregisterSceneLayer(m_sceneId)) << "the copy unregistered the scene";

    EXPECT_EQ(nullptr,
              CInformationTree::CreateSceneLayer(Window(), code, L"wrong", kCity, "__ROOT__"));
    EXPECT_EQ(kelvoran::kWrongPassword, code);
}

// Blocks as saved, and the older versions by hand.
TEST_F(SceneLayerTest, ProjectBlocks) {
    std::unique_ptr<CSceneLayer> layer = CreateCity();
    layer->SetVisibleMask(6);
    layer->SetVisibleDistance(1234.5);
    layer->SetGroupVisiability(9, 0);
    layer->SetGroupVisiability(3, 7);
    CMemoryStream saved;
    // The stream began empty, so the returned size must equal its position. The first byte is the
    // block's version, 2.
    const int32_t written = layer->Save(saved);
    EXPECT_EQ(saved.Tell(), written);
    EXPECT_EQ(2, saved.GetData()[0]);

    // Writes a block field by field: version, scene, password, a proxy count of 0 and the mask 5.
    // Version 1 adds the visible distance, and version 2 adds the group count with an id and a
    // visibility for each group.
    auto block = [&](uint8_t version, bool distance, bool groups) {
        CMemoryStream out;
        out.WriteValue(version);
        out.WriteWString(kCity);
        out.WriteWString(kPassword);
        out.WriteValue(int32_t(0));
        out.WriteValue(uint8_t(5));
        if (distance)
            out.WriteValue(777.0);
        if (groups) {
            out.WriteValue(int32_t(1));
            out.WriteValue(uint64_t(42));
            out.WriteValue(uint8_t(3));
        }
        return std::vector<uint8_t>(out.GetData(), out.GetData() + out.Tell());
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> stream;
        uint8_t mask;
        double distance;
        size_t groups;
    };
    // Fields a block lacks keep the defaults of a new layer: version 0 ends after the mask, so the
    // distance stays 5000 and there are no groups. The cut version 2 block behaves the same,
    // although its version promises more.
    Case cases[] = {
        {"version 0", block(0, false, false), 5, 5000.0, 0},
        {"version 1", block(1, true, false), 5, 777.0, 0},
        {"version 2", block(2, true, true), 5, 777.0, 1},
        {"version 2 cut after the mask", block(2, false, false), 5, 5000.0, 0},
        {"saved", std::vector<uint8_t>(saved.GetData(), saved.GetData() + saved.Tell()), 6,
         1234.5, 2},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryStream in(c.stream.data(), int32_t(c.stream.size()));
        long code = 1;
        std::unique_ptr<CSceneLayer> read(CSceneLayer::Load(m_guid, in, code));
        ASSERT_TRUE(read);
        EXPECT_EQ(0, code);
        EXPECT_TRUE(read->IsConnected());
        EXPECT_EQ(c.mask, read->GetVisibleMask());
        EXPECT_EQ(c.distance, read->GetVisibleDistance());
        EXPECT_EQ(c.groups, read->GetGroupCount());
        EXPECT_EQ(kPassword, read->GetPasswd());
        // Nothing may be left over: in a project file, unread bytes would shift whatever is read
        // next.
        EXPECT_EQ(0, in.Remaining());
        // Only one layer holds the scene at a time in this test.
        read->Release();
    }
}

// A damaged proxy count over a block cut short stops at the first record
// that is not there instead of reading billions of empty ones.
TEST_F(SceneLayerTest, ADamagedProxyCountStopsAtTheEndOfTheBlock) {
    CMemoryStream out;
    out.WriteValue(uint8_t(2));
    out.WriteWString(kCity);
    out.WriteWString(kPassword);
    // The count claims 2,147,483,647 proxies, but only 9 bytes follow it. No proxy is made, and
    // the mask keeps its default of 255 instead of taking a value from those bytes.
    out.WriteValue(int32_t(0x7FFFFFFF));
    out.WriteValue(uint8_t(0));
    out.WriteValue(uint64_t(7));
    CMemoryStream in(out.GetData(), out.Tell());
    long code = 1;
    std::unique_ptr<CSceneLayer> read(CSceneLayer::Load(m_guid, in, code));
    ASSERT_TRUE(read);
    EXPECT_EQ(0u, read->GetProxyCount());
    EXPECT_EQ(255, read->GetVisibleMask()) << "settings after the cut keep their values";
    read->Release();
}

// A scene that cannot register keeps the layer with what it saved, and one
// load-error entry that names the scene, not the password.
TEST_F(SceneLayerTest, UnregisteredSceneLoadsUnconnected) {
    std::unique_ptr<CSceneLayer> layer = CreateCity();
    layer->SetVisibleMask(3);
    layer->SetVisibleDistance(900.0);
    layer->SetGroupVisiability(11, 1);
    CMemoryStream saved;
    layer->Save(saved);
    layer->Release();

    // The load errors are kept in a shared instance, so entries from earlier loads would upset the
    // count of exactly one below.
    ResPacker::instance().ClearLoadInfo();
    m_engine->InjectFault(kelvoran::Operation::RegisterSceneLayer, kelvoran::Fault::Fail);
    // A GUID different from the scene's shows that an unconnected layer takes its ID from the
    // caller, as there is no registration to supply one.
    const MyGUID savedGuid = MyGUID::Create();
    CMemoryStream in(saved.GetData(), saved.Tell());
    long code = 0;
    std::unique_ptr<CSceneLayer> read(CSceneLayer::Load(savedGuid, in, code));
    // The fault must be cleared before Connect is tried below, or that registration could fail as
    // well.
    m_engine->ClearFaults();
    ASSERT_TRUE(read);
    EXPECT_TRUE(kelvoran::IsFailure(code));
    EXPECT_EQ(0u, read->GetSceneID());
    EXPECT_FALSE(read->IsConnected());
    EXPECT_EQ(savedGuid.ToString(), read->GetID());
    EXPECT_EQ(3, read->GetVisibleMask());
    EXPECT_EQ(900.0, read->GetVisibleDistance());
    EXPECT_EQ(1, read->GetGroupVisiability(11));
    const std::vector<LoadErrorInfo> &errors = ResPacker::instance().GetErrorInfo();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(33, errors[0].objectType);
    EXPECT_EQ(kCity, errors[0].name);
    EXPECT_EQ(int32_t(code), errors[0].errorCode);
    ResPacker::instance().ClearLoadInfo();

    // Connected later, it binds to the scene again.
    EXPECT_EQ(0, read->Connect());
    EXPECT_TRUE(read->IsConnected());
    EXPECT_EQ(m_sceneId, read->GetSceneID());
}

// The codec registered for type 33 writes and reads the layer's block.
TEST_F(SceneLayerTest, ProjectRecordRoundTrip) {
    // The codec has to be registered before it can be looked up by type.
    RegisterSceneLayerKinds();
    ILayerRecordCodec *codec = LayerRecordCodecs::Find(33);
    ASSERT_NE(nullptr, codec);
    std::unique_ptr<CSceneLayer> layer = CreateCity();
    layer->SetVisibleMask(2);
    layer->SetGroupVisiability(5, 4);
    CMemoryStream out;
    codec->Save(*layer, out);
    // The ID is copied because the layer is destroyed before the block is read back.
    const std::string id = layer->GetID();
    layer->Release();
    layer.reset();
    CMemoryStream in(out.GetData(), out.Tell());
    long error = 1;
    std::unique_ptr<CInfoTreeItem> item(codec->Load(id, in, error));
    // The codec returns the base item, which keeps ownership; read only borrows it.
    auto *read = dynamic_cast<CSceneLayer *>(item.get());
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(id, read->GetID());
    EXPECT_TRUE(read->IsConnected());
    EXPECT_EQ(2, read->GetVisibleMask());
    EXPECT_EQ(4, read->GetGroupVisiability(5));
    read->Release();
}

TEST_F(SceneLayerTest, EntityRegistryAndReset) {
    std::unique_ptr<CSceneLayer> layer = CreateCity();
    // Declared after the layer, the entities are destroyed before it. Neither was read from a
    // record, so both have the zero GUID and collide in the registry.
    CSceneEntity first(layer.get()), second(layer.get());
    EXPECT_TRUE(layer->AddEntity(&first));
    EXPECT_FALSE(layer->AddEntity(&second)); // the same (zero) GUID
    EXPECT_EQ(&first, layer->GetEntity(first.GetID()));
    // Removing the refused twin leaves the original registered.
    EXPECT_FALSE(layer->RemoveEntityIfRegistered(&second));
    EXPECT_EQ(&first, layer->GetEntity(first.GetID()));
    EXPECT_TRUE(layer->RemoveEntity(first.GetID()));
    EXPECT_FALSE(layer->RemoveEntity(first.GetID()));
}

// Close, then Open: the next cull pass drops everything paged in and the
// root is fetched anew.
TEST_F(SceneLayerTest, CloseThenOpenResetsAtTheNextCullPass) {
    test::IndexPage page(1);
    test::EntityRecord entity;
    // The root, node 1, gets one entity and one child, node 2, so the reset has both lists to
    // empty.
    page.Node(1, {entity}, {{2}});
    PutPage(m_sceneId, 1, page.Blob());
    std::unique_ptr<CSceneLayer> layer = CreateCity();
    // Asking for the proxy loads the root page at once: no loader runs here, yet the root is
    // loaded and its entity registered when the call returns.
    ASSERT_NE(nullptr, layer->GetEntityProxy(entity.guid));
    EXPECT_EQ(CSceneNode::kLoaded, layer->GetRootNode()->GetState());
    EXPECT_EQ(1u, layer->GetEntityCount());
    EXPECT_EQ(1u, layer->GetProxyCount());
    // Once added, the model belongs to the layer, so the test does not delete it; the reset below
    // must drop it.
    EXPECT_TRUE(layer->AddModel(77, CSceneModel::Create(1, layer.get(), 77)));

    EXPECT_EQ(CSceneLayer::kClosed, layer->Close());
    CullPass(*layer);
    EXPECT_EQ(CSceneNode::kLoaded, layer->GetRootNode()->GetState()) << "closed: untouched";
    // Open only marks the layer as reopened. The cull pass does the reset and then moves the
    // status to kOpen.
    EXPECT_EQ(CSceneLayer::kReopened, layer->Open());
    CullPass(*layer);
    EXPECT_EQ(CSceneLayer::kOpen, layer->GetZkFileStatus());
    EXPECT_TRUE(layer->GetRootNode()->GetChildList().empty());
    EXPECT_TRUE(layer->GetRootNode()->GetEntitylist().empty());
    EXPECT_EQ(0u, layer->GetEntityCount());
    EXPECT_EQ(0u, layer->GetProxyCount());
    EXPECT_EQ(0u, layer->GetModelCount());
    // The root node object survives the reset, empty and not loaded, so it can be requested again.
    EXPECT_EQ(CSceneNode::kNotLoaded, layer->GetRootNode()->GetState());
}

// Released, the layer waits more than two frames and for its requests; the
// memory monitor never takes it.
TEST_F(SceneLayerTest, ReleasedLayerBecomesCleanable) {
    std::unique_ptr<CSceneLayer> layer = CreateCity();
    EXPECT_FALSE(layer->CanCleanUp());
    CullPass(*layer); // enters the reclaim queue
    EXPECT_NE(nullptr, layer->GetQueue());
    // Release stamps the layer with the current frame, so the number is set first and the wait
    // counts from 5000.
    window.frame.frameNumber = 5000;
    FrameContextScope scope(window.frame);
    layer->Release();
    EXPECT_EQ(nullptr, layer->GetQueue());
    EXPECT_EQ(5000u, layer->GetReleaseFrame());
    EXPECT_FALSE(m_engine->unregisterSceneLayer(m_sceneId)) << "Release unregisters";
    // A request for the layer holds it back for as long as the request object exists.
    auto *pending = new SceneNodeRequestData(layer.get(), 1);
    struct Case {
        uint32_t frame;
        bool pending;
        bool cleanable;
    };
    // 5002 is only two frames after 5000, which is too early. 5003 is three frames after, but the
    // pending request still blocks; once it is deleted, the same frame allows the cleanup.
    for (const Case &c : {Case{5002, true, false}, Case{5003, true, false},
                          Case{5003, false, true}}) {
        window.frame.frameNumber = c.frame;
        if (!c.pending && pending) {
            delete pending;
            pending = nullptr;
        }
        EXPECT_EQ(c.cleanable, layer->CanCleanUp()) << c.frame;
    }
    delete pending;
}

// Release reaches the engine the layer registered with, whatever window is
// current then.
TEST_F(SceneLayerTest, ReleaseUnregistersOnItsOwnEngine) {
    std::unique_ptr<CSceneLayer> layer = CreateCity();
    long result = 0;
    // A second engine on the same store file becomes the window's current one, while the layer's
    // registration is with m_engine.
    std::unique_ptr<Kelvoran> other = OpenKelvoran((m_folder / "store.db").wstring(), {}, result);
    ASSERT_TRUE(other);
    window.engine = other.get();
    layer->Release();
    EXPECT_FALSE(m_engine->unregisterSceneLayer(m_sceneId));
}

TEST_F(SceneLayerTest, GroupsAndProxyLists) {
    std::unique_ptr<CSceneLayer> layer = CreateCity();
    // A group that was never set reads as 255, fully visible.
    EXPECT_EQ(255, layer->GetGroupVisiability(4));
    layer->SetGroupVisiability(4, 2);
    EXPECT_EQ(2, layer->GetGroup(4)->visibility);
    // An unknown GUID still gets a proxy, and asking again returns the same object.
    CEntityProxy *proxy = layer->GetEntityProxy(MyGUID::Create());
    ASSERT_NE(nullptr, proxy);
    EXPECT_EQ(layer->GetID() + "/" + proxy->GetGUID().ToString(), proxy->GetID());
    EXPECT_EQ(proxy, layer->GetEntityProxy(proxy->GetGUID()));
    // The call empties the list it is given, so the stale entry goes. The new proxy is not listed,
    // as no entity of that GUID has been loaded.
    std::list<std::string> ids{"stale"};
    EXPECT_EQ(0, layer->GetEntityProxyList(ids, zkEntityListAll));
    EXPECT_TRUE(ids.empty());
}

TEST_F(SceneLayerTest, ModelRegistry) {
    std::unique_ptr<CSceneLayer> layer = CreateCity();
    CSceneModel *model = CSceneModel::Create(1, layer.get(), 0x99);
    EXPECT_TRUE(layer->AddModel(0x99, model));
    // A refused model stays with the caller, hence the unique_ptr.
    std::unique_ptr<CSceneModel> twin(CSceneModel::Create(1, layer.get(), 0x99));
    EXPECT_FALSE(layer->AddModel(0x99, twin.get()));
    // Under the keep policy the layer refuses to give up a model, even when asked for it directly.
    layer->SetResourceManagePolicy(zkResourceManageKeep);
    EXPECT_FALSE(layer->RemoveModel(model));
    EXPECT_TRUE(layer->IsModelLoaded(0x99));
    layer->SetResourceManagePolicy(zkResourceManageAuto);
    EXPECT_TRUE(layer->RemoveModel(model));
    EXPECT_FALSE(layer->RemoveModel(model));
    // RemoveModel takes the model out of the registry without destroying it, so ownership is back
    // with the test.
    delete model;
}

TEST(ExtentBoxTest, SetAndCopy) {
    ExtentBox box;
    box.Set({0, 0, 0}, {1, 2, 3});
    EXPECT_EQ(ExtentBox::kExtent, box.GetState());
    // In y the maximum 4 is below the minimum 5, so Set rejects the corners as a whole: a box that
    // had an extent keeps its old maximum of 2 there, and a new box stays empty.
    const double low[3] = {5, 5, 5}, below[3] = {6, 4, 6};
    box.Set(low, below); // maximum below the minimum in y
    EXPECT_EQ(2.0, box.Maximum()[1]);
    ExtentBox empty;
    empty.Set(low, below);
    EXPECT_EQ(ExtentBox::kEmpty, empty.GetState());

    ExtentBox noCorners;
    noCorners.Set({1, 1, 1}, {2, 2, 2});
    noCorners.SetState(ExtentBox::kNoCorners);
    // The box takes over the array. A copy must not share it, or both boxes would free the same
    // memory, so the copy's buffer is null.
    noCorners.AdoptBuffer(new double[4]);
    const ExtentBox copy(noCorners);
    EXPECT_EQ(ExtentBox::kNoCorners, copy.GetState());
    // In this state the corners carry no meaning, so the copy has zeros instead of the source's 1s
    // and 2s.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0.0, copy.Minimum()[i]);
        EXPECT_EQ(0.0, copy.Maximum()[i]);
    }
    EXPECT_EQ(nullptr, copy.GetBuffer());
    // With a real extent the corners are copied: the maximum in z is still 3 from the first Set.
    const ExtentBox extent(box);
    EXPECT_EQ(ExtentBox::kExtent, extent.GetState());
    EXPECT_EQ(3.0, extent.Maximum()[2]);
    EXPECT_EQ(nullptr, extent.GetBuffer());
}

} // namespace
