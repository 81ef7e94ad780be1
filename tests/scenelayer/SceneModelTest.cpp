/*
 * Builds model blobs in memory, has the scene model loader read them, and checks the outcome:
 * acceptance or refusal, normals, merged vertex buffers, texture states, queued requests and baked
 * positions. Most tests fill in a blob, send it through a helper that takes the version and type
 * bytes off the stream, and inspect the model that comes back. The texture manager and the request
 * queues are shared by the whole process, so the common fixture empties them before and after its
 * tests. The baking test drives stream, layer, entity and model by hand and compares world
 * positions computed in two ways.
 */
#include "scenelayer/CSceneModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "SceneLayerFixture.h"
#include "core/CCoordSystem.h"
#include "render/CTextureManager.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneWater.h"
#include "scenelayer/SceneRequestData.h"
#include "support/ModelBlobs.h"

namespace {

using test::ModelBlob;
using test::PrimitiveRecord;

// Reads an unpacked model blob as the model loader does after the envelope.
std::unique_ptr<CSceneModel> ReadModel(CSceneLayer *layer, const std::vector<uint8_t> &bytes,
                                       bool &read) {
    CMemoryStream stream(bytes.data(), int32_t(bytes.size()));
    uint8_t version = 0, type = 0;
    stream.ReadValue(version);
    stream.ReadValue(type);
    // The type byte picks the kind of model. If Create yields null, `read` becomes false without a
    // call to Read; after a failed Read the model is still returned, so callers must look at
    // `read` before they use it.
    std::unique_ptr<CSceneModel> model(CSceneModel::Create(type, layer, 0x700000001ull));
    read = model && model->Read(stream, version);
    return model;
}

PrimitiveRecord Triangle(uint8_t type = 0) {
    PrimitiveRecord p;
    p.type = type;
    // Nine floats make three vertices: a right triangle with legs of 1 in the plane z = 0.
    p.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return p;
}

class SceneModelTest : public ::testing::Test {
protected:
    // The staging pool is set up again after Clear, so that textures embedded in a blob can reach
    // the staged state.
    void SetUp() override {
        CTextureManager::Instance().Clear();
        CTextureManager::Instance().InitStagingPool();
        ClearAllRequestQueues();
    }
    // Runs before the member layer is destroyed, so queued requests that were given its pointer
    // are dropped while it still exists.
    void TearDown() override {
        ClearAllRequestQueues();
        CTextureManager::Instance().Clear();
    }
    std::unique_ptr<CSceneModel> Read(const ModelBlob &blob, bool &read) {
        return ReadModel(&m_layer, blob.Bytes(), read);
    }

    // As a fixture member the layer outlives the models, which are locals of the test bodies and
    // were created with a pointer to it.
    CSceneLayer m_layer{MyGUID{}};
};

// Which blobs make a model: every length is checked against what is left.
TEST_F(SceneModelTest, BlobCases) {
    // `change` alters a blob that starts with one valid triangle, and `reads` is the result
    // expected from Read for the altered blob.
    struct Case {
        const char *name;
        std::function<void(ModelBlob &)> change;
        bool reads;
    };
    const Case cases[] = {
        {"one untextured triangle", [](ModelBlob &) {}, true},
        {"no primitive", [](ModelBlob &b) { b.primitives.clear(); }, true},
        {"version 2", [](ModelBlob &b) { b.version = 2; }, false},
        {"primitive type 4", [](ModelBlob &b) { b.primitives[0].type = 4; }, false},
        {"vertex count 0", [](ModelBlob &b) { b.primitives[0].vertexCount = 0; }, false},
        {"vertex count 3000001",
         [](ModelBlob &b) { b.primitives[0].vertexCount = 3000001; }, false},
        {"vertex count past the end",
         [](ModelBlob &b) { b.primitives[0].vertexCount = 100; }, false},
        {"type 2 without normals",
         [](ModelBlob &b) {
             // Type 2 has to bring its own normals. The same omission is accepted for type 1 in
             // the next case, and for type 0 in FlatNormals.
             b.primitives[0] = Triangle(2);
             b.primitives[0].normals = false;
         },
         false},
        {"type 1 without normals",
         [](ModelBlob &b) {
             b.primitives[0] = Triangle(1);
             b.primitives[0].normals = false;
         },
         true},
        {"CM of 20971520 bytes",
         [](ModelBlob &b) {
             b.cm = true;
             // 20971520 is 20 * 1024 * 1024, the longest block accepted; the next case adds one
             // byte and is refused. Only the length matters here, as the zero content need not
             // form a usable texture.
             b.cmEntry.data.assign(20971520, 0);
         },
         true},
        {"CM of 20971521 bytes",
         [](ModelBlob &b) {
             b.cm = true;
             b.cmEntry.data.assign(20971521, 0);
         },
         false},
        {"CM of negative length",
         [](ModelBlob &b) {
             b.cm = true;
             // Setting `length` makes the blob state a length that differs from the data it
             // carries, here one below zero.
             b.cmEntry.length = -5;
         },
         false},
        {"HB length past the end",
         [](ModelBlob &b) {
             b.hb = true;
             b.hbEntry.data.assign(16, 0);
             // The entry promises 1048576 bytes but carries 16, and with the primitives removed
             // too little follows to make up the difference.
             b.hbEntry.length = 1 << 20;
             b.primitives.clear();
         },
         false},
        {"primitive texture length past the end",
         [](ModelBlob &b) {
             b.primitives[0] = Triangle(1);
             b.primitives[0].textureId = 9;
             b.primitives[0].textureLength = 1 << 20;
         },
         false},
        {"SM with a used-looking int32",
         [](ModelBlob &b) {
             b.sm = true;
             b.smId = 0x44;
             // The model must still read with 77 in this field, so its value may not decide
             // whether a blob is accepted.
             b.smUnused = 77;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelBlob blob;
        blob.primitives = {Triangle()};
        c.change(blob);
        bool read = false;
        std::unique_ptr<CSceneModel> model = Read(blob, read);
        EXPECT_EQ(c.reads, read);
        // A true `read` implies a model that is not null, so the count can be taken without
        // another check.
        if (read) {
            EXPECT_EQ(blob.primitives.size(), model->GetPrimitiveCount());
        }
    }
    // A blob cut anywhere is refused or read short, never read past.
    ModelBlob blob;
    blob.primitives = {Triangle(1), Triangle(2)};
    const std::vector<uint8_t> bytes = blob.Bytes();
    // The loop starts at 2 because the helper itself consumes the version and type bytes, and
    // stops before the full size, which would read successfully. Each prefix is copied into a
    // vector of its own, so a read past the cut would leave that buffer instead of landing on the
    // rest of the blob.
    for (size_t cut = 2; cut < bytes.size(); ++cut) {
        bool read = true;
        ReadModel(&m_layer, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)), read);
        EXPECT_FALSE(read) << cut;
    }
}

// Without normals a triangle gets its flat normal on each vertex; vertices
// past the last whole triangle get zero normals.
TEST_F(SceneModelTest, FlatNormals) {
    ModelBlob blob;
    PrimitiveRecord p = Triangle();
    // The edges from the first vertex are (2, 0, 0) and (0, 0, 3). Their cross product is (0, -6,
    // 0), which normalizes to (0, -1, 0). The fourth vertex, (5, 5, 5), belongs to no whole
    // triangle, yet it still takes its three floats in the normals, making 12.
    p.positions = {0, 0, 0, 2, 0, 0, 0, 0, 3, 5, 5, 5};
    p.normals = false;
    blob.primitives = {p};
    bool read = false;
    std::unique_ptr<CSceneModel> model = Read(blob, read);
    ASSERT_TRUE(read);
    const CVertexBuffer &normals = model->GetNormals();
    ASSERT_EQ(12, normals.GetCount());
    const float *n = normals.GetPointer();
    for (int v = 0; v < 3; ++v) {
        EXPECT_FLOAT_EQ(0.0f, n[3 * v]);
        EXPECT_FLOAT_EQ(-1.0f, n[3 * v + 1]);
        EXPECT_FLOAT_EQ(0.0f, n[3 * v + 2]);
    }
    EXPECT_EQ(0.0f, n[9]);
    EXPECT_EQ(0.0f, n[10]);
    EXPECT_EQ(0.0f, n[11]);
}

// Types 2 and 3 come first in the merged buffers; types 0 and 1 follow.
TEST_F(SceneModelTest, SharedVerticesFirst) {
    ModelBlob blob;
    PrimitiveRecord own = Triangle(1);
    own.positions = test::Square(1.0f, 7.0f);
    PrimitiveRecord shared = Triangle(2);
    shared.positions = {10, 0, 0, 11, 0, 0, 10, 1, 0};
    // The type 1 primitive is listed first on purpose: the merged buffers reorder the vertices,
    // while the primitive list keeps the blob's order.
    blob.primitives = {own, shared};
    bool read = false;
    std::unique_ptr<CSceneModel> model = Read(blob, read);
    ASSERT_TRUE(read);
    EXPECT_EQ(3u, model->GetSharedVertexCount());
    EXPECT_EQ(6u, model->GetOwnVertexCount());
    const std::vector<CScenePrimitive *> &parts = model->getPrimitives();
    // GetFirstVertex is an offset in floats, not in vertices: 3 shared vertices of 3 floats each
    // precede this primitive, hence 9.
    EXPECT_EQ(9u, parts[0]->GetFirstVertex());
    EXPECT_EQ(0u, parts[1]->GetFirstVertex());
    EXPECT_EQ(0u, parts[1]->GetSecondOffset());
    const float *positions = model->GetPositions().GetPointer();
    EXPECT_EQ(10.0f, positions[0]);
    // Index 9 + 2 is the z of the first type 1 vertex, which the square put at 7.
    EXPECT_EQ(7.0f, positions[9 + 2]);
    // 27 is 9 vertices of 3 floats. The second coordinates cover just the 3 shared vertices, 2
    // floats each, and the square's 6 vertices keep their 12 floats in the primitive itself.
    EXPECT_EQ(27, model->GetPositions().GetCount());
    EXPECT_EQ(6, model->GetSecondCoordinates().GetCount());
    EXPECT_EQ(12, parts[0]->GetOwnCoordinates().GetCount());
    EXPECT_EQ(model->GetBoundingBox().maxX, 11.0f);
}

// Embedded textures: HB stages its pixels and CM stays without a texture;
// blocks the cache cannot take leave the texture empty but keep the model.
TEST_F(SceneModelTest, EmbeddedTextures) {
    ModelBlob blob;
    blob.hb = true;
    blob.hbEntry.id = 0x99;
    blob.hbEntry.data = test::EmbeddedTexture(8, 8);
    blob.primitives = {Triangle()};
    bool read = false;
    std::unique_ptr<CSceneModel> model = Read(blob, read);
    ASSERT_TRUE(read);
    EXPECT_EQ(kTextureStaged, model->getHBTexture().GetState());
    // No CM entry was written, which gives a different state from an entry whose block is refused;
    // the cases below expect kTextureEmpty for those.
    EXPECT_EQ(kTextureNoObject, model->getCMTexture().GetState());

    struct Case {
        const char *name;
        std::vector<uint8_t> block;
    };
    std::vector<uint8_t> shortChain = test::EmbeddedTexture(8, 8);
    shortChain.pop_back();
    std::vector<uint8_t> side4096 = test::EmbeddedTexture(4, 4);
    // The width is stored low byte first, so 0x00, 0x10 gives 0x1000.
    side4096[4] = 0x00;
    side4096[5] = 0x10; // width 4096
    const Case cases[] = {{"chain one byte short", shortChain},
                          {"side 4096", side4096},
                          {"not a power of two", test::EmbeddedTexture(6, 4)},
                          {"format 4", test::EmbeddedTexture(4, 4, 4)},
                          {"header only", std::vector<uint8_t>(12, 0)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelBlob b;
        b.cm = true;
        b.cmEntry.data = c.block;
        bool ok = false;
        std::unique_ptr<CSceneModel> m = Read(b, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(kTextureEmpty, m->getCMTexture().GetState());
    }
    CTexture texture;
    EXPECT_FALSE(model->LoadTextureData(texture, 1, nullptr, 0));
}

// HB and SM by id are asked for only while the texture queue takes the
// distance; CM never is.
TEST_F(SceneModelTest, TextureRequestsByDistance) {
    ModelBlob blob;
    blob.hb = true;
    // The entry has an id but no data, so the texture has to be requested.
    blob.hbEntry.id = 0x5001;
    blob.sm = true;
    blob.smId = 0x5002;
    blob.cm = true;
    blob.cmEntry.id = 0x5003;
    bool read = false;
    std::unique_ptr<CSceneModel> model = Read(blob, read);
    ASSERT_TRUE(read);
    // The cutoff is reset first, so that the request pushed at 100 decides it.
    TextureRequestQueue.ResetCutoff();
    TextureRequestQueue.Push(100.0, new TextureRequestData(&m_layer, 1));
    EXPECT_EQ(nullptr, model->GetTextureHB(100.0));
    EXPECT_EQ(nullptr, model->GetTextureSM(150.0));
    // A distance of 1 lies well within the cutoff, so an unchanged queue shows that CM does not
    // ask at all, not that it was too far away.
    EXPECT_EQ(nullptr, model->GetTextureCM(1.0));
    EXPECT_EQ(1u, TextureRequestQueue.GetBackCount()) << "at the cutoff nothing is queued";
    // The getter returns null whether or not it queued a request; only the queue's count tells the
    // two apart.
    EXPECT_EQ(nullptr, model->GetTextureHB(50.0));
    EXPECT_EQ(2u, TextureRequestQueue.GetBackCount());
}

// Water gets planar coordinates, one repeat every 10 m.
TEST_F(SceneModelTest, WaterCoordinates) {
    ModelBlob blob;
    blob.type = CSceneModel::kWater;
    PrimitiveRecord p = Triangle();
    // The coordinates are x / 10 and y / 10: the first vertex, (25, -3, 0), gives 2.5 and -0.3.
    p.positions = {25, -3, 0, 0, 0, 0, 1, 0, 0};
    blob.primitives = {p};
    bool read = false;
    std::unique_ptr<CSceneModel> model = Read(blob, read);
    ASSERT_TRUE(read);
    const float *uv = model->getPrimitives()[0]->GetOwnCoordinates().GetPointer();
    ASSERT_NE(nullptr, uv);
    EXPECT_FLOAT_EQ(2.5f, uv[0]);
    EXPECT_FLOAT_EQ(-0.3f, uv[1]);
}

// Baking a model of one entity into the entity's local frame.
class SceneModelBakeTest : public test::SceneLayerStoreTest {};

TEST_F(SceneModelBakeTest, IdentityTransform) {
    test::EntityRecord record;
    // The scene id fills the upper 32 bits of the model id, and the model's number within the
    // scene the lower ones.
    record.model = (uint64_t(m_sceneId) << 32) | 5;
    record.radius = 30.0;
    // A quarter turn about the vertical and a stretch in the record's RS.
    const double rs[9] = {0, 2, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        record.rs[i] = rs[i];
    test::Bytes bytes;
    record.AppendTo(bytes);
    CMemoryStream stream(bytes.Get().data(), int32_t(bytes.Size()));
    CSceneEntity entity(m_layer.get());
    ASSERT_EQ(CSceneEntity::kRecordBytes, entity.Read(stream, 1));

    ModelBlob blob;
    PrimitiveRecord p = Triangle();
    p.positions = {0, 0, 0, 40, 0, 0, 0, 25, 12, -30, -30, 5, 300, 10, 0, 0, 0, 80};
    blob.primitives = {p};
    const std::vector<uint8_t> blobBytes = blob.Bytes();
    CMemoryStream modelStream(blobBytes.data(), int32_t(blobBytes.size()));
    // Passes over the version and type bytes, which are given to Create and Read directly instead.
    modelStream.Skip(2);
    std::unique_ptr<CSceneModel> model(
        CSceneModel::Create(CSceneModel::kBuilding, m_layer.get(), record.model));
    ASSERT_TRUE(model->Read(modelStream, 1));
    // Baking rewrites the positions in place, so the originals are copied first to compute the
    // expected places.
    const std::vector<float> before(model->GetPositions().GetPointer(),
                                    model->GetPositions().GetPointer() + 18);

    model->MakeIdentityTransform(entity);
    EXPECT_TRUE(model->IsIdentityTransform());
    ASSERT_TRUE(m_layer->AddEntity(&entity));
    ASSERT_TRUE(m_layer->AddModel(record.model, model.get()));
    // From here the unique_ptr no longer deletes the model; the test does so itself after taking
    // it out of the layer.
    CSceneModel *shared = model.release();
    // Finds the model registered under the record's model id; UpdateTransform then prepares the
    // matrix read below.
    entity.LoadResource();
    ASSERT_EQ(shared, entity.getModel());
    entity.UpdateTransform();
    const kmt::Matrix4F real = entity.getRealRsMatrixEP();
    // The first three values of each matrix row are the world direction of one local axis: x, y
    // and up.
    const kmt::Vector3D X(real.m[0], real.m[1], real.m[2]), Y(real.m[4], real.m[5], real.m[6]),
        U(real.m[8], real.m[9], real.m[10]);
    const kmt::Vector3D T(record.translate[0], record.translate[1], record.translate[2]);
    kmt::Vector3D W0 = T;
    ProjectedToWorld(W0, m_sceneId);
    const float *after = shared->GetPositions().GetPointer();
    for (int v = 0; v < 6; ++v) {
        const double x = before[3 * v], y = before[3 * v + 1], z = before[3 * v + 2];
        // Each group of three in `rs` is the image of one axis, so (40, 0, 0) goes to (0, 80, 0)
        // and (0, 25, 12) to (-25, 0, 12).
        kmt::Vector3D expected(rs[0] * x + rs[3] * y + rs[6] * z, rs[1] * x + rs[4] * y + rs[7] * z,
                               rs[2] * x + rs[5] * y + rs[8] * z);
        expected = expected + T;
        // Each vertex is converted to world space on its own, so the earth's curvature counts. The
        // vertex at (300, 10, 0) lands some 600 m away, where a flat frame would be off by
        // centimetres, far more than the tolerance.
        ProjectedToWorld(expected, m_sceneId);
        const kmt::Vector3D got =
            W0 + X * after[3 * v] + Y * after[3 * v + 1] + U * after[3 * v + 2];
        EXPECT_LT((got - expected).Length(), 1e-3) << v;
    }
    // The entity now takes its radius from the baked model's box, in place of the 30 in its
    // record.
    EXPECT_FLOAT_EQ(float(shared->GetBoundingBox().Radius()), entity.radius());
    const std::vector<float> baked(after, after + 18);
    // A second bake must leave the vertices exactly as they are, or the transform would be applied
    // twice.
    shared->MakeIdentityTransform(entity);
    EXPECT_EQ(baked, std::vector<float>(shared->GetPositions().GetPointer(),
                                        shared->GetPositions().GetPointer() + 18));
    // The entity is a local and the model is deleted by hand, so the layer has to let go of both
    // before they disappear.
    m_layer->RemoveEntity(entity.GetID());
    EXPECT_TRUE(m_layer->RemoveModel(shared));
    delete shared;
}

} // namespace
