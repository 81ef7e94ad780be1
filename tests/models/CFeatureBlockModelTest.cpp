// Model blocks: one model per point feature, their placement on the ground,
// their part of the cull pass, and their picks.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "FeatureLayer/BlockPublishing.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "FeatureLayer/FeatureBlockKinds.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "ModelTestImporters.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "models/CFeatureBlockModel.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "support/WorldPoint.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "scene/CMemoryStream.h"
#include "scene/CullVisitor.h"
#include "scene/SceneTestWindow.h"
#include "scene/WideView.h"
#include "support/StubSceneWindow.h"
#include "support/TempFolder.h"

namespace {

// Degrees, in the order a point's x and y take them. At this latitude 0.001 degrees of longitude
// is about 72 m, which sets the spacing of the models in the tests below.
constexpr double kLongitude = 10.0, kLatitude = 50.0;

using test::UpAt;

// Numbers such as altitude, scale and distance limits are handed to the style as text; the block
// has to turn them into numbers itself.
StyleValuePtr Constant(const wchar_t *text) {
    return StyleValuePtr(new CStyleValue(platform::_variant_t(text)));
}

// A 10 m cube centred on the model's origin (radius 5 from the importer).
class CentredCubeImporter : public IFileImporter {
public:
    std::wstring getExtension() const override { return L"cube"; }
    // The path is ignored and a fresh mesh is made per call, so this importer succeeds even for a
    // file that does not exist.
    int importStatic(const std::wstring &, CModelMesh **mesh) override {
        *mesh = test::CubeImporter::MakeCube(-5.0f, 5.0f);
        return 0;
    }
    int importAnimated(const std::wstring &, CXObjectImptor **) override { return 5; }
};

// A model counting the reads of its mesh.
class CountingModel : public CModel {
public:
    CountingModel() : CModel(Owned{}) {}
    int32_t GetVBPointer(kmt::Matrix4D &matrix, float *&vertices) override {
        // Counted before the base class is asked, so a read that fails there counts as well.
        ++meshReads;
        return CModel::GetVBPointer(matrix, vertices);
    }
    // Static because the block creates its models itself and a test has no model in hand
    // beforehand. The value therefore outlives a test, and SetUp has to zero it.
    static inline std::atomic<int> meshReads{0};
};

// The using declarations make the inherited members reachable from the tests, and NewModel puts a
// CountingModel in place of the plain one, so mesh reads can be observed.
class ModelBlockProbe : public CFeatureBlockModel {
public:
    using CFeatureBlockModel::CFeatureBlockModel;
    using CFeatureBlockModel::m_focusSet;
    using CFeatureBlockModel::m_vertexBuffer;

protected:
    CModel *NewModel() const override { return new CountingModel; }
};

// Has the signature the block registry expects; the third argument is not needed here. The caller
// gets a new block, which Build puts into a unique_ptr.
CFeatureBlock *MakeProbe(CFeatureLayer *layer, int64_t blockId, int32_t) {
    return new ModelBlockProbe(layer, blockId);
}

// A feature: id and its points (longitude, latitude degrees, altitude).
struct PointsFeature {
    uint32_t id;
    std::vector<kmt::Vector3D> points;
};

class ModelBlockTest : public testing::Test {
protected:
    void SetUp() override {
        // Replaces the registry's entry for model styles, so that CFeatureBlock::Create yields a
        // ModelBlockProbe. The entry is shared state, and TearDown must put the regular factory
        // back or later tests would get probes.
        FeatureBlockKinds::Register(CFeatureStyle::Model, &MakeProbe);
        m_info.sourceKind = 0;
        m_info.geographic = 1;
        m_layer.SetFeatureInfo(&m_info);
        // One text field, matching the single WriteText per feature in Record. Adding a field here
        // means writing another value there.
        m_layer.SetFields({{L"NAME", FieldText}});
        m_modelFile = (m_folder.Path() / "tower.cube").wstring();
        // The bytes do not matter, as the importer never opens the path, but the file has to
        // exist: features with a missing model file are expected to be left out.
        test::WriteFileBytes(m_modelFile, "cube");
        CountingModel::meshReads = 0;
    }
    void TearDown() override {
        FeatureBlockKinds::Register(CFeatureStyle::Model, &CFeatureBlockModel::Make);
    }

    // Installs a new model style in the layer, replacing the previous one, so settings from an
    // earlier call do not carry over. Further values are set through the returned reference before
    // Build. An empty file name selects the fixture's own model file.
    CFeatureStyleModel &Models(AltitudeMode mode = AltitudeAbsolute, const std::wstring &file = {}) {
        auto style = std::make_unique<CFeatureStyleModel>();
        style->m_eAltitudeMode = mode;
        const std::wstring path = file.empty() ? m_modelFile : file;
        style->m_pURL = StyleValuePtr(new CStyleValue(platform::_variant_t(path.c_str())));
        // Taken before the move: afterwards the unique_ptr is null, while the object lives on in
        // the layer.
        CFeatureStyleModel &kept = *style;
        m_layer.SetLayerStyle(std::move(style));
        return kept;
    }

    // Writes features in the form CFeatureBlock::Create reads: for each one its id, the text of
    // its one field, then its points. Finish must come before the bytes are copied out, and Tell
    // then gives their number.
    static std::vector<uint8_t> Record(const std::vector<PointsFeature> &features) {
        CMemoryStream stream;
        FeatureBlockRecordWriter writer(stream);
        for (const PointsFeature &feature : features) {
            writer.BeginFeature(feature.id);
            writer.WriteText("f" + std::to_string(feature.id));
            writer.WriteGeometry({}, feature.points);
        }
        writer.Finish();
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
    }

    // Goes through the real creation path, so the layer's current style decides the kind of block.
    // The result is null if that is not a ModelBlockProbe. The block is not published, so its
    // features have no proxies; picks that need them use BuildInLayer.
    std::unique_ptr<ModelBlockProbe> Build(const std::vector<PointsFeature> &features,
                                           ISceneWindow *scene = nullptr, int64_t blockId = 1) {
        const std::vector<uint8_t> record = Record(features);
        CFeatureBlock *block = CFeatureBlock::Create(scene, blockId, &m_layer, record.data(),
                                                     int32_t(record.size()));
        return std::unique_ptr<ModelBlockProbe>(dynamic_cast<ModelBlockProbe *>(block));
    }

    // Handed to the layer (which owns it then), so that features have proxies.
    ModelBlockProbe *BuildInLayer(const std::vector<PointsFeature> &features,
                                  int64_t blockId = 1) {
        std::unique_ptr<ModelBlockProbe> block = Build(features, nullptr, blockId);
        if (!block || !test::PublishBlock(m_layer, *block))
            return nullptr;
        // Ownership is given up only after publishing succeeded; on the failure path above, the
        // unique_ptr still deletes the block. The returned pointer is good for as long as the
        // layer keeps the block.
        return block.release();
    }

    // A missing proxy gives an empty string, so a comparison fails with a readable message instead
    // of dereferencing null.
    std::string ProxyId(unsigned id) {
        CGeometryProxy *proxy = m_layer.GetGeometryProxy(id);
        return proxy ? proxy->GetID() : std::string();
    }

    static PointsFeature At(uint32_t id, double altitude = 0.0) {
        return {id, {{kLongitude, kLatitude, altitude}}};
    }

    // Declaration order matters here: members are destroyed in reverse, so the layer goes first,
    // before the feature info it was given by pointer and before the importer's scope ends.
    test::ImporterScope m_scope{new CentredCubeImporter};
    test::TempFolder m_folder;
    std::wstring m_modelFile;
    FEATUREINFO m_info;
    CFeatureLayer m_layer;
};

TEST_F(ModelBlockTest, AMultipointGetsOneModelAtItsFirstPoint) {
    CFeatureStyleModel &style = Models();
    style.m_pAltitude = Constant(L"20");
    style.m_pScale = Constant(L"2");
    style.m_pLODMax = Constant(L"5000");
    // The first point's altitude of 30 and the style's 20 add up to the 50 m expected below. The
    // other two points lie a degree or more away, so using them would show in the position.
    const auto block = Build({{7, {{kLongitude, kLatitude, 30.0}, {11.0, 51.0, 0.0}, {12.0, 52.0, 0.0}}}});
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetFeatureRecords().size(), 1u);
    ASSERT_EQ(block->GetRenderables().size(), 1u);
    const FeatureDrawRecord &record = block->GetFeatureRecords()[0];
    auto *model = dynamic_cast<CModel *>(record.renderable);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(record.featureId, 7u);
    EXPECT_EQ(record.group, -1);
    EXPECT_EQ(record.firstVertex, -1);
    EXPECT_DOUBLE_EQ(record.givenHeight, 50.0);
    EXPECT_DOUBLE_EQ(record.placedHeight, 50.0);
    EXPECT_NEAR(kmt::Distance(model->GetPosition(), test::WorldPoint(kLongitude, kLatitude, 50.0)), 0.0, 1e-6);
    EXPECT_NEAR(kmt::Distance(block->GetGeometryPosEP(7), model->GetPosition()), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(model->GetScaleFactor(), 2.0);
    EXPECT_DOUBLE_EQ(model->GetMaxVisibilityDistance(), 5000.0);
    EXPECT_DOUBLE_EQ(model->GetMinVisibilityDistance(), 0.0);
    EXPECT_FLOAT_EQ(record.radius, model->GetBSRadius());
    // The block's sphere holds the model's.
    EXPECT_LE(kmt::Distance(block->GetCenter(), model->GetPosition()) + model->GetBSRadius(),
              block->GetRadius() + 1e-3);
    EXPECT_EQ(block->GetEffectIndex(), 2);
    // The model file is one of the layer's resource files.
    EXPECT_EQ(m_layer.GetResourceFiles().count(m_modelFile), 1u);
}

TEST_F(ModelBlockTest, AFeatureWhoseModelCannotLoadIsLeftOut) {
    Models(AltitudeAbsolute, (m_folder.Path() / "missing.cube").wstring());
    const auto block = Build({At(1), At(2)});
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->GetFeatureRecords().empty());
    EXPECT_TRUE(block->GetRenderables().empty());
    // Asking for a feature that has no record is allowed and gives the zero vector.
    const kmt::Vector3D zero = block->GetGeometryPosEP(1);
    EXPECT_EQ(zero.x, 0.0);
    EXPECT_EQ(zero.y, 0.0);
    EXPECT_EQ(zero.z, 0.0);
    // Another kind of style makes no model block.
    m_layer.SetLayerStyle(std::make_unique<CFeatureStylePolygon2D>());
    // The cast accepts both outcomes, a block of another class and no block at all.
    EXPECT_FALSE(dynamic_cast<ModelBlockProbe *>(Build({At(1)}).get()));
}

TEST_F(ModelBlockTest, RelativeModelsFollowTheGroundTwentyAtATime) {
    Models(AltitudeRelativeToGround);
    // Flat ground at 100 m everywhere, so a model given 20 m must end up at 120 m.
    StubSceneWindow scene([](double, double) { return 100.0; });
    m_layer.SetDEMMode(true);
    std::vector<PointsFeature> features;
    for (uint32_t id = 1; id <= 45; ++id)
        features.push_back({id, {{kLongitude + 0.001 * id, kLatitude, 20.0}}});
    const auto block = Build(features, &scene);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetFeatureRecords().size(), 45u);
    // Cleared by hand, so that a pending upload seen in the loop can only come from
    // OnAltitudeUpdate.
    block->m_vertexBuffer.SetNeedUpload(false);
    // 45 models at 20 a call: the first call reaches 20, the second 40, and the third does the
    // last 5 and returns true. The upload is requested only with that last call, not after a
    // partial batch.
    for (bool done : {false, false, true}) {
        EXPECT_EQ(block->OnAltitudeUpdate(), done);
        EXPECT_EQ(block->GetVertexBuffer().IsUploadPending(), done);
    }
    // Every model stands its given height above the ground.
    for (const FeatureDrawRecord &record : block->GetFeatureRecords()) {
        auto *model = dynamic_cast<CModel *>(record.renderable);
        const kmt::Vector3D expected =
            test::WorldPoint(kLongitude + 0.001 * record.featureId, kLatitude, 120.0);
        EXPECT_NEAR(kmt::Distance(model->GetPosition(), expected), 0.0, 1e-3) << record.featureId;
    }
}

// The block is held here and not by the layer. As a member of the derived class it is destroyed
// before the layer it refers to, and the visitor goes before the window it points at.
class ModelBlockCullTest : public ModelBlockTest {
protected:
    // The culled models' parts in both queues.
    size_t Queued() {
        // Empties both queues, so the count covers this one cull and not the ones before.
        m_cull.Reset();
        EXPECT_TRUE(m_block->Cull(&m_cull));
        return m_cull.GetOpaqueQueue().size() + m_cull.GetTransparentQueue().size();
    }
    std::unique_ptr<ModelBlockProbe> m_block;
    SceneTestWindow m_window;
    CullVisitor m_cull{&m_window};
};

TEST_F(ModelBlockCullTest, ModelsAreQueuedWithinTheirDistanceWindow) {
    // The eye 12,000 m above the model's centre (5 m above its foot).
    WideView view(test::WorldPoint(kLongitude, kLatitude, 12005.0));
    CullingViewScope scope(&view);
    struct Case {
        const wchar_t *lodMax; // null: the default 10,000,000 m
        size_t queued;
    };
    // With the eye 12,000 m away, a limit of 10,000 m hides the model and 13,000 m shows it;
    // without a limit the default is far beyond reach.
    for (const Case &c : {Case{nullptr, 1u}, Case{L"10000", 0u}, Case{L"13000", 1u}}) {
        CFeatureStyleModel &style = Models();
        if (c.lodMax)
            style.m_pLODMax = Constant(c.lodMax);
        m_block = Build({At(1)});
        ASSERT_TRUE(m_block);
        EXPECT_EQ(Queued(), c.queued) << (c.lodMax ? "max given" : "default max");
        auto *model = dynamic_cast<CModel *>(m_block->GetFeatureRecords()[0].renderable);
        // Holds for the 10,000 m case too: the sort distance is set even when the model is not
        // queued.
        EXPECT_NEAR(model->GetSortDistance(), 12000.0f, 1.0f);
    }
    EXPECT_FALSE(m_block->Cull(static_cast<CullVisitor *>(nullptr)));
}

TEST_F(ModelBlockCullTest, AFocusedModelShowsTheSelectionColourForOneCull) {
    WideView view(test::WorldPoint(kLongitude, kLatitude, 1000.0));
    CullingViewScope scope(&view);
    Models();
    m_block = Build({At(1), At(2, 50.0)});
    ASSERT_TRUE(m_block);
    auto *focused = dynamic_cast<CModel *>(m_block->GetFeatureRecords()[0].renderable);
    auto *other = dynamic_cast<CModel *>(m_block->GetFeatureRecords()[1].renderable);
    // Read before the first cull, as culling a focused model overwrites this colour.
    const uint32_t own = focused->GetBgColorWithAlpha();
    m_block->m_focusSet.Add(1);
    EXPECT_EQ(Queued(), 2u);
    EXPECT_EQ(focused->GetBgColorWithAlpha(), FeatureSelectionColor);
    EXPECT_EQ(other->GetBgColorWithAlpha(), own);
    // The highlighted list names the models whose colour was changed; it must be empty again once
    // the colours are restored.
    ASSERT_EQ(m_block->GetHighlighted().size(), 1u);
    // Still focused: red again; focus gone: its own colour at the next cull.
    EXPECT_EQ(Queued(), 2u);
    EXPECT_EQ(focused->GetBgColorWithAlpha(), FeatureSelectionColor);
    // Clearing the focus does not touch the model by itself. The next cull, run by Queued, gives
    // the colour back.
    m_block->m_focusSet.Clear();
    EXPECT_EQ(Queued(), 2u);
    EXPECT_EQ(focused->GetBgColorWithAlpha(), own);
    EXPECT_TRUE(m_block->GetHighlighted().empty());
}

class ModelPickTest : public ModelBlockTest {};

TEST_F(ModelPickTest, AnEnclosingSphereAcceptsWithoutReadingTheMesh) {
    Models();
    ModelBlockProbe *block = BuildInLayer({At(1)});
    ASSERT_NE(block, nullptr);
    const kmt::Vector3D foot = test::WorldPoint(kLongitude, kLatitude);
    // Mode 0 asks for models the sphere meets, mode 1 for models it contains. A radius of 100 m
    // encloses the model's whole sphere, so both modes can answer without looking at vertices.
    for (uint8_t mode : {0, 1}) {
        IntersectSphereVisitor query(foot, 100.0, mode);
        block->PickGeometryProxy(query);
        EXPECT_EQ(query.hitIds, std::vector<std::string>{ProxyId(1)}) << int(mode);
    }
    // Has to stay ahead of the queries below, which do read the mesh and raise the count.
    EXPECT_EQ(CountingModel::meshReads, 0);
    // Meeting the model's sphere (radius 10) above the cube's top (5 m up)
    // without holding one of its corners: nothing when intersecting.
    IntersectSphereVisitor above(test::WorldPoint(kLongitude, kLatitude, 14.0), 5.0, 0);
    block->PickGeometryProxy(above);
    EXPECT_TRUE(above.hitIds.empty());
    EXPECT_GT(CountingModel::meshReads, 0);
    // Holding the top corners: found when intersecting, not when containing.
    for (uint8_t mode : {0, 1}) {
        // Centred on the top face, whose corners are 5 * sqrt(2) = 7.07 m away and so within 7.5
        // m. The bottom corners are about 12.2 m away, so the cube is met but not contained.
        IntersectSphereVisitor top(test::WorldPoint(kLongitude, kLatitude, 5.0), 7.5, mode);
        block->PickGeometryProxy(top);
        EXPECT_EQ(top.hitIds.size(), mode == 0 ? 1u : 0u) << int(mode);
    }
}

TEST_F(ModelPickTest, ABoxFindsAModelBeyondItsDistanceWindow) {
    CFeatureStyleModel &style = Models();
    style.m_pLODMax = Constant(L"10");
    ModelBlockProbe *block = BuildInLayer({At(1)});
    ASSERT_NE(block, nullptr);
    // The eye is 100 km up while the style shows the model up to 10 m, so a cull would drop it.
    // The box pick must not apply that window.
    PublishEyePosition(test::WorldPoint(kLongitude, kLatitude, 100000.0));
    Intersect3DBoxVisitor box(test::WorldPoint(kLongitude, kLatitude, -10.0), 50.0, 50.0, 50.0, 1);
    block->PickGeometryProxy(box);
    EXPECT_EQ(box.hitIds, std::vector<std::string>{ProxyId(1)});
    // 0.01 degrees east is about 716 m here, far beyond the box's 50 m sides.
    Intersect3DBoxVisitor aside(test::WorldPoint(kLongitude + 0.01, kLatitude, -10.0), 50.0, 50.0, 50.0, 0);
    block->PickGeometryProxy(aside);
    EXPECT_TRUE(aside.hitIds.empty());
}

TEST_F(ModelPickTest, TheViewRayReportsANearerModelAfterAFartherOne) {
    const kmt::Vector3D eye = test::WorldPoint(kLongitude, kLatitude, 1000.0);
    const kmt::Vector3D down = -UpAt(eye);
    struct Case {
        const char *what;
        // Both blocks stay in the same layer, so each case needs its own block id.
        int64_t blockId;
        double firstAltitude, secondAltitude;
        // Features are tried in record order, and one is reported only if it is nearer than the
        // best so far. With altitudes 0 then 100 both are; with 100 then 0 the second lies behind
        // the first and is dropped.
        std::vector<unsigned> reported;
    };
    const Case cases[] = {
        {"farther first", 1, 0.0, 100.0, {1, 2}},
        {"nearer first", 2, 100.0, 0.0, {1}},
    };
    Models();
    for (const Case &c : cases) {
        ModelBlockProbe *block =
            BuildInLayer({At(1, c.firstAltitude), At(2, c.secondAltitude)}, c.blockId);
        ASSERT_NE(block, nullptr) << c.what;
        IntersectViewRayVisitor ray(eye, down, IntersectViewRayVisitor::kSnapVertices |
                                                   IntersectViewRayVisitor::kSnapEdges,
                                    6, 45.0, 768, down);
        block->PickGeometryProxy(ray);
        // An assertion, not an expectation, because the loop below indexes hits by the expected
        // count.
        ASSERT_EQ(ray.hits.size(), c.reported.size()) << c.what;
        for (size_t i = 0; i < c.reported.size(); ++i)
            EXPECT_EQ(ray.hits[i].object, m_layer.GetGeometryProxy(c.reported[i])) << c.what;
        if (ray.hits.size() == 2) {
            EXPECT_LT(ray.hits[1].distance, ray.hits[0].distance);
        }
        // Squared distances, as every snapped hit: the top of the nearer
        // cube (105 m up) lies 895 m below the eye.
        EXPECT_NEAR(std::sqrt(ray.hits.back().distance), 895.0, 10.0) << c.what;
    }
}

TEST_F(ModelPickTest, TheRayListsEveryModelItMeetsAtItsSurface) {
    Models();
    // The third model is 0.1 degrees east, about 7 km off the ray, and must not be listed.
    ModelBlockProbe *block = BuildInLayer({At(1), At(2, 100.0), {3, {{kLongitude + 0.1, kLatitude, 0.0}}}});
    ASSERT_NE(block, nullptr);
    const kmt::Vector3D eye = test::WorldPoint(kLongitude, kLatitude, 1000.0);
    std::list<PickedGeometry> hits;
    block->PickGeometryProxy(kmt::Ray(eye, -UpAt(eye)), hits);
    ASSERT_EQ(hits.size(), 2u);
    // The list keeps record order and is not sorted by distance: the farther model comes first.
    // Distances are plain metres here, unlike the visitor's squares: 1000 - 5 = 995 and 1000 - 105
    // = 895.
    EXPECT_EQ(hits.front().featureId, 1u);
    EXPECT_NEAR(hits.front().distance, 995.0, 1e-2);
    EXPECT_EQ(hits.back().featureId, 2u);
    EXPECT_NEAR(hits.back().distance, 895.0, 1e-2);
}

TEST_F(ModelPickTest, FeaturesWithoutProxyAreLeftOut) {
    Models();
    // Built but not published, so the layer has no proxy for the feature. The sphere and the ray
    // below would both find the model otherwise, which leaves the missing proxy as the reason for
    // the empty results.
    const auto block = Build({At(1)});
    ASSERT_TRUE(block);
    IntersectSphereVisitor sphere(test::WorldPoint(kLongitude, kLatitude), 100.0, 0);
    block->PickGeometryProxy(sphere);
    EXPECT_TRUE(sphere.hitIds.empty());
    const kmt::Vector3D eye = test::WorldPoint(kLongitude, kLatitude, 1000.0);
    IntersectViewRayVisitor ray(eye, -UpAt(eye), IntersectViewRayVisitor::kSnapVertices, 6, 45.0,
                                768, -UpAt(eye));
    block->PickGeometryProxy(ray);
    EXPECT_TRUE(ray.hits.empty());
}

} // namespace
