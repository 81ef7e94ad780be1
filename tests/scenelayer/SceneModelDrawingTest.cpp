#include "scenelayer/CSceneModel.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <dlfcn.h>

#include <memory>

#include "core/FrameValues.h"
#include "render/CTextureManager.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "support/ModelBlobs.h"
#include "support/OffscreenTarget.h"
#include "support/ScenePages.h"

namespace {

// Texture binds of the calling thread while a BindCounter lives: this
// program's own glBindTexture stands in front of the GL library's and passes
// every call on to it.
thread_local int *t_bindCount = nullptr;

class BindCounter {
public:
    BindCounter() { t_bindCount = &m_count; }
    ~BindCounter() { t_bindCount = nullptr; }
    BindCounter(const BindCounter &) = delete;
    BindCounter &operator=(const BindCounter &) = delete;
    int Count() const { return m_count; }

private:
    int m_count = 0;
};

} // namespace

extern "C" void glBindTexture(GLenum target, GLuint texture) {
    using BindTexture = void (*)(GLenum, GLuint);
    static const BindTexture next =
        reinterpret_cast<BindTexture>(dlsym(RTLD_NEXT, "glBindTexture"));
    if (t_bindCount && target == GL_TEXTURE_2D && texture != 0)
        ++*t_bindCount;
    next(target, texture);
}

namespace {

using test::ModelBlob;
using test::PrimitiveRecord;

constexpr uint32_t kBackground = 0x000000FFu;
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0x00FF00FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Looks down the z axis at the model's x-y plane, 4 m across 64 pixels;
// lighting passes colours through unchanged (full light along the normals).
class SceneModelDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        CTextureManager::Instance().Clear();
        CTextureManager::Instance().InitStagingPool();
        ClearAllRequestQueues();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -2, 2, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_COLOR_MATERIAL);
        Clear();
    }
    void TearDown() override {
        ClearAllRequestQueues();
        CTextureManager::Instance().Clear();
    }
    static void Clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    std::unique_ptr<CSceneModel> Read(const ModelBlob &blob) {
        const std::vector<uint8_t> bytes = blob.Bytes();
        CMemoryStream stream(bytes.data(), int32_t(bytes.size()));
        stream.Skip(2);
        std::unique_ptr<CSceneModel> model(CSceneModel::Create(blob.type, &m_layer, 0x700000002ull));
        EXPECT_TRUE(model->Read(stream, 1));
        // The staged textures go up as after a frame.
        CTextureManager::Instance().Update();
        return model;
    }
    uint32_t Centre() {
        glFinish();
        return m_target.PixelRGBA(32, 32);
    }
    static PrimitiveRecord Textured(uint8_t type, uint8_t flags = 0, uint16_t rgb565 = 0xF800) {
        PrimitiveRecord p;
        p.type = type;
        p.textureId = 0x300 + type;
        p.textureFlags = flags;
        p.texture = test::EmbeddedTexture(4, 4, CQuintor::kEmbeddedDXT1, rgb565);
        p.positions = test::Square(1.0f);
        p.ownCoordinates.assign(12, 0.5f);
        return p;
    }
    static GLint OwnWrapS(GLenum unit) {
        GLint wrap = 0;
        glActiveTexture(unit);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        glActiveTexture(GL_TEXTURE0);
        return wrap;
    }

    test::OffscreenTarget m_target{64, 64};
    CSceneLayer m_layer{MyGUID{}};
    const ColorRGBA m_white = {255, 255, 255, 255};
};

// An untextured primitive shows its own colour unless the entity tints it.
TEST_F(SceneModelDrawingTest, UntexturedColours) {
    ModelBlob blob;
    PrimitiveRecord p;
    p.color[0] = 0;
    p.color[2] = 0; // green
    p.positions = test::Square(1.0f);
    blob.primitives = {p};
    std::unique_ptr<CSceneModel> model = Read(blob);
    model->Draw(1.0, m_white);
    EXPECT_EQ(kGreen, Centre());
    const ColorRGBA red = {255, 0, 0, 255};
    model->Draw(1.0, red);
    EXPECT_EQ(kRed, Centre());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// A type 2 primitive without HB and without an uploaded CM has nothing to
// draw with, even with its own texture up.
TEST_F(SceneModelDrawingTest, TypeTwoNeedsHBOrCM) {
    ModelBlob blob;
    blob.primitives = {Textured(2)};
    std::unique_ptr<CSceneModel> model = Read(blob);
    ASSERT_TRUE(model->primitiveTextureAvailable(0));
    model->Draw(1.0, m_white);
    EXPECT_EQ(kBackground, Centre());
    // Its own texture with HB: red modulated by HB's white.
    ModelBlob withHB = blob;
    withHB.hb = true;
    withHB.hbEntry.id = 0x401;
    withHB.hbEntry.data = test::EmbeddedTexture(4, 4, CQuintor::kEmbeddedDXT1, 0xFFFF);
    std::unique_ptr<CSceneModel> modulated = Read(withHB);
    modulated->Draw(1.0, m_white);
    EXPECT_EQ(kRed, Centre());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// Flag bit 0 repeats S on types 1 and 2 and clamps it on type 3.
TEST_F(SceneModelDrawingTest, WrapModesByType) {
    struct Case {
        uint8_t type;
        GLenum unit;
        GLint wrap;
    };
    for (const Case &c : {Case{1, GL_TEXTURE0, GL_REPEAT}, Case{2, GL_TEXTURE1, GL_REPEAT},
                          Case{3, GL_TEXTURE1, GL_CLAMP_TO_EDGE}}) {
        SCOPED_TRACE(int(c.type));
        ModelBlob blob;
        blob.hb = true;
        blob.hbEntry.id = 0x402;
        blob.hbEntry.data = test::EmbeddedTexture(4, 4, CQuintor::kEmbeddedDXT1, 0xFFFF);
        blob.sm = true;
        blob.smId = 0x403;
        blob.primitives = {Textured(c.type, 1)};
        const std::vector<uint8_t> sm = test::EmbeddedTexture(4, 4, CQuintor::kEmbeddedDXT1, 0xFFFF);
        std::unique_ptr<CSceneModel> model = Read(blob);
        model->getSMTexture().LoadData(4, 4, kTextureDXT1, sm.data() + 12, int(sm.size() - 12),
                                       nullptr);
        CTextureManager::Instance().Update();
        Clear();
        model->Draw(1.0, m_white);
        EXPECT_EQ(kRed, Centre());
        EXPECT_EQ(c.wrap, OwnWrapS(c.unit));
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }
}

// A building whose CM has an id but is not up draws its primitives, and
// stands in for occlusion queries by its box; one whose CM is embedded (no
// id) is tested by its own triangles. The one triangle covers the lower
// right half of its box.
TEST_F(SceneModelDrawingTest, BuildingBoundingVolumeByItsCM) {
    const struct {
        const char *name;
        bool embedded;
        bool box;
    } cases[] = {{"CM by id, not up", false, true}, {"embedded CM", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ModelBlob blob;
        blob.cm = true;
        blob.cmEntry.id = 0x404;
        if (c.embedded)
            blob.cmEntry.data = test::EmbeddedTexture(4, 4);
        PrimitiveRecord p;
        p.color[0] = p.color[2] = 0;
        p.positions = test::Square(1.0f);
        p.positions.resize(9);
        blob.primitives = {p};
        std::unique_ptr<CSceneModel> model = Read(blob);
        Clear();
        model->DrawBoundingVolume();
        glFinish();
        // (0.5, -0.5) lies in the triangle, (-0.5, 0.5) only in the box.
        EXPECT_EQ(kWhite, m_target.PixelRGBA(40, 24));
        EXPECT_EQ(c.box ? kWhite : kBackground, m_target.PixelRGBA(24, 40));
        if (!c.embedded) {
            Clear();
            model->Draw(1.0, m_white);
            EXPECT_EQ(kGreen, m_target.PixelRGBA(40, 24));
            EXPECT_EQ(kBackground, m_target.PixelRGBA(24, 40));
        }
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }
}

// Consecutive billboards share their state; other drawing in between makes
// the next billboard set it all again.
TEST_F(SceneModelDrawingTest, BillboardStateCache) {
    ModelBlob blob;
    blob.type = CSceneModel::kBillboard;
    blob.primitives = {Textured(1), Textured(1)};
    std::unique_ptr<CSceneModel> model = Read(blob);
    FrameContext::BillboardState &cache = CurrentFrame().billboardState;
    cache.kind = 5;
    cache.dirty = true;
    model->primitiveDraw(0, 1.0, m_white);
    EXPECT_EQ(1, cache.kind);
    EXPECT_FALSE(cache.dirty);
    EXPECT_EQ(0x301u, cache.texture);
    EXPECT_EQ(kRed, Centre());
    Clear();
    glBindTexture(GL_TEXTURE_2D, 0);
    // The second one relies on the binding the first left: with texture 0
    // bound behind its back it draws untextured white.
    model->primitiveDraw(1, 1.0, m_white);
    EXPECT_EQ(kWhite, Centre()) << "bound again although the cache holds it";
    Clear();
    ModelBlob building;
    PrimitiveRecord plain;
    plain.positions = test::Square(1.0f);
    building.primitives = {plain};
    std::unique_ptr<CSceneModel> between = Read(building);
    between->Draw(1.0, m_white);
    EXPECT_TRUE(cache.dirty);
    Clear();
    model->primitiveDraw(1, 1.0, m_white);
    EXPECT_EQ(kRed, Centre()) << "full state after other drawing";
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// The render lists leave the cache asking for a full set-up; a billboard
// drawn twice in a row then binds its texture once, and a new list binds it
// again.
TEST_F(SceneModelDrawingTest, ABillboardDrawnTwiceInARowBindsItsTextureOnce) {
    ModelBlob blob;
    blob.type = CSceneModel::kBillboard;
    blob.primitives = {Textured(1)};
    std::unique_ptr<CSceneModel> model = Read(blob);
    FrameContext::BillboardState &cache = CurrentFrame().billboardState;
    cache.kind = 5;
    cache.dirty = true;
    BindCounter binds;
    model->primitiveDraw(0, 1.0, m_white);
    model->primitiveDraw(0, 1.0, m_white);
    EXPECT_EQ(1, binds.Count());
    EXPECT_EQ(kRed, Centre());
    cache.kind = 5;
    cache.dirty = true;
    model->primitiveDraw(0, 1.0, m_white);
    EXPECT_EQ(2, binds.Count());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

} // namespace

namespace {

// An entity of the layer drawing a model of one white square reaching
// 0.97 m from its centre: the focus pass boxes it, and a proxy's colour tints
// it once the entity has faded in.
class SceneEntityDrawingTest : public SceneModelDrawingTest {
protected:
    static constexpr uint64_t kModel = 0x700000002ull;
    static constexpr uint32_t kLoaded = 500000;

    void SetUp() override {
        SceneModelDrawingTest::SetUp();
        ModelBlob blob;
        PrimitiveRecord square;
        square.positions = test::Square(0.97f, 0.0f);
        blob.primitives = {square};
        ASSERT_TRUE(m_layer.AddModel(kModel, Read(blob).release()));
        test::EntityRecord record;
        record.model = kModel;
        record.center[0] = record.center[1] = record.center[2] = 0.0;
        record.translate[0] = record.translate[1] = 0.0;
        test::Bytes bytes;
        record.AppendTo(bytes);
        CMemoryStream stream(bytes.Get().data(), int32_t(bytes.Size()));
        m_entity = std::make_unique<CSceneEntity>(&m_layer);
        ASSERT_EQ(CSceneEntity::kRecordBytes, m_entity->Read(stream, 1));
        ASSERT_TRUE(m_layer.AddEntity(m_entity.get()));
        g_frameTime() = kLoaded;
        m_entity->LoadResource();
        ASSERT_NE(nullptr, m_entity->getModel());
    }
    void TearDown() override {
        m_layer.RemoveEntity(m_entity->GetID());
        m_entity.reset();
        SceneModelDrawingTest::TearDown();
    }
    // Pixel column of x metres (64 pixels across 4 m) on the middle row.
    uint32_t At(float x) {
        glFinish();
        return m_target.PixelRGBA(int((x + 2.0f) / 4.0f * 64.0f), 32);
    }

    std::unique_ptr<CSceneEntity> m_entity;
};

TEST_F(SceneEntityDrawingTest, TheFocusPassBoxesTheEntityAndItsParts) {
    g_frameTime() = kLoaded + CSceneEntity::kFadeInMs;
    // The entity: a white wireframe box, its inside left alone.
    m_entity->SetPass(5);
    m_entity->Draw();
    EXPECT_EQ(kWhite, At(0.97f));
    EXPECT_EQ(kBackground, Centre());
    // A part: its box filled in translucent yellow.
    Clear();
    std::vector<CSceneSubEntity> parts = m_entity->getSubEntities();
    ASSERT_EQ(1u, parts.size());
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    parts[0].SetPass(5);
    parts[0].Draw();
    glDisable(GL_BLEND);
    const uint32_t yellow = Centre();
    const uint32_t red = yellow >> 24, green = (yellow >> 16) & 0xFF, blue = (yellow >> 8) & 0xFF;
    EXPECT_EQ(red, green);
    EXPECT_EQ(0u, blue);
    EXPECT_GT(red, 40u) << "yellow";
    EXPECT_LT(red, 200u) << "translucent over black";
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// A proxy of alpha 128 and blue 255 (colour bytes R, G, B, A from the low
// end): the entity draws (0, 0, 255) at alpha 128 once faded in, blended over
// black into blue 128; halfway through the fade at alpha 64.
TEST_F(SceneEntityDrawingTest, AProxyColourTintsTheEntityAfterTheFade) {
    CEntityProxy proxy(&m_layer, m_entity->GetID());
    proxy.Active(m_entity.get());
    proxy.SetColor(0x80FF0000u);
    for (auto [ms, alpha] : {std::pair{CSceneEntity::kFadeInMs, 128}, std::pair{200u, 64}}) {
        SCOPED_TRACE(ms);
        if (ms == 200u) {
            // A fresh fade: the entity's model comes back.
            m_entity->OnLostModel();
            g_frameTime() = kLoaded;
            m_entity->LoadResource();
        }
        g_frameTime() = kLoaded + ms;
        Clear();
        m_entity->SetPass(0);
        m_entity->Draw();
        const uint32_t pixel = Centre();
        EXPECT_EQ(0u, pixel & 0xFFFF0000u) << "no red, no green";
        EXPECT_NEAR(alpha, int((pixel >> 8) & 0xFF), 1);
    }
    glDisable(GL_BLEND);
    proxy.Unbind(m_entity.get());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

} // namespace
