/*
 * Tests the process-wide texture cache from staging to deletion. A CTexture is a handle to an
 * object shared by id or name; LoadData() copies pixels into a pooled staging buffer, and the
 * manager's Update() on a thread with a GL context uploads them and gives the buffer back. GL
 * names are kept by size and format for reuse, go from idle textures to new ones, and are trimmed
 * according to three byte thresholds. Frame numbers decide what is idle, and they belong to a
 * window, so several tests play two windows or two contexts against each other.
 */
#include "render/CTextureManager.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/FrameValues.h"
#include "platform/gl/HeadlessGLContext.h"
#include "platform/gl/ShareGroups.h"
#include "render/CTexture.h"
#include "render/StagingPool.h"
#include "render/TextureFormat.h"
#include "support/TwoWindowFrames.h"

namespace {

// 2^40 bytes, a limit that the few textures of these tests cannot reach; it switches a threshold
// off.
constexpr uint64_t kHuge = uint64_t(1) << 40;

std::vector<uint8_t> Pixels(size_t bytes, uint8_t value = 0x80) {
    return std::vector<uint8_t>(bytes, value);
}

// GL levels defined on the bound texture.
int DefinedLevels() {
    int levels = 0;
    for (int level = 0; level < 16; ++level) {
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        if (width == 0)
            break;
        ++levels;
    }
    return levels;
}

// The process-wide cache, emptied and refilled around each test, with a GL
// context current on the test's thread as on a render thread.
class TextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The context has to be current before GLEW is set up, because the GL functions are looked
        // up through it.
        ASSERT_TRUE(m_context.MakeCurrent());
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        // Clear() empties the staging pool too, so InitStagingPool() must follow it or nothing
        // could be staged.
        manager().Clear();
        // The thresholds are low, high and maximum, in bytes. With these values only the low one
        // is ever passed.
        manager().SetThresholds(0, kHuge, kHuge);
        manager().SetTextureQuality(0);
        manager().InitStagingPool();
        g_frameNumber() = 2000;
    }
    void TearDown() override {
        // Leaves neither objects nor tightened thresholds to the next user of the shared manager.
        manager().Clear();
        manager().SetThresholds(0, kHuge, kHuge);
    }
    static CTextureManager &manager() { return CTextureManager::Instance(); }
    // Stages RGBA pixels of that size through a handle made by id.
    static bool StageRGBA(CTexture &texture, uint64_t id, int side) {
        // State 0 means a handle without an object, which is not the same as kTextureEmpty. A
        // handle that has its object ignores the id here, since a second Create() on it would
        // return false; so a test may create a tile texture first and stage it afterwards.
        if (texture.GetState() == 0 && !texture.Create(id, false))
            return false;
        const auto pixels = Pixels(size_t(side) * side * 4);
        return texture.LoadData(side, side, kTextureRGBA, pixels.data(), int(pixels.size()),
                                nullptr);
    }

    platform::gl::HeadlessGLContext m_context;
};

} // namespace

TEST(StagingPool, SizeClasses) {
    // Classes double from 100 and a size is rounded up to the next: 262144 is above 204800 and so
    // takes 409600. Sizes up to 50 get 0, which stands for no class.
    struct Case {
        int size, sizeClass;
    } cases[] = {{0, 0},     {50, 0},    {51, 100},        {100, 100},          {101, 200},
                 {200, 200}, {201, 400}, {262144, 409600}, {13107200, 13107200}};
    for (const Case &c : cases)
        EXPECT_EQ(RoundToSizeClass(c.size), c.sizeClass) << c.size;
}

TEST_F(TextureCacheTest, SmallAndTinyDataTakeTheSmallestClass) {
    CTexture texture;
    ASSERT_TRUE(texture.Create(uint64_t(1), false));
    // 101 bytes: a 5 × 5 RGB image needs 75, so 101 staged bytes are enough.
    auto pixels = Pixels(101);
    // 101 bytes round up to the class of 200, which held ten buffers and now has nine.
    EXPECT_TRUE(texture.LoadData(5, 5, kTextureRGB, pixels.data(), 101, nullptr));
    EXPECT_EQ(manager().GetFreeStagingBuffers(200), 9u);
    // 75 bytes (class 100) and 24 bytes (no class) have no buffers of their
    // own size; they used never to stage, and their loader retried for ever.
    std::vector<CTexture> tiny(2);
    const int lengths[] = {75, 24};
    for (size_t i = 0; i < tiny.size(); ++i) {
        ASSERT_TRUE(tiny[i].Create(uint64_t(2 + i), false));
        unsigned char state = 0;
        EXPECT_TRUE(tiny[i].LoadData(2, 2, kTextureRGB, pixels.data(), lengths[i], &state))
            << lengths[i];
        EXPECT_EQ(state, kTextureStaged) << lengths[i];
    }
    // The class of 200 served both tiny loads, so its free count falls from 9 to 7. A 2 × 2 RGB
    // image needs 12 bytes, so either length is enough.
    EXPECT_EQ(manager().GetFreeStagingBuffers(200), 7u);
    EXPECT_EQ(manager().GetStageFailures(), 0);
}

TEST_F(TextureCacheTest, SixteenQuarterMegabyteImagesStageFifteenUntilAnUploadPass) {
    std::vector<CTexture> textures(16);
    int staged = 0;
    for (size_t i = 0; i < textures.size(); ++i)
        staged += StageRGBA(textures[i], 100 + i, 256) ? 1 : 0;
    // 256 × 256 RGBA is 262144 bytes and takes the class of 409600, which has 15 buffers. The
    // sixteenth load finds none.
    EXPECT_EQ(staged, 15);
    // Running out of buffers leaves the texture empty rather than failed, so its loader can try
    // again.
    EXPECT_EQ(textures[15].GetState(), kTextureEmpty);
    // The upload gives the staging buffers back, which is what lets the sixteenth image stage
    // below.
    manager().Update();
    EXPECT_EQ(textures[0].GetState(), kTextureUploaded);
    EXPECT_TRUE(StageRGBA(textures[15], 115, 256));
    manager().Update();
    EXPECT_EQ(textures[15].GetState(), kTextureUploaded);
    EXPECT_EQ(manager().GetFreeStagingBuffers(409600), 15u);
}

TEST_F(TextureCacheTest, TileTexturesUseTheirOwnPoolOfTwenty) {
    std::vector<CTexture> tiles(21);
    int staged = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
        ASSERT_TRUE(tiles[i].Create(uint64_t(200 + i), false));
        // The type selects the pool, so it must be set before the data is staged. StageRGBA() then
        // leaves the existing object alone.
        tiles[i].SetType(TextureType_Tile);
        staged += StageRGBA(tiles[i], 200 + i, 256) ? 1 : 0;
    }
    EXPECT_EQ(staged, 20);
    EXPECT_EQ(manager().GetFreeStagingBuffers(409600), 15u) << "the size class is untouched";
    // More than a tile buffer holds is refused for good, never overruns it.
    CTexture big;
    ASSERT_TRUE(big.Create(uint64_t(300), false));
    big.SetType(TextureType_Tile);
    auto pixels = Pixels(512 * 512 * 4);
    EXPECT_FALSE(big.LoadData(512, 512, kTextureRGBA, pixels.data(), int(pixels.size()), nullptr));
    // A texture that can never fit ends as failed, unlike one that only waits for a free buffer,
    // so that its loader does not go on trying.
    EXPECT_EQ(big.GetState(), kTextureFailed);
}

TEST_F(TextureCacheTest, CompressedChainDefinesEveryLevelMinusTheQuality) {
    const size_t bytes = CompressedChainBytes(256, 128, 16);
    auto blocks = Pixels(bytes, 0);
    for (int quality : {0, 1}) {
        // Set before the load, as quality 1 leaves out the largest level: 256 × 128 has nine
        // levels from width 256 down to 1, and without the first there are eight, starting at
        // width 128.
        manager().SetTextureQuality(quality);
        CTexture texture;
        ASSERT_TRUE(texture.Create(uint64_t(10 + quality), false));
        ASSERT_TRUE(texture.LoadData(256, 128, kTextureDXT5, blocks.data(), int(bytes), nullptr));
        manager().Update();
        ASSERT_EQ(texture.Bind(), kTextureUploaded);
        EXPECT_EQ(DefinedLevels(), 9 - quality) << "quality " << quality;
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, 256 >> quality);
        EXPECT_EQ(texture.GetFormat(), kTextureDXT5);
        EXPECT_TRUE(texture.IsTransparent());
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureCacheTest, HandlesOfOneIdShareOneObject) {
    {
        CTexture first, second;
        ASSERT_TRUE(first.Create(uint64_t(42), false));
        // The same id finds the object made by the first handle, although the second flag differs.
        ASSERT_TRUE(second.Create(uint64_t(42), true));
        EXPECT_EQ(manager().GetObjectCount(), 1u);
        EXPECT_EQ(second.GetState(), kTextureEmpty);
        EXPECT_FALSE(first.Create(uint64_t(43), false)) << "the handle has its object";
        ASSERT_TRUE(StageRGBA(first, 42, 16));
        EXPECT_EQ(second.GetState(), kTextureStaged);
        manager().Update();
        EXPECT_EQ(second.GetState(), kTextureUploaded);
        EXPECT_EQ(second.GetWidth(), 16);
        first.Release();
        // The second handle still refers to the object, so releasing the first one removes
        // nothing.
        EXPECT_EQ(manager().GetObjectCount(), 1u);
        EXPECT_TRUE(second.IsReady());
        // A copy keeps the object after the original is released.
        CTexture copy(second);
        second.Release();
        EXPECT_EQ(manager().GetObjectCount(), 1u);
        EXPECT_EQ(copy.GetID(), 42u);
    }
    EXPECT_EQ(manager().GetObjectCount(), 0u);
    EXPECT_EQ(manager().GetUsedBytes(), 0);
    // The last handle is gone, but its GL name stays in the cache for reuse. All bytes still
    // counted are therefore free ones.
    EXPECT_EQ(manager().GetFreeBytes(), manager().GetTotalBytes());
}

TEST_F(TextureCacheTest, EmptyHandleAnswersZeroAndChangesNothing) {
    CTexture empty;
    // Starts at a value that no call here returns, so the 0 below proves that a refused load
    // writes the state as well.
    unsigned char state = 9;
    auto pixels = Pixels(1024);
    EXPECT_FALSE(empty.LoadData(16, 16, kTextureRGBA, pixels.data(), 1024, &state));
    EXPECT_EQ(state, 0);
    EXPECT_EQ(empty.GetState(), 0);
    EXPECT_EQ(empty.Bind(), 0);
    EXPECT_EQ(empty.GetName(), L"");
    EXPECT_EQ(empty.GetType(), TextureType_Default);
    // These calls have no object to act on and must pass without effect.
    empty.SetType(TextureType_Tile);
    empty.SetState(3);
    empty.ReleaseTexID();
    empty.Release();
    EXPECT_FALSE(empty.IsReady());
}

TEST_F(TextureCacheTest, RefusedDataReachesTheFailedState) {
    auto pixels = Pixels(4096 * 2 * 4);
    // The lengths sit close to the limits: 16 × 16 RGBA needs 1024 bytes, one more than given. In
    // DXT1 the same image has 16 blocks of 8 bytes, so 100 bytes do not even cover the 128 of its
    // first level.
    struct Case {
        int width, height;
        unsigned char format;
        int length;
    } cases[] = {
        {4096, 2, kTextureRGBA, 4096 * 2 * 4}, // side beyond the key's 12 bits
        {0, 4, kTextureRGBA, 64},
        {16, 16, 9, 1024},            // unknown format
        {16, 16, kTextureRGBA, 1023}, // fewer bytes than the size needs
        {16, 16, kTextureDXT1, 100},  // shorter than the chain
    };
    for (const Case &c : cases) {
        CTexture texture;
        // The name is the same in each round. The handle's destructor has dropped the failed
        // object by then, so a round starts with a new one.
        ASSERT_TRUE(texture.Create(L"refused", false));
        unsigned char state = 0;
        EXPECT_FALSE(
            texture.LoadData(c.width, c.height, c.format, pixels.data(), c.length, &state));
        EXPECT_EQ(state, kTextureFailed) << c.width << " × " << c.height;
    }
    // Refused data must not leave an entry that a later upload pass would pick up.
    EXPECT_EQ(manager().GetUploadQueueLength(), 0u);
}

TEST_F(TextureCacheTest, ReleaseTexIDKeepsTheObjectAndItsState) {
    CTexture texture;
    ASSERT_TRUE(StageRGBA(texture, 7, 16));
    manager().Update();
    ASSERT_TRUE(texture.IsReady());
    texture.ReleaseTexID();
    EXPECT_FALSE(texture.IsReady());
    EXPECT_EQ(texture.GetWidth(), 0);
    // Without a name Bind() binds 0, so a draw does not go on using whatever texture was bound
    // before.
    EXPECT_EQ(texture.Bind(), 0);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    // The state stays at uploaded although the name is gone, so IsReady() and not the state tells
    // whether there is something to draw.
    EXPECT_EQ(texture.GetState(), kTextureUploaded);
    // The name was not deleted but went to the free names of its key, made from width, height and
    // format.
    EXPECT_EQ(manager().GetFreeNameCount(MakeTextureKey(16, 16, kTextureRGBA)), 1u);
}

TEST_F(TextureCacheTest, IdleNameIsTakenOverAfterMoreThanFiveFrames) {
    // The count of generated names lives as long as the process.
    const auto generatedBefore = manager().GetGeneratedCount();
    CTexture a, b, c;
    ASSERT_TRUE(StageRGBA(a, 1, 16));
    manager().Update();
    a.Bind(); // frame 2000
    // 2005 - 2000 = 5 frames is not more than 5, so the name of a is still protected and a second
    // one has to be generated for b.
    g_frameNumber() = 2005;
    ASSERT_TRUE(StageRGBA(b, 2, 16));
    manager().Update();
    EXPECT_EQ(a.GetState(), kTextureUploaded) << "bound 5 frames ago: kept";
    EXPECT_EQ(manager().GetGeneratedCount() - generatedBefore, 2);
    // Now a is 6 frames idle. Its name goes to c, so no third one is generated, and a falls back
    // to empty because its pixels are gone.
    g_frameNumber() = 2006;
    ASSERT_TRUE(StageRGBA(c, 3, 16));
    manager().Update();
    EXPECT_EQ(a.GetState(), kTextureEmpty) << "6 frames: its name went to another texture";
    EXPECT_FALSE(a.IsReady());
    EXPECT_EQ(c.GetState(), kTextureUploaded);
    EXPECT_EQ(manager().GetGeneratedCount() - generatedBefore, 2);
}

// Every window counts its own frames from 1000, and all of them share the
// cache: a name's idle time is counted in the frames of the window that
// drew it last, never by subtracting one window's count from another's.
TEST_F(TextureCacheTest, IdleTimeOfANameCountsInTheFramesOfTheWindowThatDrewIt) {
    // The frames are the owner's count, the frames since its draw, whether it has closed, and the
    // other window's count. In the second case, 5000 - 1001 = 3999 would take a name that was
    // drawn just now.
    struct Case {
        const char *what;
        // The owner draws the name; the other window needs a name.
        test::TwoWindowFrames frames;
        bool taken;
    } cases[] = {
        {"drawn just now by an older window", {5000, 0, false, 1000}, false},
        {"drawn just now by a younger window", {1001, 0, false, 5000}, false},
        {"drawn 5 frames ago by an older window", {5000, 5, false, 1000}, false},
        {"drawn 6 frames ago by a younger window", {1001, 6, false, 5000}, true},
        {"drawn by a window that has closed", {5000, 0, true, 1000}, true},
    };
    const uint32_t key = MakeTextureKey(16, 16, kTextureRGBA);
    uint64_t nextId = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CTexture drawn, needing;
        test::ActInTwoWindows(
            c.frames,
            [&](FrameContext &owner) {
                // Makes the owner's frame counter the current one, so that the upload and the draw
                // are stamped with its frames.
                FrameContextScope scope(owner);
                ASSERT_TRUE(StageRGBA(drawn, nextId++, 16));
                manager().Update();
                ASSERT_EQ(drawn.Bind(), kTextureUploaded);
            },
            [&] {
                ASSERT_TRUE(StageRGBA(needing, nextId++, 16));
                manager().Update();
            });
        // A failed ASSERT inside a lambda leaves only the lambda, so the test has to stop here by
        // itself.
        if (HasFatalFailure())
            return;
        EXPECT_EQ(needing.GetState(), kTextureUploaded);
        EXPECT_EQ(drawn.IsReady(), !c.taken);
        EXPECT_EQ(drawn.GetState(), c.taken ? kTextureEmpty : kTextureUploaded);
        // No free name is left for the next case to take instead.
        drawn.Release();
        needing.Release();
        manager().Clear();
        manager().InitStagingPool();
        ASSERT_EQ(manager().GetFreeNameCount(key), 0u);
    }
}

// The GL name bound after binding the texture; 0 when it has none.
GLuint BoundName(CTexture &texture) {
    texture.Bind();
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return GLuint(name);
}

// A name drawn in one context and idle there is taken over by a texture
// uploaded in another. In one share group (every window's context shares the
// display's) the name is the same object there and is kept; in another group
// a new name is made, and the old one is deleted by the next upload pass of
// its own group: no other context can delete it, and none was, before.
TEST_F(TextureCacheTest, ANameTakenOverInAnotherContextIsKeptOrDeletedInItsOwnGroup) {
    using platform::gl::HeadlessGLContext;
    for (const bool anchored : {false, true}) {
        SCOPED_TRACE(anchored ? "one share group" : "two share groups");
        // Both contexts are made anew in each round, so the names queued for deletion can be
        // checked once their groups have ended.
        auto owner = std::make_unique<HeadlessGLContext>(
            anchored ? HeadlessGLContext::ShareGroup::Anchored : HeadlessGLContext::ShareGroup::Own);
        auto taker = std::make_unique<HeadlessGLContext>(
            anchored ? HeadlessGLContext::ShareGroup::Anchored : HeadlessGLContext::ShareGroup::Own);
        CTexture drawn, needing;
        ASSERT_TRUE(owner->MakeCurrent());
        ASSERT_TRUE(StageRGBA(drawn, 1, 16));
        manager().Update();
        const GLuint name = BoundName(drawn);
        ASSERT_NE(name, 0u);
        // One frame more than the five for which a drawn name is protected.
        g_frameNumber() += 6;

        ASSERT_TRUE(taker->MakeCurrent());
        ASSERT_TRUE(StageRGBA(needing, 2, 16));
        manager().Update();
        ASSERT_EQ(needing.GetState(), kTextureUploaded);
        ASSERT_FALSE(drawn.IsReady()) << "the idle name was taken over";
        const GLuint taken = BoundName(needing);
        if (anchored) {
            EXPECT_EQ(taken, name) << "one group: the name is the same object";
        } else {
            // Separate groups number their textures separately, so the new name may equal the old
            // one by chance. The test therefore asks whether the names exist instead of comparing
            // them.
            EXPECT_TRUE(glIsTexture(taken));
            // glIsTexture answers for the group of the current context, and Update() can delete
            // the old name only there.
            ASSERT_TRUE(owner->MakeCurrent());
            EXPECT_TRUE(glIsTexture(name)) << "not deleted before its group's pass";
            manager().Update();
            EXPECT_FALSE(glIsTexture(name)) << "the old name is deleted in its own group";
            ASSERT_TRUE(taker->MakeCurrent());
        }
        drawn.Release();
        needing.Release();
        manager().Clear();
        manager().InitStagingPool();
        // The taker's context is still current and must be let go before it is destroyed.
        HeadlessGLContext::ReleaseCurrent();
        taker.reset();
        owner.reset();
        EXPECT_EQ(platform::gl::QueuedTextureDeletions(), 0u)
            << "names of ended groups are not kept";
        // The fixture's teardown clears the cache and expects a current context, as does the next
        // round.
        ASSERT_TRUE(m_context.MakeCurrent());
    }
}

TEST_F(TextureCacheTest, AtTheMaximumUnpinnedFallsBackAndPinnedWaits) {
    const int bytes = 16 * 16 * 4;
    // One 16 × 16 RGBA texture is 1024 bytes, exactly the maximum, so the first upload leaves no
    // room for another.
    manager().SetThresholds(0, kHuge, uint64_t(bytes));
    CTexture first, unpinned, pinned;
    ASSERT_TRUE(StageRGBA(first, 1, 16));
    manager().Update(); // total reaches the maximum
    first.Bind();
    ASSERT_TRUE(StageRGBA(unpinned, 2, 32));
    ASSERT_TRUE(pinned.Create(L"pinned", true));
    auto pixels = Pixels(32 * 32 * 4);
    ASSERT_TRUE(pinned.LoadData(32, 32, kTextureRGBA, pixels.data(), int(pixels.size()), nullptr));
    manager().Update();
    // The unpinned texture gives up its staged data and has to be loaded again. The pinned one
    // keeps it and stays in the upload queue, so raising the maximum is enough for the next pass
    // to upload it.
    EXPECT_EQ(unpinned.GetState(), kTextureEmpty);
    EXPECT_EQ(pinned.GetState(), kTextureStaged);
    EXPECT_EQ(manager().GetUploadQueueLength(), 1u);
    manager().SetThresholds(0, kHuge, kHuge);
    manager().Update();
    EXPECT_EQ(pinned.GetState(), kTextureUploaded);
}

TEST_F(TextureCacheTest, AboveTheHighThresholdFreeNamesAreTrimmedToAFifthOfThoseInUse) {
    std::vector<CTexture> textures(30);
    // Ten buffers in the class of 8 × 8 RGBA: stage and upload in batches.
    for (size_t i = 0; i < textures.size(); ++i) {
        // 8 × 8 RGBA is 256 bytes and takes the class of 400.
        ASSERT_TRUE(StageRGBA(textures[i], 500 + i, 8));
        if (i % 10 == 9)
            manager().Update();
    }
    for (size_t i = 0; i < 10; ++i)
        textures[i].Release();
    const uint32_t key = MakeTextureKey(8, 8, kTextureRGBA);
    EXPECT_EQ(manager().GetFreeNameCount(key), 10u);
    EXPECT_EQ(manager().GetInUseCount(key), 20);
    // The 30 names hold 7680 bytes, far above the high threshold of 1000 set here.
    manager().SetThresholds(0, 1000, kHuge);
    manager().Update();
    // A fifth of the 20 names in use is 4, so 6 of the 10 free ones are deleted. The 20 + 4 names
    // left count 256 bytes each.
    EXPECT_EQ(manager().GetFreeNameCount(key), 4u);
    EXPECT_EQ(manager().GetDeletedCount(), 6);
    EXPECT_EQ(manager().GetTotalBytes(), 24 * 256);
}

TEST_F(TextureCacheTest, BetweenLowAndHighAKeyKeepsThirtySpareNames) {
    std::vector<CTexture> textures(33);
    for (size_t i = 0; i < textures.size(); ++i) {
        ASSERT_TRUE(StageRGBA(textures[i], 700 + i, 8));
        // The second condition uploads the last three textures, which do not fill a batch of ten.
        if (i % 10 == 9 || i + 1 == textures.size())
            manager().Update();
    }
    // Texture 0 is kept, so one name of the key remains in use beside the 32 free ones.
    for (size_t i = 1; i < textures.size(); ++i)
        textures[i].Release();
    const uint32_t key = MakeTextureKey(8, 8, kTextureRGBA);
    ASSERT_EQ(manager().GetFreeNameCount(key), 32u);
    // A low threshold of 1 byte is passed by any texture, while the high one stays out of reach.
    manager().SetThresholds(1, kHuge, kHuge);
    manager().Update();
    // In this range the trimming is slow: the pass deletes a single name, and the next one finds
    // nothing more to delete.
    EXPECT_EQ(manager().GetFreeNameCount(key), 31u);
    manager().Update();
    EXPECT_EQ(manager().GetFreeNameCount(key), 31u);
}

TEST_F(TextureCacheTest, GeneratedLevelsCountAThirdUntilTheNameIsDeleted) {
    CTexture texture;
    ASSERT_TRUE(texture.Create(uint64_t(9), false));
    auto pixels = Pixels(64 * 64 * 4);
    ASSERT_TRUE(texture.LoadData(64, 64, kTextureRGBAMipmapped, pixels.data(), int(pixels.size()),
                                 nullptr));
    manager().Update();
    // 64 * 64 * 4 is 16384 bytes, and a third of it, rounded down, is 5461 for the generated
    // levels: 21845 in all.
    EXPECT_EQ(manager().GetTotalBytes(), 64 * 64 * 4 + 64 * 64 * 4 / 3);
    texture.Release();
    manager().SetThresholds(0, 0, kHuge); // everything free goes
    manager().Update();
    // The third added for the levels must come off again with the name, or the total would stay
    // above 0.
    EXPECT_EQ(manager().GetTotalBytes(), 0);
}

TEST_F(TextureCacheTest, ClearZeroesTheTotalsAndLeavesHandlesSafe) {
    CTexture uploaded, staged;
    ASSERT_TRUE(StageRGBA(uploaded, 1, 16));
    manager().Update();
    ASSERT_TRUE(StageRGBA(staged, 2, 16));
    // Both handles are still alive here, one with a GL name and one with staged data. Clear() must
    // take these away while the handles stay usable.
    manager().Clear();
    EXPECT_EQ(manager().GetTotalBytes(), 0);
    EXPECT_EQ(manager().GetFreeBytes(), 0);
    EXPECT_EQ(manager().GetUsedBytes(), 0);
    EXPECT_EQ(manager().GetUploadQueueLength(), 0u);
    EXPECT_EQ(manager().GetObjectCount(), 0u);
    // The pixels went with the name, so the texture falls back from uploaded to empty and could be
    // loaded again.
    EXPECT_EQ(uploaded.GetState(), kTextureEmpty);
    EXPECT_FALSE(uploaded.IsReady());
    // Nothing stages while the pool is empty (no scene runs).
    EXPECT_FALSE(StageRGBA(staged, 2, 16));
    // Releasing a handle whose object the cache has already dropped must not disturb the totals.
    staged.Release();
    uploaded.Release();
}

// Loader threads create, stage and release while the render thread uploads;
// every object ends released once and the byte counts add up.
TEST_F(TextureCacheTest, LoadersStageWhileTheRenderThreadUploads) {
    std::atomic<bool> done{false};
    std::vector<std::thread> loaders;
    for (int t = 0; t < 8; ++t) {
        loaders.emplace_back([t, &done] {
            // Seeded with the thread's index, so each loader has its own fixed sequence of ids.
            std::mt19937 random(t);
            auto pixels = Pixels(8 * 8 * 4);
            while (!done.load()) {
                CTexture texture;
                // Eight threads draw from only 24 ids, so several often hold the same object at
                // once.
                if (!texture.Create(uint64_t(random() % 24), false))
                    continue;
                // The result is ignored on purpose: with ten buffers in this class a load may find
                // none free. The handle is released at the end of each round, whatever state its
                // object is in.
                texture.LoadData(8, 8, kTextureRGBA, pixels.data(), int(pixels.size()), nullptr);
                if (random() % 4 == 0)
                    texture.ReleaseTexID();
                std::this_thread::yield();
            }
        });
    }
    for (int frame = 0; frame < 10000; ++frame) {
        // Advancing the frame lets drawn names grow idle while the loaders are running.
        ++g_frameNumber();
        manager().Update();
    }
    done = true;
    for (auto &loader : loaders)
        loader.join();
    // Loads staged after the last pass of the loop may still be queued. This pass settles them,
    // which brings the ten buffers of the class of 400 back to the pool.
    manager().Update();
    EXPECT_EQ(manager().GetObjectCount(), 0u);
    EXPECT_EQ(manager().GetUploadQueueLength(), 0u);
    EXPECT_EQ(manager().GetUsedBytes(), 0);
    // All objects are gone, so the names that remain are free ones and used bytes are 0.
    EXPECT_EQ(manager().GetFreeBytes(), manager().GetTotalBytes());
    EXPECT_EQ(manager().GetFreeStagingBuffers(400), 10u);
}
