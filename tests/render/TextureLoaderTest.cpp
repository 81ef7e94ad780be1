/*
 * Drives TextureLoader against a real blob store and a headless GL context, from a stored blob to
 * a staged or uploaded texture. A test writes a blob, Request queues an object for it, and one
 * Step fetches, unpacks and stages it or marks it failed; where GL matters, manager().Update()
 * then uploads it on the thread that has the context. Queues, texture manager and memory flag are
 * process-wide, so the fixture resets them around each test and remembers where the log ended. The
 * last test runs the same path through LoaderThreads instead of calling Step.
 */
#include "render/TextureLoader.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "core/PendingRequestCounter.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "platform/gl/HeadlessGLContext.h"
#include "platform/quintor/CQuintor.h"
#include "platform/quintor/DDSHeader.h"
#include "platform/sync/Event.h"
#include "platform/text/Utf16.h"
#include "render/CTextureManager.h"
#include "render/CTextureObject.h"
#include "render/LoaderScene.h"
#include "render/LoaderState.h"
#include "render/LoaderThreads.h"
#include "render/RequestData.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"
#include "support/DDSFixture.h"
#include "support/ImageFixture.h"
#include "support/TempFolder.h"
#include "support/TestLoaderScene.h"

namespace {

using kelvoran::BlobTable;

class TestTextureRequest final : public TextureLoadRequest {
public:
    TestTextureRequest(PendingRequestCounter &counter, uint64_t id)
        : TextureLoadRequest(counter, id) {}
};

using FakeLoaderScene = test::TestLoaderScene;

std::wstring ReadLog(const std::wstring &file) {
    const std::string bytes = test::ReadFileBytes(std::filesystem::path(file));
    return platform::DecodeUtf16Le(bytes.data(), bytes.size());
}

std::wstring ReadPerfLog() {
    for (const auto &entry : std::filesystem::directory_iterator(LogFile::GetLogDirectory()))
        if (entry.path().filename().string().rfind("Pellucor-Perf.", 0) == 0)
            return ReadLog(entry.path().wstring());
    return {};
}

// DXT1 file with its whole chain (alpha flag on request).
std::vector<uint8_t> DXT1File(uint32_t width, uint32_t height, bool alphaFlag = false) {
    test::DDSHeaderFields header;
    header.width = width;
    header.height = height;
    header.fourCC = "DXT1";
    header.pixelFlags = 0x4 | (alphaFlag ? 0x1 : 0);
    uint32_t levels = 0;
    // Runs until both sides have shifted down to zero, so the longer one sets the count: 2048 x
    // 512 gives 12 levels, 64 x 64 gives 7.
    while ((width >> levels) > 0 || (height >> levels) > 0)
        ++levels;
    header.mips = levels;
    return test::MakeDDS(header,
                         std::vector<uint8_t>(DDSChainBytes(width, height, levels, 8), 0x55));
}

class TextureLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_context.MakeCurrent());
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        g_reportLog.OpenLogFile(kLogModuleWord, kReportLogName, 0, LogFormatTime, 0);
        // Counted in decoded characters, not bytes, because NewLog cuts the decoded string at this
        // offset to leave out earlier records.
        m_logStart = ReadLog(g_reportLog.GetFileName()).size();
        manager().Clear();
        manager().InitStagingPool();
        ClearAllRequestQueues();
        g_loaderMemoryException = false;
        long result = 0;
        // The writer creates the store, so it comes before the reader, which is opened without the
        // create option.
        m_writer = OpenKelvoranWriter((m_store / "store.db").wstring(), {.create = true}, result);
        ASSERT_TRUE(m_writer);
        m_engine = OpenKelvoran((m_store / "store.db").wstring(), {}, result);
        ASSERT_TRUE(m_engine);
        m_scene.engine = m_engine.get();
    }
    void TearDown() override {
        // Queued requests were built on m_counter while the queues outlive the fixture, so
        // leftovers go while the counter still exists.
        ClearAllRequestQueues();
        // The probe of the memory guard test captures a local of that test by reference, so it
        // must be removed before a later load can call it.
        SetFreeAddressSpaceProbe(nullptr);
        g_loaderMemoryException = false;
        manager().Clear();
    }
    static CTextureManager &manager() { return CTextureManager::Instance(); }

    void PutTexture(uint64_t id, const std::vector<uint8_t> &blob) {
        ASSERT_TRUE(m_writer->PutBlob(BlobTable::Texture, id, blob.data(), blob.size()));
    }
    // An object in state 1 and a request for it in the texture queue.
    CTextureObject *Request(uint64_t id) {
        CTextureObject *object = manager().CreateObject(id, false);
        TextureRequestQueue.ResetCutoff();
        // The queue takes over the request; no test deletes it. The swap below brings it to the
        // front side, which the loader reads.
        TextureRequestQueue.Push(1.0, new TestTextureRequest(m_counter, id));
        TextureRequestQueue.SwapBuffers();
        return object;
    }
    // One request through the loader: the state it leaves.
    uint8_t Load(uint64_t id) {
        CTextureObject *object = Request(id);
        m_loader.Step(m_scene);
        // The state is read before Release, after which the object may be gone.
        const uint8_t state = object->GetState();
        object->Release();
        return state;
    }
    std::wstring NewLog() const { return ReadLog(g_reportLog.GetFileName()).substr(m_logStart); }

    test::ScopedHostModuleFolder m_host;
    // Members are destroyed in reverse order: the loader and the scene, which was given a raw
    // pointer to the engine, go first, then the engine and the writer, and only then the folder
    // with their store file.
    test::TempFolder m_store;
    platform::gl::HeadlessGLContext m_context;
    std::unique_ptr<KelvoranWriter> m_writer;
    std::unique_ptr<Kelvoran> m_engine;
    FakeLoaderScene m_scene;
    TextureLoader m_loader;
    PendingRequestCounter m_counter;
    size_t m_logStart = 0;
};

// Staging and uploading are separate: Step ends at the staged state, and only Update on the
// context's thread brings the uploaded one. The pending counter must be back at 0 at the end.
TEST_F(TextureLoaderTest, DXT1FileStagesAndUploads) {
    const auto dds = DXT1File(2048, 512);
    PutTexture(1, TextureBlob::MakeDDS(dds.data(), dds.size()));
    CTextureObject *object = Request(1);
    m_loader.Step(m_scene);
    EXPECT_EQ(kTextureStaged, object->GetState());
    EXPECT_EQ(1u, m_loader.GetCount());
    manager().Update();
    EXPECT_EQ(kTextureUploaded, object->GetState());
    EXPECT_EQ(MakeTextureKey(2048, 512, kTextureDXT1), object->GetAttachedKey());
    object->Release();
    EXPECT_EQ(0, m_counter.Get());
}

// The cases differ in what is wrong: 768 is not a power of two; 8192 and 4 both are, so another
// limit refuses that file; 64 x 64 differs from a file that loads only by its alpha flag.
TEST_F(TextureLoaderTest, RefusedSizesAndFormatsFailWithTheirRecord) {
    struct Case {
        uint32_t width, height;
        bool alpha;
        const wchar_t *record;
    } cases[] = {
        {1024, 768, false, L"RequestTexture : ID : 10\tWidth : 1024\tHeight : 768\tFormat : 3"},
        {8192, 4, false, L"RequestTexture : ID : 11\tWidth : 8192\tHeight : 4\tFormat : 3"},
        {64, 64, true, L"RequestTexture : ID : 12\tWidth : 64\tHeight : 64\tFormat : 0"},
    };
    // Records print the ID in hexadecimal, so 0x10 appears as 10 and the three cases match 10, 11
    // and 12.
    uint64_t id = 0x10;
    for (const Case &c : cases) {
        const auto dds = DXT1File(c.width, c.height, c.alpha);
        PutTexture(id, TextureBlob::MakeDDS(dds.data(), dds.size()));
        EXPECT_EQ(kTextureFailed, Load(id)) << c.width << "x" << c.height;
        EXPECT_NE(std::wstring::npos, NewLog().find(c.record)) << c.width << "x" << c.height;
        ++id;
    }
}

// One loader serves all the bad blobs in turn, so a failure must not spoil a later load: the whole
// images at 11 and 12 still have to be staged.
TEST_F(TextureLoaderTest, DamagedBlobsReachTheFailedState) {
    const auto dds = DXT1File(256, 256);
    auto blob = TextureBlob::MakeDDS(dds.data(), dds.size());
    // Declared one byte beyond the cap: refused before any allocation.
    auto oversized = blob;
    const uint32_t tooLarge = kMaxBlobUnpackedBytes + 1;
    std::memcpy(oversized.data() + TextureBlob::kSizeOffset, &tooLarge, 4);
    PutTexture(1, oversized);
    // A declared size the stream does not unpack to.
    auto mismatch = blob;
    const uint32_t shorter = uint32_t(dds.size() - 1);
    std::memcpy(mismatch.data() + TextureBlob::kSizeOffset, &shorter, 4);
    PutTexture(2, mismatch);
    // A damaged stream.
    auto damaged = blob;
    damaged[damaged.size() / 2] ^= 0x5A;
    damaged.resize(damaged.size() - 4);
    PutTexture(3, damaged);
    // A kind no loader knows.
    auto unknown = blob;
    unknown[TextureBlob::kKindOffset] = 7;
    PutTexture(4, unknown);
    // Too short for its header.
    PutTexture(5, std::vector<uint8_t>{0, 1, 0});
    // Uncompressed images cut short: the missing pixels would be read as
    // zeros and staged as a whole chain. A TGA header without its last
    // byte; a TGA and a BMP of 256 x 256 with one row of pixels.
    const uint32_t chain = uint32_t(CQuintor::ConvertedSize(256, 256, CQuintor::kOutputDXT1));
    const auto tga = test::EncodeTGA(256, 256);
    const auto bmp = test::EncodeBMP(256, 256);
    // A TGA header has 18 bytes and a BMP header 54, so 17 stops inside the header, while 18 + 768
    // and 54 + 768 bytes end after one row of 256 three-byte pixels.
    PutTexture(8, TextureBlob::MakeImage(tga.data(), 17, chain));
    PutTexture(9, TextureBlob::MakeImage(tga.data(), 18 + 256 * 3, chain));
    PutTexture(10, TextureBlob::MakeImage(bmp.data(), 54 + 256 * 3, chain));
    // ID 6 was never stored, so it covers a fetch that finds no blob.
    for (uint64_t id : {1, 2, 3, 4, 5, 6, 8, 9, 10})
        EXPECT_EQ(kTextureFailed, Load(id)) << id;
    // Whole, the same files are staged.
    PutTexture(11, TextureBlob::MakeImage(tga.data(), tga.size(), chain));
    PutTexture(12, TextureBlob::MakeImage(bmp.data(), bmp.size(), chain));
    EXPECT_EQ(kTextureStaged, Load(11));
    EXPECT_EQ(kTextureStaged, Load(12));
    // The buffer still has its first size, so the size declared by blob 1 never made it grow.
    EXPECT_EQ(TextureLoader::kInitialBufferBytes, m_loader.GetUnpackCapacity());
    // A fetch that throws counts as a failed one.
    PutTexture(7, blob);
    // Blob 7 is the undamaged one, so only the injected throw can make it fail. The exception must
    // not raise the memory flag, which would hold back later requests.
    m_engine->InjectFault(kelvoran::Operation::GetTexture, kelvoran::Fault::Throw, 1);
    EXPECT_EQ(kTextureFailed, Load(7));
    EXPECT_FALSE(g_loaderMemoryException.load());
    // Failures count too: nine bad blobs, two whole images and the thrown fetch make 12.
    EXPECT_EQ(12u, m_loader.GetCount());
}

TEST_F(TextureLoaderTest, RequestOfATextureAlreadyLoadingIsDropped) {
    const auto dds = DXT1File(64, 64);
    PutTexture(1, TextureBlob::MakeDDS(dds.data(), dds.size()));
    CTextureObject *object = Request(1);
    // Set after queuing, so the loader meets a request whose object is already being loaded. It
    // must leave the state alone and not count the request.
    object->SetState(kTextureLoading);
    m_loader.Step(m_scene);
    EXPECT_EQ(kTextureLoading, object->GetState());
    EXPECT_EQ(0u, m_loader.GetCount());
    object->Release();
}

TEST_F(TextureLoaderTest, CompressedImagesBecomeDXTWithTheWholeChain) {
    const auto jpeg = test::EncodeJPEG(512, 512);
    const size_t dxt1Chain = CQuintor::ConvertedSize(512, 512, CQuintor::kOutputDXT1);
    PutTexture(1, TextureBlob::MakeImage(jpeg.data(), jpeg.size(), uint32_t(dxt1Chain)));
    CTextureObject *object = Request(1);
    m_loader.Step(m_scene);
    ASSERT_EQ(kTextureStaged, object->GetState());
    manager().Update();
    // Bind returns the state and leaves the texture bound, which the level queries below depend
    // on.
    ASSERT_EQ(kTextureUploaded, object->Bind());
    GLint format = 0, levels = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, format);
    // 512 x 512 has 10 levels, from 512 down to 1. GL reports width 0 for a level that does not
    // exist, and the bound of 12 leaves room to notice surplus levels.
    for (; levels < 12; ++levels) {
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, levels, GL_TEXTURE_WIDTH, &width);
        if (width == 0)
            break;
    }
    EXPECT_EQ(10, levels);
    object->Release();

    // An image with alpha becomes DXT5.
    const auto png = test::EncodePNG(64, 32, 4);
    PutTexture(2, TextureBlob::MakeImage(
                      png.data(), png.size(),
                      uint32_t(CQuintor::ConvertedSize(64, 32, CQuintor::kOutputDXT5))));
    EXPECT_EQ(kTextureStaged, Load(2));

    // A declared size smaller than the chain: refused, nothing written past it.
    PutTexture(3, TextureBlob::MakeImage(jpeg.data(), jpeg.size(), uint32_t(dxt1Chain - 8)));
    EXPECT_EQ(kTextureFailed, Load(3));
}

TEST_F(TextureLoaderTest, ImageOfARefusedSizeFailsWithItsRecord) {
    const auto jpeg = test::EncodeJPEG(600, 400);
    PutTexture(0x2a, TextureBlob::MakeImage(jpeg.data(), jpeg.size(), 4u << 20));
    EXPECT_EQ(kTextureFailed, Load(0x2a));
    EXPECT_NE(std::wstring::npos,
              NewLog().find(L"RequestTexture : ID : 2a\tWidth : 600\tHeight : 400\tFormat : JPG"));
    // An image length reaching past the blob.
    auto blob = TextureBlob::MakeImage(jpeg.data(), jpeg.size(), 4u << 20);
    blob.resize(blob.size() - 10);
    PutTexture(0x2b, blob);
    EXPECT_EQ(kTextureFailed, Load(0x2b));
}

TEST_F(TextureLoaderTest, MemoryGuardHoldsRequestsUntilTheAddressSpaceHasRoom) {
    const auto dds = DXT1File(64, 64);
    PutTexture(1, TextureBlob::MakeDDS(dds.data(), dds.size()));
    std::atomic<uint64_t> largest{1u << 20};
    // A largest block of 1 MiB keeps the guard closed and 3 MiB opens it. The value is captured by
    // reference so the test can change it between steps.
    SetFreeAddressSpaceProbe([&](uint64_t &block) {
        block = largest.load();
        return block;
    });
    g_loaderMemoryException = true;
    CTextureObject *object = Request(1);
    // Each held Step writes its own memory record and leaves the request in the queue, so two
    // steps give two records and still one request.
    m_loader.Step(m_scene);
    m_loader.Step(m_scene);
    EXPECT_EQ(kTextureEmpty, object->GetState());
    EXPECT_EQ(1u, TextureRequestQueue.GetFrontCount());
    const std::wstring log = NewLog();
    const size_t first = log.find(L"Memory Exception: Free : ");
    ASSERT_NE(std::wstring::npos, first);
    EXPECT_NE(std::wstring::npos, log.find(L"Memory Exception: Free : ", first + 1));
    EXPECT_NE(std::wstring::npos, log.find(L"\tCommitPrivate : ", first));
    largest = 3u << 20;
    m_loader.Step(m_scene);
    EXPECT_FALSE(g_loaderMemoryException.load());
    EXPECT_EQ(kTextureStaged, object->GetState());
    object->Release();
}

// The seven threads under the stop protocol: a pause keeps them and their
// buffers, a stop with the quit flag ends them with their records.
TEST_F(TextureLoaderTest, ThreadsPauseResumeAndStop) {
    const auto dds = DXT1File(64, 64);
    PutTexture(1, TextureBlob::MakeDDS(dds.data(), dds.size()));
    {
        LoaderThreads threads(m_scene);
        threads.Start(std::chrono::milliseconds(1));
        // Pause: the running flag clears, the terrain wait is woken.
        m_scene.running = false;
        // The flag is cleared before the event is set, or the woken terrain thread could still see
        // it running and wait again.
        m_scene.terrainEvent.Set();
        threads.WaitStopped();
        // Resume with a request waiting.
        CTextureObject *object = Request(1);
        // The request was queued while the threads stood still. The running flag has to be up
        // before Go, or they could stop again at once.
        m_scene.running = true;
        threads.Go();
        for (int i = 0; i < 2000 && object->GetState() != kTextureStaged; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(kTextureStaged, object->GetState());
        object->Release();
        // Stop for good.
        m_scene.quitting = true;
        // The quit flag is already up here, so a thread that leaves its loop can tell an end from
        // a pause.
        m_scene.running = false;
        m_scene.terrainEvent.Set();
        threads.WaitStopped();
        threads.Join();
    }
    const std::wstring log = NewLog();
    for (const wchar_t *record :
         {L"RequestTerrainThreadCallback started.", L"RequestItemTextureThreadCallback started.",
          L"RequestTerrainThreadCallback exited.", L"RequestTextureThread exit.",
          L"RequestItemTextureThreadCallback exited."})
        EXPECT_NE(std::wstring::npos, log.find(record)) << platform::WideToUtf8(record);
    EXPECT_NE(std::wstring::npos, ReadPerfLog().find(L"LoadTextures: 1"));
    EXPECT_GE(m_scene.terrainServes.load(), 1);
}

} // namespace
