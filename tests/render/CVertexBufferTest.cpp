#include "render/CVertexBuffer.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include "core/FrameValues.h"
#include "platform/gl/HeadlessGLContext.h"
#include "platform/time/Clock.h"
#include "render/GLBufferMemory.h"

namespace {

double MsPerTick() {
    int64_t frequency = 0;
    platform::QueryPerformanceFrequency(&frequency);
    return 1000.0 / double(frequency);
}

std::vector<float> Floats(size_t count) {
    std::vector<float> data(count);
    for (size_t i = 0; i < count; ++i)
        data[i] = float(i);
    return data;
}

class CVertexBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_context.MakeCurrent());
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        CVertexBuffer::SetBufferObjectSupport(true);
        FlushVertexBufferQueues();
        m_startBytes = g_glBufferBytes.load();
    }
    void TearDown() override {
        FlushVertexBufferQueues();
        CVertexBuffer::SetBufferObjectSupport(false);
    }
    // Enables the buffer at that frame time.
    static bool EnableAt(CVertexBuffer &buffer, uint32_t time) {
        g_frameTime() = time;
        const bool fromObject = buffer.Enable(0);
        buffer.Disable();
        return fromObject;
    }
    // Keeps the buffer in use every 40 ms from `from` to `to`.
    static void UseFromTo(CVertexBuffer &buffer, uint32_t from, uint32_t to) {
        for (uint32_t t = from; t <= to; t += 40)
            EnableAt(buffer, t);
    }

    platform::gl::HeadlessGLContext m_context;
    int64_t m_startBytes = 0;
};

TEST_F(CVertexBufferTest, QueuedOnlyAfterMoreThanASecondOfUse) {
    CVertexBuffer buffer(CVertexBuffer::VERTEX);
    buffer.SetType(CVertexBuffer::VERTEX);
    auto data = Floats(300);
    buffer.LoadData(data);
    EXPECT_EQ(1200, buffer.GetVideoMemoryUsed());
    EnableAt(buffer, 10000);
    EnableAt(buffer, 11000);
    EXPECT_FALSE(buffer.IsQueued()); // exactly 1000 ms is not more
    EnableAt(buffer, 11001);
    EXPECT_TRUE(buffer.IsQueued());
    EXPECT_EQ(1u, PendingVertexBufferCreations());

    // A gap of more than 2000 ms starts the period afresh.
    CVertexBuffer other(CVertexBuffer::VERTEX);
    auto more = Floats(30);
    other.LoadData(more);
    EnableAt(other, 20000);
    EnableAt(other, 22001);
    EXPECT_EQ(22001u, other.GetFirstUse());
    EnableAt(other, 23001);
    EXPECT_FALSE(other.IsQueued());
}

TEST_F(CVertexBufferTest, CreatedAfterTheFrameThenDrawnFromTheBufferObject) {
    CVertexBuffer buffer(CVertexBuffer::VERTEX);
    buffer.SetType(CVertexBuffer::VERTEX);
    auto data = Floats(300);
    buffer.LoadData(data);
    UseFromTo(buffer, 5000, 6100);
    ASSERT_TRUE(buffer.IsQueued());
    ProcessVertexBufferUploads(1.0, MsPerTick());
    EXPECT_FALSE(buffer.IsQueued());
    ASSERT_TRUE(buffer.HasBufferObject());
    EXPECT_EQ(m_startBytes + 1200, g_glBufferBytes.load());
    EXPECT_TRUE(EnableAt(buffer, 6140));
    // Positions keep their client copy.
    EXPECT_EQ(300, buffer.GetCount());

    // A re-upload draws from client memory until the buffer is filled again,
    // reuses the name, and the total follows the new size.
    auto larger = Floats(600);
    buffer.LoadData(larger);
    buffer.SetNeedUpload(true);
    EXPECT_FALSE(EnableAt(buffer, 6180));
    UseFromTo(buffer, 6220, 7300);
    ASSERT_TRUE(buffer.IsQueued());
    ProcessVertexBufferUploads(1.0, MsPerTick());
    EXPECT_TRUE(EnableAt(buffer, 7340));
    EXPECT_EQ(m_startBytes + 2400, g_glBufferBytes.load());

    buffer.ReleaseVideoResource();
    EXPECT_EQ(m_startBytes, g_glBufferBytes.load());
    EXPECT_EQ(1u, PendingVertexBufferDeletions());
}

TEST_F(CVertexBufferTest, TextureCoordinatesLiveInTheBufferObjectOnly) {
    CVertexBuffer buffer(CVertexBuffer::TEXCOORD);
    buffer.SetType(CVertexBuffer::TEXCOORD, 2);
    auto data = Floats(64);
    buffer.LoadData(data);
    UseFromTo(buffer, 1000, 2100);
    ProcessVertexBufferUploads(0.0, MsPerTick());
    EXPECT_EQ(0, buffer.GetCount());
    EXPECT_EQ(nullptr, buffer.GetPointer());
    EXPECT_TRUE(EnableAt(buffer, 2140));
}

TEST_F(CVertexBufferTest, IndexBuffersBindTheElementArray) {
    CVertexBuffer buffer(CVertexBuffer::INDEX);
    buffer.SetType(CVertexBuffer::INDEX);
    std::vector<uint32_t> indices = {0, 1, 2, 2, 1, 3};
    buffer.LoadData(indices);
    EXPECT_FALSE(EnableAt(buffer, 1000));
    UseFromTo(buffer, 1040, 2100);
    ProcessVertexBufferUploads(0.0, MsPerTick());
    g_frameTime() = 2140;
    ASSERT_TRUE(buffer.Enable(0));
    GLint bound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_NE(0, bound);
    GLint size = 0;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(24, size);
    buffer.Disable();
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(0, bound);
    // Index and colour buffers keep their client copy.
    EXPECT_EQ(6, buffer.GetUnsignedCount());
}

TEST_F(CVertexBufferTest, CreationTakesAtLeastTheMinimumBudget) {
    std::vector<std::unique_ptr<CVertexBuffer>> buffers;
    for (int i = 0; i < 20; ++i) {
        buffers.push_back(std::make_unique<CVertexBuffer>(CVertexBuffer::VERTEX));
        auto data = Floats(3000);
        buffers.back()->LoadData(data);
        UseFromTo(*buffers.back(), 1000, 2100);
    }
    ASSERT_EQ(20u, PendingVertexBufferCreations());
    // No time passes (0 ms a tick): a negative budget, raised to the 5 ms
    // floor, is never used up, so every waiting buffer is created.
    ProcessVertexBufferUploads(-10.0, 0.0);
    EXPECT_EQ(0u, PendingVertexBufferCreations());
    // Every tick an age: the budget is gone at once, yet one is created.
    CVertexBuffer last(CVertexBuffer::VERTEX);
    CVertexBuffer next(CVertexBuffer::VERTEX);
    for (CVertexBuffer *buffer : {&last, &next}) {
        auto data = Floats(30);
        buffer->LoadData(data);
        UseFromTo(*buffer, 3000, 4100);
    }
    ProcessVertexBufferUploads(40.0, 1e9);
    EXPECT_TRUE(last.HasBufferObject());
    EXPECT_FALSE(next.HasBufferObject());
}

TEST_F(CVertexBufferTest, ReleasedNamesAreDeletedWithAnEmptyCreationQueue) {
    {
        CVertexBuffer buffer(CVertexBuffer::NORMAL);
        auto data = Floats(90);
        buffer.LoadData(data);
        UseFromTo(buffer, 1000, 2100);
        ProcessVertexBufferUploads(0.0, MsPerTick());
        ASSERT_TRUE(buffer.HasBufferObject());
    } // the destructor releases the GL buffer from any thread: queued
    EXPECT_EQ(1u, PendingVertexBufferDeletions());
    EXPECT_EQ(0u, PendingVertexBufferCreations());
    ProcessVertexBufferUploads(0.0, MsPerTick());
    EXPECT_EQ(0u, PendingVertexBufferDeletions());
}

TEST_F(CVertexBufferTest, WithoutBufferObjectsNothingIsQueued) {
    CVertexBuffer::SetBufferObjectSupport(false);
    CVertexBuffer buffer(CVertexBuffer::VERTEX);
    auto data = Floats(30);
    buffer.LoadData(data);
    UseFromTo(buffer, 1000, 3100);
    EXPECT_FALSE(buffer.IsQueued());
    // A copy carries data and use times, but no queue and no GL buffer.
    CVertexBuffer copy(buffer);
    EXPECT_EQ(30, copy.GetCount());
    EXPECT_FALSE(copy.IsQueued());
    EXPECT_FALSE(copy.HasBufferObject());
}

} // namespace
