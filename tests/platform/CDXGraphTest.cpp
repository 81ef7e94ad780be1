/*
 * Exercises video playback through small subclasses that receive each frame in OnSample on the
 * graph's streaming thread. Clips are written to a temporary folder, opened, run and then observed
 * through sample counts, copied pixels and the completion flag. OpenVideoFile returns zero on
 * success, whereas the control calls return zero on failure. State shared with the streaming
 * thread is guarded by a mutex, and both subclasses call Release in their own destructors.
 */
#include "platform/video/CDXGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support/ConnectionCounter.h"
#include "support/TempFolder.h"
#include "support/VideoClipWriter.h"

namespace {

using namespace std::chrono_literals;

// Records what the streaming thread hands over.
class RecordingGraph : public CDXGraph {
public:
    // Release has to happen here rather than in the base destructor: by then the mutex, the pixels
    // and this OnSample override would already be gone while frames might still arrive.
    ~RecordingGraph() override { Release(); }

    int Samples() {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    std::vector<uint8_t> LastPixels() {
        std::lock_guard lock(m_mutex);
        return m_pixels;
    }
    std::pair<int, int> LastSize() {
        std::lock_guard lock(m_mutex);
        return {m_width, m_height};
    }
    // Waits until `count` samples came, at most `limit`.
    bool WaitForSamples(int count, std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before waiting, so samples that came earlier count too. The
        // result is false when the limit passes first.
        return m_arrived.wait_for(lock, limit, [&] { return m_samples >= count; });
    }
    // While held, OnSample waits (a label's image lock held by the render thread).
    std::mutex gate;

protected:
    int OnSample(IMediaSample *sample, int width, int height) override {
        // The gate is taken before m_mutex. While a test holds the gate, the streaming thread
        // therefore waits without m_mutex, and Samples can still be called.
        std::lock_guard gateLock(gate);
        uint8_t *buffer = nullptr;
        if (sample->GetPointer(&buffer) != 0)
            return 1;
        std::lock_guard lock(m_mutex);
        m_pixels.assign(buffer, buffer + sample->GetActualDataLength());
        m_width = width;
        m_height = height;
        ++m_samples;
        m_arrived.notify_all();
        return 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    int m_samples = 0;
    int m_width = 0, m_height = 0;
    std::vector<uint8_t> m_pixels;
};

class CDXGraphTest : public ::testing::Test {
protected:
    std::wstring Clip(int width, int height, int frames, int fps = 25) {
        // The name holds only the size, so a second clip of the same size within one test replaces
        // the first, even with another frame count or rate.
        const auto path = m_folder / ("clip" + std::to_string(width) + "x" +
                                      std::to_string(height) + ".avi");
        EXPECT_TRUE(test::WriteVideoClip(path.string(), width, height, frames, fps,
                                         [&](int index, std::vector<uint8_t> &rgb) {
                                             test::PaintRedOverBlue(index, width, height, rgb);
                                         }));
        return path.wstring();
    }

    test::TempFolder m_folder;
};

bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it is evaluated at least once. Polling serves
    // for states such as IsComplete that the tests have no signal for.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

} // namespace

TEST_F(CDXGraphTest, DeliversBottomUpBlueGreenRedRowsOfTheFrameSize) {
    // A row of 301 pixels takes 903 bytes, not a multiple of four. The size check below would fail
    // if rows were padded to 904.
    for (int width : {64, 301}) {
        RecordingGraph graph;
        ASSERT_EQ(graph.OpenVideoFile(Clip(width, 48, 3), 0), 0);
        graph.SetSyncToClock(false);
        ASSERT_NE(graph.Run(), 0);
        ASSERT_TRUE(graph.WaitForSamples(1));
        EXPECT_EQ(graph.LastSize(), std::make_pair(width, 48));
        const std::vector<uint8_t> pixels = graph.LastPixels();
        ASSERT_EQ(pixels.size(), size_t(width) * 48 * 3);
        // The first bytes are the bottom row (blue), the last the top (red).
        const uint8_t *bottom = pixels.data() + (size_t(width) * 2 + 5) * 3;
        const uint8_t *top = pixels.data() + (size_t(width) * 45 + 5) * 3;
        EXPECT_GT(bottom[0], 200);
        EXPECT_LT(bottom[2], 50);
        EXPECT_LT(top[0], 50);
        EXPECT_GT(top[2], 200);
    }
}

TEST_F(CDXGraphTest, ReportsDurationCompletesAndRewinds) {
    RecordingGraph graph;
    ASSERT_EQ(graph.OpenVideoFile(Clip(32, 32, 10), 0), 0);
    double duration = 0;
    ASSERT_NE(graph.GetDuration(duration), 0);
    // Ten frames at 25 a second last 0.4 s.
    EXPECT_NEAR(duration, 0.4, 0.05);
    // Without the clock, frames come as fast as they are decoded, which keeps the test short.
    graph.SetSyncToClock(false);
    graph.Run();
    ASSERT_TRUE(WaitUntil([&] { return graph.IsComplete() != 0; }));
    EXPECT_EQ(graph.Samples(), 10);
    double position = 0;
    graph.GetCurrentPosition(position);
    // The position is the start time of the last frame delivered, 9 / 25 = 0.36 s, not the end of
    // the clip.
    EXPECT_NEAR(position, 0.36, 0.01);

    // Paused, so the rewound stream cannot play to its end again before the
    // flag is read.
    ASSERT_NE(graph.Pause(), 0);
    ASSERT_NE(graph.SetCurrentPosition(0.0), 0);
    EXPECT_EQ(graph.IsComplete(), 0);
    ASSERT_NE(graph.Run(), 0);
    // The sample count is never reset, so a second full pass brings it from 10 to 20.
    ASSERT_TRUE(graph.WaitForSamples(20));
    ASSERT_TRUE(WaitUntil([&] { return graph.IsComplete() != 0; }));
    EXPECT_EQ(graph.Samples(), 20);

    // A seek to the middle plays the rest only.
    ASSERT_NE(graph.SetCurrentPosition(0.2), 0);
    ASSERT_TRUE(graph.WaitForSamples(25));
    ASSERT_TRUE(WaitUntil([&] { return graph.IsComplete() != 0; }));
    EXPECT_EQ(graph.Samples(), 25);
    EXPECT_EQ(graph.SetCurrentPosition(-1.0), 0);
}

TEST_F(CDXGraphTest, PlaysAtTheFileRateWhenSynchronised) {
    RecordingGraph graph;
    ASSERT_EQ(graph.OpenVideoFile(Clip(16, 16, 50, 10), 0), 0);
    graph.Run();
    ASSERT_TRUE(graph.WaitForSamples(1));
    // 10 frames a second: half a second later far fewer than all 50 came.
    std::this_thread::sleep_for(300ms);
    // The whole clip would last 5 s. About three more frames are due in 300 ms, so the bound of 20
    // leaves room for a slow machine.
    EXPECT_LT(graph.Samples(), 20);
    graph.Pause();
    const int paused = graph.Samples();
    std::this_thread::sleep_for(300ms);
    // One sample may already have been on its way to OnSample when Pause was called.
    EXPECT_LE(graph.Samples(), paused + 1);
}

TEST_F(CDXGraphTest, ControlCallsDoNotWaitForABlockedStreamingThread) {
    RecordingGraph graph;
    ASSERT_EQ(graph.OpenVideoFile(Clip(16, 16, 10), 0), 0);
    graph.SetSyncToClock(false);
    // Taken before Run, so that even the first sample is held up.
    std::unique_lock gate(graph.gate);
    graph.Run();
    // The streaming thread now waits inside OnSample for the gate we hold.
    std::this_thread::sleep_for(50ms);
    double value = 0;
    long volume = 0;
    EXPECT_NE(graph.Pause(), 0);
    EXPECT_NE(graph.SetCurrentPosition(0.0), 0);
    EXPECT_EQ(graph.IsComplete(), 0);
    EXPECT_NE(graph.GetCurrentPosition(value), 0);
    EXPECT_NE(graph.Stop(), 0);
    EXPECT_NE(graph.SetAudioVolume(-1500), 0);
    EXPECT_NE(graph.GetAudioVolume(volume), 0);
    EXPECT_EQ(volume, -1500);
    // The gate opens before Release so that the streaming thread can leave OnSample and finish.
    gate.unlock();
    graph.Release();
}

// A local file may hold a playlist or a concatenation list naming other
// protocols: opening it reads local files only and sends no request.
TEST_F(CDXGraphTest, LocalListsNamingServersAreNotFollowed) {
    test::ConnectionCounter server;
    ASSERT_NE(server.Port(), 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(server.Port());
    const std::pair<const char *, std::string> lists[] = {
        {"clip.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + address +
                          "/segment.ts\n#EXT-X-ENDLIST\n"},
        {"clip.ffconcat", "ffconcat version 1.0\nfile '" + address + "/segment.avi'\n"},
    };
    for (const auto &[name, text] : lists) {
        SCOPED_TRACE(name);
        test::WriteFileBytes(m_folder / name, text);
        RecordingGraph graph;
        // Here a nonzero result means the list was refused.
        EXPECT_NE(graph.OpenVideoFile((m_folder / name).wstring(), 0), 0);
    }
    // Refusal alone would not prove the point, since a failed download is refused too. The counter
    // shows that no connection was even tried.
    EXPECT_EQ(server.Count(), 0);
    // A local clip still opens.
    RecordingGraph graph;
    EXPECT_EQ(graph.OpenVideoFile(Clip(16, 16, 2), 0), 0);
}

TEST_F(CDXGraphTest, RefusesMissingOrDamagedFilesAndOutOfRangeVolumes) {
    RecordingGraph graph;
    EXPECT_NE(graph.OpenVideoFile((m_folder / "none.avi").wstring(), 0), 0);
    // The explicit length of 21 keeps the zero bytes; without it the string would end after five.
    // The file starts like a real clip but has no usable content.
    test::WriteFileBytes(m_folder / "junk.avi", std::string("RIFF\x10\0\0\0AVI junk junk", 21));
    EXPECT_NE(graph.OpenVideoFile((m_folder / "junk.avi").wstring(), 0), 0);
    // With nothing opened, Run and GetDuration report failure, while the volume can still be set
    // and read back.
    EXPECT_EQ(graph.Run(), 0);
    double duration = 1;
    EXPECT_EQ(graph.GetDuration(duration), 0);
    EXPECT_EQ(graph.SetAudioVolume(1), 0);
    // The values just outside -10000 to 0 are refused on both sides, and the lower limit itself is
    // accepted.
    EXPECT_EQ(graph.SetAudioVolume(-10001), 0);
    EXPECT_NE(graph.SetAudioVolume(-10000), 0);
    long volume = 0;
    graph.GetAudioVolume(volume);
    EXPECT_EQ(volume, -10000);
}

namespace {

// Keeps every frame by taking the graph's buffer over, giving back small
// buffers of its own, and copies each frame as it came for comparison.
class KeepingGraph : public CDXGraph {
public:
    ~KeepingGraph() override { Release(); }
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> kept, copies;

protected:
    int OnSample(IMediaSample *sample, int, int) override {
        uint8_t *bytes = nullptr;
        if (sample->GetPointer(&bytes) != 0)
            return 1;
        std::vector<uint8_t> copy(bytes, bytes + sample->GetActualDataLength());
        std::lock_guard lock(mutex);
        // The buffer offered in return alternates between empty and seven bytes, both far too
        // small for a frame, so the graph has to cope with whatever size it gets back.
        std::vector<uint8_t> frame(kept.size() % 2 ? 7 : 0, 0xEE);
        if (!sample->ExchangeBuffer(frame))
            return 1;
        // The sample now points at the frame where it lies.
        sample->GetPointer(&bytes);
        // Equal addresses show that the frame's storage changed hands instead of being copied. A
        // failed check drops the frame, which the count of six in the test then reveals.
        if (bytes != frame.data())
            return 1;
        kept.push_back(std::move(frame));
        copies.push_back(std::move(copy));
        return 0;
    }
};

} // namespace

TEST_F(CDXGraphTest, AFrameTakenOverIsNotWrittenByLaterFrames) {
    // Frames of their own shade each, so a frame overwritten later shows.
    const auto path = m_folder / "shades.avi";
    ASSERT_TRUE(test::WriteVideoClip(path.string(), 64, 48, 6, 25,
                                     [](int index, std::vector<uint8_t> &rgb) {
                                         std::fill(rgb.begin(), rgb.end(),
                                                   uint8_t(30 + 40 * index));
                                     }));
    KeepingGraph graph;
    ASSERT_EQ(graph.OpenVideoFile(path.wstring(), 0), 0);
    graph.SetSyncToClock(false);
    ASSERT_NE(graph.Run(), 0);
    ASSERT_TRUE(WaitUntil([&] { return graph.IsComplete() != 0; }));
    // Ends streaming first, so kept and copies can be read below without the mutex.
    graph.Release();
    ASSERT_EQ(graph.kept.size(), 6u);
    for (size_t i = 0; i < graph.kept.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(graph.kept[i].size(), size_t(64) * 48 * 3);
        // The copy was made on arrival, so a later write into the kept buffer would make the two
        // differ.
        EXPECT_TRUE(graph.kept[i] == graph.copies[i]);
        if (i > 0) {
            EXPECT_FALSE(graph.kept[i] == graph.kept[i - 1]);
        }
    }
    // A sample over bytes that are not the graph's to give offers nothing.
    std::vector<uint8_t> bytes(12, 1), buffer;
    // This sample is built directly over a caller's bytes, with no graph buffer behind it that
    // could be exchanged.
    IMediaSample sample(bytes.data(), bytes.size());
    EXPECT_FALSE(sample.ExchangeBuffer(buffer));
    EXPECT_TRUE(buffer.empty());
}
