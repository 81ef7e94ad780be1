/*
 * Builds feature blocks from serialized cell records and checks what CFeatureBlock::Create, the
 * culls, the block matrix and the refinement schedule make of them. The fixture registers
 * MakeRecordingBlock for kTestType and gives its layer a style of that type; Record() writes the
 * bytes of a cell, Create() turns them into a block, and the tests look at what OnCreate and the
 * draws left in it. The kind registry, the eye position, the frame values and s_acceptEmpty are
 * shared by the tests, so a test that depends on one sets it first, and changes that could mislead
 * others are put back.
 */
#include "FeatureLayer/CFeatureBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/FeatureBlockKinds.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "terrain/TilePyramid.h"

namespace {

// A kind of the test's own: centres itself on its first feature and keeps
// what it was given.
class RecordingBlock : public CFeatureBlock {
public:
    RecordingBlock(CFeatureLayer *layer, int64_t blockId) : CFeatureBlock(layer, blockId) {}
    bool OnCreate(FeatureGeometryMap &features) override {
        featureCount = features.size();
        // Answered before begin() is dereferenced, which an empty map does not allow. A false
        // return makes CFeatureBlock::Create give no block.
        if (features.empty())
            return s_acceptEmpty;
        kmt::Vector3D first = features.begin()->second->points.front();
        // Converts in place, so it works on a copy of the point and leaves the feature's geometry
        // in source coordinates.
        CCoordSystem::SourceToWorld(first);
        m_center = first;
        m_radius = 10.0;
        return true;
    }
    // Counts the call and still runs the base update, so the block's schedule behaves as it would
    // without the counter.
    bool OnAltitudeUpdate() override {
        ++altitudeUpdates;
        return CFeatureBlock::OnAltitudeUpdate();
    }
    using CFeatureBlock::m_center;
    using CFeatureBlock::m_geoBound;
    using CFeatureBlock::m_radius;
    size_t featureCount = 0;
    int altitudeUpdates = 0;
    static inline bool s_acceptEmpty = true;
};

// Register refuses numbers outside its range, so the tests borrow a type the style class already
// knows and give its maker back afterwards.
constexpr int32_t kTestType = CFeatureStyle::Sphere;

CFeatureBlock *MakeRecordingBlock(CFeatureLayer *layer, int64_t blockId, int32_t) {
    return new RecordingBlock(layer, blockId);
}

// The text is converted only where the style value is read: "false" becomes a bool, "100" a
// distance, and "maybe" as a visibility throws.
StyleValuePtr Constant(const wchar_t *text) {
    return StyleValuePtr(new CStyleValue(platform::_variant_t(text)));
}

class FeatureBlockTest : public testing::Test {
protected:
    void SetUp() override {
        // Read before Register replaces it; the other way round the fixture would save its own
        // maker and TearDown would restore that.
        m_previous = FeatureBlockKinds::Find(kTestType);
        FeatureBlockKinds::Register(kTestType, &MakeRecordingBlock);
        m_info.sourceKind = 0;
        m_info.geographic = 1;
        m_layer.SetFeatureInfo(&m_info);
        // One field, matched by the single WriteText that Record() makes for each feature.
        m_layer.SetFields({{L"NAME", FieldText}});
        m_layer.SetLayerStyle(std::make_unique<CFeatureStyle>(CFeatureStyle::FeatureType(kTestType)));
    }
    void TearDown() override { FeatureBlockKinds::Register(kTestType, m_previous); }

    // Each feature becomes a two-point line near latitude 40. The first runs from longitude 116.0
    // to 116.01, the next starts at 116.1, in the order given and not in the order of the ids.
    std::vector<uint8_t> Record(const std::vector<std::pair<uint32_t, std::string>> &features) {
        CMemoryStream stream;
        FeatureBlockRecordWriter writer(stream);
        double longitude = 116.0;
        for (const auto &[id, name] : features) {
            writer.BeginFeature(id);
            writer.WriteText(name);
            writer.WriteGeometry({}, {{longitude, 40.0, 50.0}, {longitude + 0.01, 40.01, 50.0}});
            longitude += 0.1;
        }
        writer.Finish();
        // Copied out because the stream and its buffer end with this method.
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
    }
    // A null from CFeatureBlock::Create stays null through the cast, so an empty pointer means
    // that no block was made. The default id 3 is what the announcement test expects as the
    // holder.
    std::unique_ptr<RecordingBlock> Create(const std::vector<uint8_t> &record, int64_t id = 3) {
        CFeatureBlock *block =
            CFeatureBlock::Create(nullptr, id, &m_layer, record.data(), int32_t(record.size()));
        return std::unique_ptr<RecordingBlock>(dynamic_cast<RecordingBlock *>(block));
    }

    FeatureBlockKinds::Maker m_previous = nullptr;
    // Declared ahead of m_layer, so it outlives the layer that was given its address.
    FEATUREINFO m_info;
    CFeatureLayer m_layer;
};

TEST_F(FeatureBlockTest, BuildsTheKindOfTheStyleAndAnnouncesItsFeatures) {
    const auto block = Create(Record({{4, "a"}, {2, "b"}}));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->featureCount, 2u);
    EXPECT_EQ(block->GetFeatureIds(), (std::set<unsigned>{2, 4}));
    EXPECT_TRUE(block->IsInside(4));
    EXPECT_FALSE(block->IsInside(5));
    int64_t holder = -1;
    ASSERT_TRUE(m_layer.FindGeometryBlock(2, holder));
    EXPECT_EQ(holder, 3);
    EXPECT_EQ(block->GetAltitudeMode(), AltitudeRelativeToGround);
}

TEST_F(FeatureBlockTest, MakesNoBlockWithoutKindStyleOrVersion) {
    const std::vector<uint8_t> record = Record({{1, "a"}});
    // A null maker takes the kind away while the style still names it.
    FeatureBlockKinds::Register(kTestType, nullptr);
    EXPECT_FALSE(Create(record));
    // The features are still announced: the cell was read.
    int64_t holder = -1;
    EXPECT_TRUE(m_layer.FindGeometryBlock(1, holder));
    // The kind is back, so the refusals that follow come from the version, the layer and the
    // style.
    FeatureBlockKinds::Register(kTestType, &MakeRecordingBlock);
    std::vector<uint8_t> old = record;
    old[0] = 2;
    EXPECT_FALSE(Create(old));
    EXPECT_FALSE(CFeatureBlock::Create(nullptr, 1, nullptr, record.data(), int32_t(record.size())));
    m_layer.SetLayerStyle(nullptr);
    EXPECT_FALSE(Create(record));
    // The maker is the valid one in both calls; it is the numbers 0 and 17 that are refused.
    EXPECT_FALSE(FeatureBlockKinds::Register(0, &MakeRecordingBlock));
    EXPECT_FALSE(FeatureBlockKinds::Register(17, &MakeRecordingBlock));
}

TEST_F(FeatureBlockTest, AKindWithNothingToShowMakesNoBlock) {
    // Static because OnCreate runs inside Create, before the test has a block on which to set
    // anything. It is set back below, or later tests would inherit it.
    RecordingBlock::s_acceptEmpty = false;
    EXPECT_FALSE(Create(Record({})));
    RecordingBlock::s_acceptEmpty = true;
    const auto empty = Create(Record({}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->featureCount, 0u);
}

TEST_F(FeatureBlockTest, VisibilityFalseDropsTheFeature) {
    m_layer.GetLayerStyle()->m_pVisibility = Constant(L"false");
    EXPECT_EQ(Create(Record({{1, "a"}}))->featureCount, 0u);
    m_layer.GetLayerStyle()->m_pVisibility = Constant(L"true");
    EXPECT_EQ(Create(Record({{1, "a"}}))->featureCount, 1u);
    // Text that is no boolean is not taken as either answer: the conversion error leaves Create.
    m_layer.GetLayerStyle()->m_pVisibility = Constant(L"maybe");
    EXPECT_THROW(Create(Record({{1, "a"}})), platform::VariantConversionError);
}

TEST_F(FeatureBlockTest, AnnotationWindowsOnlyWidenTheBlockWindow) {
    auto annotation = std::make_unique<CFeatureStyleAnnotation>();
    annotation->m_pText = Constant(L"label");
    annotation->m_pLODMin = Constant(L"100");
    annotation->m_pLODMax = Constant(L"5000");
    m_layer.GetLayerStyle()->m_pAnnotation = ClonePtr<CFeatureStyleAnnotation>(annotation.release());
    const auto block = Create(Record({{1, "a"}}));
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetAnnotations().size(), 1u);
    EXPECT_EQ(block->GetAnnotations()[0].minDistance, 100.0);
    EXPECT_EQ(block->GetAnnotations()[0].maxDistance, 5000.0);
    // The label's window of 100 to 5000 lies inside the block's 0 to 1e16, so the block's stays as
    // it was. Taking over the label's would hide the geometry wherever the label is hidden.
    EXPECT_EQ(block->GetMinVisibleDistance(), 0.0);
    EXPECT_EQ(block->GetMaxVisibleDistance(), 1e16);
    // An empty text makes no label.
    m_layer.GetLayerStyle()->m_pAnnotation->m_pText = Constant(L"");
    EXPECT_TRUE(Create(Record({{1, "a"}}))->GetAnnotations().empty());
}

TEST_F(FeatureBlockTest, DistanceCullFadesAtBothEdges) {
    // With the eye at the origin, the x coordinate of each position below is its distance.
    PublishEyePosition(kmt::Vector3D());
    struct Case {
        double distance;
        bool visible;
        float fade;
    };
    // The band of 10 lies outside the range 100 to 1000. At 95 and 1005 the block is halfway
    // through it and fades to 0.25, the square of one half; 89 and 1011 are 11 outside and culled;
    // 995 is inside and keeps 1.
    const Case cases[] = {
        {95, true, 0.25f}, {1005, true, 0.25f}, {995, true, 1.0f}, {1011, false, 1.0f},
        {89, false, 1.0f}, {500, true, 1.0f},   {110, true, 1.0f},
    };
    const auto block = Create(Record({{1, "a"}}));
    for (const Case &c : cases) {
        float fade = -1.0f;
        EXPECT_EQ(block->Cull(100.0, 1000.0, kmt::Vector3D(c.distance, 0, 0), 10.0f, fade),
                  c.visible)
            << c.distance;
        // The fade of a culled block is not compared, so the 1.0 in those rows is only a filler.
        if (c.visible) {
            EXPECT_FLOAT_EQ(fade, c.fade) << c.distance;
        }
    }
}

TEST_F(FeatureBlockTest, TheBlockMatrixPointsEastNorthUp) {
    const auto block = Create(Record({{1, "a"}}));
    block->ComputeBlockMatrix();
    const BoundingSphere &bound = block->GetGeoBound();
    // The bound's centre holds altitude, latitude and longitude in x, y and z. A small step in
    // longitude, taken to world coordinates, gives the east direction by difference.
    kmt::Vector3D east(bound.center.x, bound.center.y, bound.center.z + 0.0001);
    GeodeticToWorld(east);
    east = east - block->GetCenter();
    east.Normalize();
    kmt::Vector3D up = block->GetCenter();
    up.Normalize();
    const float *m = block->GetBlockMatrix().m;
    EXPECT_NEAR(m[0], east.x, 1e-6);
    EXPECT_NEAR(m[1], east.y, 1e-6);
    EXPECT_NEAR(m[2], east.z, 1e-6);
    EXPECT_NEAR(m[8], up.x, 1e-6);
    EXPECT_NEAR(m[10], up.z, 1e-6);
    // Up cross east gives north. The matrix keeps east from m[0], north from m[4] and up from
    // m[8].
    const kmt::Vector3D north = up ^ east;
    EXPECT_NEAR(m[4], north.x, 1e-3);
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_EQ(m[12], 0.0f);
}

TEST_F(FeatureBlockTest, RefinementBandsAndPeriod) {
    // For 30 the bands are 3000/81, 3000/27, 3000/9 and 3000/3, about 37, 111, 333 and 1000: each
    // is three times the one before.
    for (int32_t band = 0; band < 4; ++band)
        EXPECT_DOUBLE_EQ(CFeatureBlock::RefinementBand(30.0, band),
                         3000.0 / std::pow(3.0, 4 - band));
    struct Case {
        float height;
        bool changing;
        int32_t period;
    };
    // The period is the height over 1000, at least 6, and doubled while the view changes. The
    // doubling comes before the fraction is dropped: 9500 gives 9.5 and so 9, but 19 when
    // changing, not 18.
    const Case cases[] = {{0.0f, false, 6},     {5999.0f, false, 6}, {9500.0f, false, 9},
                          {9500.0f, true, 19},  {1000.0f, true, 12}, {70000.0f, false, 70}};
    for (const Case &c : cases)
        EXPECT_EQ(CFeatureBlock::RefinementPeriod(c.height, c.changing), c.period) << c.height;
}

// While the view changes, a block on the ground refines on the longer
// period: at 6000 m above it, on multiples of 12 ms of the frame time
// instead of 6.
TEST_F(FeatureBlockTest, AChangingViewRefinesOnTheLongerPeriod) {
    const auto block = Create(Record({{1, "a"}}));
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetAltitudeMode(), AltitudeRelativeToGround);
    // Above the far side of the globe: no distance band asks for a refinement.
    const double altitude = block->GetGeoBound().center.x + 6000.0;
    kmt::Vector3D away = block->GetCenter();
    away.Normalize();
    // The minus sign puts the eye on the opposite side of the globe, at the altitude computed
    // above.
    PublishEyePosition(-(CCoordSystem::kEarthRadius + altitude) * away);
    g_frameTime() = 1;
    block->Draw(); // the first draw places the block and starts the schedule
    // 6 is a multiple of 6 but not of 12, 12 is a multiple of 12, and 7 is a multiple of neither.
    const struct {
        uint32_t frameTime;
        bool changing;
        int updates;
    } cases[] = {{6, false, 1}, {6, true, 0}, {12, true, 1}, {7, false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameTime << (c.changing ? " changing" : ""));
        block->altitudeUpdates = 0;
        g_frameTime() = c.frameTime;
        CurrentFrame().viewChanging = c.changing;
        block->Draw();
        EXPECT_EQ(block->altitudeUpdates, c.updates);
    }
    // The frame values are shared, so the flag must not stay set for later tests.
    CurrentFrame().viewChanging = false;
}

TEST_F(FeatureBlockTest, OverlayCullComparesTheGeodeticBound) {
    const auto block = Create(Record({{1, "a"}}));
    const double longitude = block->GetGeoBound().center.z;
    const double latitude = block->GetGeoBound().center.y;
    GeoRect around{longitude - 0.1, longitude + 0.1, latitude - 0.1, latitude + 0.1};
    EXPECT_TRUE(block->Cull(&around));
    // Starts a whole degree east of the centre, far beyond a line only 0.01 degrees long.
    GeoRect away{longitude + 1, longitude + 2, latitude - 0.1, latitude + 0.1};
    EXPECT_FALSE(block->Cull(&away));
    // The cast picks the GeoRect overload for a null pointer; without a rectangle the block is not
    // drawn.
    EXPECT_FALSE(block->Cull(static_cast<GeoRect *>(nullptr)));
}

TEST_F(FeatureBlockTest, SetAltitudeDirtyRestartsTheSchedule) {
    const auto block = Create(Record({{1, "a"}}));
    block->SetAltitudeDirty(true);
    EXPECT_EQ(block->GetRefineLevel(), 4);
}

} // namespace
