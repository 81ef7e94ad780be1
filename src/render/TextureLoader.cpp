/*
 * Carries out one texture request per Step: takes it from the queue, fetches its blob from a data
 * engine, unpacks or converts that into compressed texture data, and stages the result with the
 * texture object. Step moves the object from empty to loading, and the load functions mark it
 * failed when its data is refused. The two work buffers are reused from one request to the next.
 * The scene is asked again after steps that can take long, so that loading ends soon after it
 * stops.
 */
#include "render/TextureLoader.h"

#include <chrono>
#include <exception>
#include <thread>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/quintor/CQuintor.h"
#include "render/CTextureManager.h"
#include "render/CTextureObject.h"
#include "render/LoaderScene.h"
#include "render/LoaderState.h"
#include "render/RequestData.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"

namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Gives the texture object's reference back on every path.
struct ObjectReference {
    CTextureObject *object;
    ~ObjectReference() {
        if (object)
            object->Release();
    }
};

void RefuseSize(uint64_t id, int width, int height, int format) {
    g_reportLog.Error(L"RequestTexture : ID : %I64x\tWidth : %d\tHeight : %d\tFormat : %d",
                      static_cast<unsigned long long>(id), width, height, format);
}

bool SideRefused(int width, int height) {
    // Sides up to 4096 pass the loader's test, but the texture key holds
    // 4095 at most: a texture of 4096 could never be staged.
    return width <= 0 || height <= 0 || width > TextureLoader::kMaxSide ||
           height > TextureLoader::kMaxSide || width > kMaxTextureSide ||
           height > kMaxTextureSide || IsNonPowerOfTwo(uint32_t(width), uint32_t(height));
}

} // namespace

uint8_t TextureFormatFromGL(uint32_t glInternalFormat) {
    // Formats outside these three give 0, which LoadDDS refuses.
    switch (glInternalFormat) {
    case CQuintor::kDXT1:
        return kTextureDXT1;
    case CQuintor::kDXT3:
        return kTextureDXT3;
    case CQuintor::kDXT5:
        return kTextureDXT5;
    default:
        return 0;
    }
}

TextureLoader::TextureLoader() : m_unpack(kInitialBufferBytes), m_decode(kInitialBufferBytes) {}

TextureLoader::~TextureLoader() = default;

// The old contents are dropped, which spares the copy that a resize would make. A buffer does not
// shrink here, so it may be longer than the current data, and callers pass the data's length
// separately.
void TextureLoader::Grow(std::vector<uint8_t> &buffer, size_t size) {
    if (buffer.size() < size) {
        std::vector<uint8_t> larger(size);
        buffer.swap(larger);
    }
}

void TextureLoader::Step(ILoaderScene &scene) {
    // Asked before the queue is touched, so a request stays queued while the guard says no.
    if (!PassMemoryGuard())
        return;
    std::unique_ptr<RequestData> request = TakeRequest(TextureRequestQueue, scene);
    if (!request)
        return;
    // The request has already left the queue and is dropped here; its object has not been looked
    // up and keeps its state.
    if (!scene.IsLoading())
        return;
    const auto *textureRequest = dynamic_cast<const TextureLoadRequest *>(request.get());
    ObjectReference reference{
        textureRequest ? CTextureManager::Instance().FindObject(textureRequest->GetTextureID())
                       : nullptr};
    // Only an empty texture is loaded, so a second request for one that is already loading is
    // dropped. A request of another type fails the cast and ends here too, which is why
    // textureRequest needs no null test below.
    if (!reference.object || reference.object->GetState() != kTextureEmpty) {
        SleepMs(1);
        return;
    }
    if (!scene.IsLoading())
        return;
    // Set after the last check of the scene: a stop before this point leaves the texture empty,
    // and a later request can still load it.
    reference.object->SetState(kTextureLoading);
    Kelvoran *engine = textureRequest->GetEngine();
    // The request's own engine goes first, the scene's is the fallback. If both are null, Load
    // marks the texture failed.
    if (Load(scene, engine ? engine : scene.GetKelvoran(), *reference.object) == Outcome::Stop)
        return;
    // Counts finished attempts, failed ones included, but not those ended by a stop.
    ++m_count;
    if (scene.GetFrameContext().viewChanging.load())
        SleepMs(1);
}

TextureLoader::Outcome TextureLoader::Load(ILoaderScene &scene, Kelvoran *engine,
                                           CTextureObject &object) {
    FILEHANDLE handle;
    bool fetched = false;
    try {
        fetched = engine && engine->getTexture(handle, object.GetID());
    } catch (const std::exception &) {
        // A data engine that throws answers nothing: a failed fetch.
        fetched = false;
    }
    // Comes before the result is judged, so that a fetch that failed while the scene was stopping
    // does not mark the texture failed.
    if (!scene.IsLoading())
        return Outcome::Stop;
    TextureBlob blob;
    if (!fetched || handle.empty() || !blob.Read(handle.data(), handle.length())) {
        object.SetState(kTextureFailed);
        return Outcome::Done;
    }
    try {
        switch (blob.kind) {
        case TextureBlob::kZlibDDS:
            return LoadDDS(scene, object, blob.payload, blob.payloadLength, blob.declaredSize);
        case TextureBlob::kCompressedImage:
            return LoadImage(scene, object, blob.payload, blob.payloadLength, blob.declaredSize);
        default:
            // A kind no loader knows would otherwise stay "loading" for ever.
            object.SetState(kTextureFailed);
            return Outcome::Done;
        }
    } catch (const std::exception &) {
        ReportLoaderException();
        return Outcome::Done;
    }
}

TextureLoader::Outcome TextureLoader::LoadDDS(ILoaderScene &scene, CTextureObject &object,
                                              const uint8_t *stream, size_t streamLength,
                                              uint32_t declared) {
    // The declared size is checked before anything is allocated, and the
    // stream must unpack completely to exactly that size.
    if (declared == 0 || declared > kMaxBlobUnpackedBytes ||
        !DeflateCanYield(streamLength, declared)) {
        object.SetState(kTextureFailed);
        return Outcome::Done;
    }
    // m_unpack may be larger than this blob from an earlier one, so the calls below are given the
    // declared size as the length of the data.
    Grow(m_unpack, declared);
    if (!ZlibUnpackExactly(stream, streamLength, m_unpack.data(), m_unpack.size(), declared)) {
        object.SetState(kTextureFailed);
        return Outcome::Done;
    }
    const CQuintor &decoder = CQuintor::Instance();
    uint32_t glFormat = 0;
    int width = 0, height = 0;
    if (!decoder.GetDDSDataInfo(m_unpack.data(), declared, glFormat, width, height, true)) {
        object.SetState(kTextureFailed);
        return Outcome::Done;
    }
    const uint8_t format = TextureFormatFromGL(glFormat);
    // Tested before decoding, so a refused texture costs no further work. Passing also means that
    // both sides fit the key made at the end.
    if (format == 0 || SideRefused(width, height)) {
        object.SetState(kTextureFailed);
        RefuseSize(object.GetID(), width, height, format);
        return Outcome::Done;
    }
    // The source still lies in m_unpack, so the output needs the second buffer.
    Grow(m_decode, declared);
    const size_t decoded =
        decoder.DecodeDDSImage(m_unpack.data(), declared, m_decode.data(), m_decode.size(), true);
    if (decoded == 0) {
        object.SetState(kTextureFailed);
        return Outcome::Done;
    }
    return Stage(scene, object, MakeTextureKey(width, height, format), m_decode.data(), decoded);
}

TextureLoader::Outcome TextureLoader::LoadImage(ILoaderScene &scene, CTextureObject &object,
                                                const uint8_t *image, size_t imageLength,
                                                uint32_t declared) {
    // Tested before Grow, so an excessive claim allocates nothing.
    if (declared > kMaxBlobUnpackedBytes) {
        object.SetState(kTextureFailed);
        return Outcome::Done;
    }
    const CQuintor &decoder = CQuintor::Instance();
    int channels = 0, width = 0, height = 0;
    if (!decoder.GetCompressDataInfo(image, imageLength, channels, width, height, false) ||
        SideRefused(width, height)) {
        object.SetState(kTextureFailed);
        g_reportLog.Error(L"RequestTexture : ID : %I64x\tWidth : %d\tHeight : %d\tFormat : JPG",
                          static_cast<unsigned long long>(object.GetID()), width, height);
        return Outcome::Done;
    }
    // Four channels mean alpha and select DXT5; other counts give DXT1. The decoder's output
    // format and the texture key both follow this flag and must agree, since the upload takes the
    // block size from the key.
    const bool alpha = channels == 4;
    // The buffer may be larger than declared, so DecodeImage gets the declared size as its limit,
    // not the buffer's size.
    Grow(m_decode, declared);
    // The converted chain must fit the size the blob declares: the decoder
    // refuses (0) rather than write past it.
    const size_t converted =
        decoder.DecodeImage(image, imageLength, m_decode.data(), declared,
                            alpha ? CQuintor::kOutputDXT5 : CQuintor::kOutputDXT1, false);
    if (converted == 0) {
        object.SetState(kTextureFailed);
        return Outcome::Done;
    }
    return Stage(scene, object, MakeTextureKey(width, height, alpha ? kTextureDXT5 : kTextureDXT1),
                 m_decode.data(), converted);
}

TextureLoader::Outcome TextureLoader::Stage(ILoaderScene &scene, CTextureObject &object,
                                            uint32_t key, const uint8_t *data, size_t length) {
    // A refusal that leaves the state other than failed is temporary: the loop waits a millisecond
    // and tries again until a buffer is free or loading stops. The data stays in m_decode
    // meanwhile, so this loader takes no other request while it waits.
    while (!object.Stage(key, data, int(length))) {
        // Data the cache cannot take is final; no free buffer is retried.
        if (object.GetState() == kTextureFailed)
            return Outcome::Done;
        if (!scene.IsLoading())
            return Outcome::Stop;
        SleepMs(1);
    }
    return Outcome::Done;
}

void TextureLoader::OnStopped() {}

void TextureLoader::OnExit() {
    // Swapping with an empty vector releases the memory at once; clear would keep the capacity.
    std::vector<uint8_t>().swap(m_unpack);
    std::vector<uint8_t>().swap(m_decode);
    LogFile perf(kLogModuleWord, L"Perf", 0, LogFormatPlain, 0);
    perf.Info(L"LoadTextures: %d", int(m_count));
    g_reportLog.Info(L"RequestTextureThread exit.");
}
