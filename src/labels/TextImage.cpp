/*
 * Turns one image file into GL textures in two stages: Update decodes the file into frames in
 * memory, and UploadIfChanged copies those into textures keyed by end time, from which
 * GetTextureAt picks. A video joins the same path later, its frames coming in through SetFrames.
 * The frames version links the stages: SetFrames raises it and an upload catches up with it. A
 * video graph is stopped with the image's lock left, so Update and ReleaseFrames first detach it
 * and then delete it. The lock must be re-entrant, because Update calls LoadFrames and SetFrames
 * while holding it.
 */
#include "labels/TextImage.h"

#include <GL/glew.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cwctype>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/ResampleImage.h"
#include "labels/DecodeImageFileRGBA.h"
#include "labels/DynamicLumvel.h"
#include "platform/dataengine/ZipArchive.h"
#include "platform/file/File.h"
#include "platform/image/ImageDecoder.h"
#include "raster/RasterHost.h"
#include "render/CFileImage.h"
#include "render/TightUnpackAlignment.h"
#include "scene/ResPacker.h"
#include "scene/SceneWindow.h"

namespace {

// Animated icons and archives larger than this are not label images.
constexpr size_t kMaxImageFileBytes = size_t(256) << 20;
// Zip frames each show this long.
constexpr int32_t kZipFrameMs = 100;
// A GIF frame that names no delay shows this long.
constexpr int32_t kDefaultGifFrameMs = 100;

// The largest power of two not above `side`; 0 stays 0.
int32_t PowerOfTwoFloor(int32_t side) {
    int32_t power = 1;
    // Comparing with half the side keeps the doubling from overflowing near the top of the range.
    // For 100 it stops at 64, because 64 is above 50.
    while (side > 0 && power <= side / 2)
        power *= 2;
    return side > 0 ? power : 0;
}

bool IsPowerOfTwoOrZero(int32_t side) {
    // Clearing the lowest set bit leaves 0 only for a power of two or for 0 itself: 64 & 63 is 0,
    // 96 & 95 is 64.
    return side >= 0 && (side & (side - 1)) == 0;
}

bool EndsWithNoCase(const std::string &name, const char *suffix) {
    const size_t n = std::strlen(suffix);
    // The name must be longer than the suffix, so an entry called just ".png" does not count. Only
    // the name is lowered; the suffix must be given in lower case.
    if (name.size() <= n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != suffix[i])
            return false;
    return true;
}

bool ReadImageFile(const std::wstring &path, std::string &bytes) {
    return platform::ReadRegularFile(path, kMaxImageFileBytes, bytes) ==
           platform::ReadRefusal::None;
}

std::unique_ptr<uint8_t[]> CopyPixels(const std::vector<uint8_t> &pixels) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[pixels.size()]);
    std::memcpy(copy.get(), pixels.data(), pixels.size());
    return copy;
}

// Each render thread resamples into its own buffer, which only grows.
std::vector<uint8_t> &ScratchPixels() {
    thread_local std::vector<uint8_t> scratch;
    // The reference stays the same for the thread's life, but its contents last only until the
    // thread's next use of the buffer.
    return scratch;
}

// And widens video frames into another.
std::vector<uint8_t> &WidePixels() {
    thread_local std::vector<uint8_t> wide;
    return wide;
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a shuffle; reads 16 bytes for 12, so stops 6 pixels short of
// the end. Answers the pixels done.
__attribute__((target("ssse3"))) size_t WidenToOpaqueBGRAShuffled(const uint8_t *source,
                                                                    uint8_t *dest, size_t pixels) {
    // Each -1 puts a zero in the alpha byte, so the OR with the opaque mask sets it to 255 and
    // leaves the colours alone.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u));
    size_t i = 0;
    // Six pixels are 18 bytes, enough for the 16-byte load; five would be only 15. For 10 pixels
    // the loop runs at 0 and 4 and answers 8, leaving two to the caller.
    for (; i + 6 <= pixels; i += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + 4 * i),
                         _mm_or_si128(_mm_shuffle_epi8(in, spread), opaque));
    }
    return i;
}
#endif

// Blue-green-red pixels to opaque blue-green-red-alpha. The GL driver
// widens 3-byte rows pixel by pixel through its generic conversion, which
// took as long as a third of the frame's decoding; four-byte rows in the
// texture's own order go up as a plain copy. Shuffles where the processor
// has them, else four pixels (three words) at a time.
void WidenToOpaqueBGRA(const uint8_t *source, uint8_t *dest, size_t pixels) {
    size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles)
        i = WidenToOpaqueBGRAShuffled(source, dest, pixels);
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint32_t kOpaque = 0xFF000000u;
        // This reads exactly the 12 bytes it converts, so unlike the shuffle it can run up to the
        // last whole group of four.
        for (; i + 4 <= pixels; i += 4) {
            uint32_t in[3];
            std::memcpy(in, source + 3 * i, sizeof in);
            // In little-endian order the top byte of in[0] is the second pixel's blue. The OR
            // overwrites it with alpha in the first output word, and the shift by 24 recovers it
            // for the second. The other words are stitched together the same way.
            const uint32_t out[4] = {in[0] | kOpaque, (in[0] >> 24) | (in[1] << 8) | kOpaque,
                                     (in[1] >> 16) | (in[2] << 16) | kOpaque,
                                     (in[2] >> 8) | kOpaque};
            std::memcpy(dest + 4 * i, out, sizeof out);
        }
    }
    // Finishes what the faster loops left: at most three pixels on a little-endian machine, the
    // whole row on another.
    for (; i < pixels; ++i) {
        dest[4 * i] = source[3 * i];
        dest[4 * i + 1] = source[3 * i + 1];
        dest[4 * i + 2] = source[3 * i + 2];
        dest[4 * i + 3] = 255;
    }
}

} // namespace

TextImage::TextImage(const std::wstring &fileName, bool shared)
    : m_fileName(fileName), m_shared(shared) {}

TextImage::~TextImage() {
    ReleaseFrames();
}

// Call with the lock held. Once the member is null, no other caller can reach the graph, so the
// one who detached it owns its deletion.
DynamicLumvel *TextImage::DetachVideoGraph() {
    DynamicLumvel *graph = m_videoGraph;
    m_videoGraph = nullptr;
    return graph;
}

void TextImage::DeleteVideoGraph(DynamicLumvel *graph) {
    if (!graph)
        return;
    graph->Stop();
    graph->Release();
    delete graph;
}

bool TextImage::Update() {
    Lock();
    // Checked on each call, before the reload test, so a video goes on looping long after its file
    // was loaded.
    if (m_videoGraph && m_videoGraph->IsComplete())
        m_videoGraph->SetCurrentPosition(0.0);
    if (!m_reload) {
        Unlock();
        return true;
    }
    DynamicLumvel *replaced = DetachVideoGraph();
    if (replaced) {
        // Its streaming thread may be waiting for this lock.
        Unlock();
        DeleteVideoGraph(replaced);
        Lock();
    }
    // Cleared once the old video is stopped, so none of its frames stays.
    m_frames.clear();
    int32_t width = 0, height = 0, duration = 0;
    uint8_t rowOrder = kRowsTopDown;
    std::vector<ImageFrame> frames;
    // The lock is held from opening a video to storing its empty frame list. A first frame handed
    // in by the streaming thread therefore waits, and is not overwritten by that empty list.
    if (m_reload && LoadFrames(m_fileName, width, height, rowOrder, duration, frames))
        SetFrames(width, height, rowOrder, duration, std::move(frames));
    // Cleared after a failed load too, so a file that cannot be decoded is not tried again on
    // every call. The result is true in either case.
    m_reload = false;
    Unlock();
    return true;
}

std::vector<ImageFrame> TextImage::SetFrames(int32_t width, int32_t height, uint8_t rowOrder,
                                             int32_t duration, std::vector<ImageFrame> frames) {
    std::vector<ImageFrame> replaced;
    Lock();
    m_width = width;
    m_height = height;
    m_rowOrder = rowOrder;
    m_duration = duration;
    // The old frames leave by swap, so their pixels are not freed while other threads wait for the
    // lock.
    replaced.swap(m_frames);
    m_frames = std::move(frames);
    ++m_framesVersion;
    Unlock();
    // Announced only after the image's lock is left, so the two locks are not nested here. A woken
    // waiter then finds the new version already in place.
    AnnounceArrival();
    return replaced;
}

void TextImage::AnnounceArrival() {
    {
        // The count changes under the mutex the waiter sleeps with, so a change cannot slip in
        // between its check and its sleep.
        std::lock_guard lock(m_arrivalMutex);
        ++m_arrivals;
    }
    m_arrival.notify_all();
}

void TextImage::NotifyVideoEnded() {
    // The frames version stays as it was, so a waiter woken by the end alone finds nothing to
    // upload and answers false.
    AnnounceArrival();
}

bool TextImage::HasFramesToUpload() const {
    return m_uploadedVersion < m_framesVersion && !m_frames.empty();
}

bool TextImage::WaitForFrames(std::chrono::milliseconds timeout) {
    // Counted before the image is looked at: a frame or an end announced
    // after the look raises the count, so the wait below cannot miss it.
    uint64_t seen = 0;
    {
        std::lock_guard lock(m_arrivalMutex);
        seen = m_arrivals;
    }
    Lock();
    // Frames already pending are reported without waiting, even when the video has ended or the
    // image never had one.
    const bool ready = HasFramesToUpload();
    const bool playing = m_videoGraph && !m_videoGraph->IsComplete();
    Unlock();
    if (ready || !playing)
        return ready;
    {
        std::unique_lock lock(m_arrivalMutex);
        m_arrival.wait_for(lock, timeout, [&] { return m_arrivals != seen; });
    }
    LockerGuard guard((Lock(), this));
    // Looked at again because the wait may have ended through a timeout or the video's end as well
    // as through a new frame.
    return HasFramesToUpload();
}

bool TextImage::UploadIfChanged() {
    LockerGuard guard((Lock(), this));
    // Two cases need an upload: newer frames, or unchanged frames whose textures ReleaseTextures
    // deleted. The second is why the dirty flag exists beside the versions.
    if (m_uploadedVersion < m_framesVersion ||
        (m_uploadedVersion == m_framesVersion && m_texturesDirty)) {
        const bool uploaded = UploadFrames();
        m_texturesDirty = false;
        // Marked as done whatever UploadFrames answered, so an image without frames is not tried
        // again until SetFrames or ReleaseTextures gives a new reason.
        m_uploadedVersion = m_framesVersion;
        return uploaded;
    }
    return false;
}

bool TextImage::UploadFrames() {
    if (m_frames.empty())
        return false;
    std::vector<GLuint> names;
    // Names are reused only when there is one texture for each frame. Frames sharing an end time
    // leave fewer map entries than frames, so such a set gets new names at every upload.
    if (m_frames.size() == m_frameTextures.size()) {
        for (const auto &entry : m_frameTextures)
            names.push_back(entry.second.second);
    } else {
        for (const auto &entry : m_frameTextures)
            glDeleteTextures(1, &entry.second.second);
        names.assign(m_frames.size(), 0);
        glGenTextures(GLsizei(names.size()), names.data());
        // New names have no storage yet. A remembered size of 0 keeps the refill test below from
        // choosing glTexSubImage2D for them.
        m_textureWidth = m_textureHeight = 0;
    }
    m_frameTextures.clear();
    // The names were preset to 0, so a first name still 0 means that glGenTextures made none.
    if (names.empty() || names.front() == 0)
        return false;

    // Without non-power-of-two textures every frame is cut to the largest
    // powers of two that fit; a frame of another size than the image's is
    // resampled to the image's size.
    int32_t targetWidth = m_width, targetHeight = m_height;
    // One odd side is enough to cut both: 300 by 200 becomes 256 by 128, while 256 by 200 keeps
    // its width and becomes 256 by 128.
    if (!HasNonPowerOfTwoTextures() &&
        (!IsPowerOfTwoOrZero(m_width) || !IsPowerOfTwoOrZero(m_height))) {
        targetWidth = PowerOfTwoFloor(m_width);
        targetHeight = PowerOfTwoFloor(m_height);
    }

    // A video's next frame (or the same frames again) fits the textures made
    // before: refilling their storage spares the driver a new allocation
    // for every frame.
    const bool refill = m_textureWidth == targetWidth && m_textureHeight == targetHeight;
    // Saves the caller's texture binding, active unit and other server state until glPopAttrib.
    // Pixel-store settings such as the unpack alignment are client state it does not cover, hence
    // the separate object below.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glActiveTexture(GL_TEXTURE0);
    TightUnpackAlignment tight;
    const GLfloat border[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < m_frames.size(); ++i) {
        const ImageFrame &frame = m_frames[i];
        const GLuint name = names[i];
        const int32_t channels = frame.BytesPerPixel();
        // A buffer shorter than its size claims counts as having no pixels, so neither GL nor the
        // resampler reads past its end. The product is taken in 64 bits so that large sides cannot
        // overflow it.
        const bool complete = frame.pixels && frame.width > 0 && frame.height > 0 &&
                              int64_t(frame.byteCount) >=
                                  int64_t(frame.width) * frame.height * channels;
        const uint8_t *pixels = complete ? frame.pixels : nullptr;
        if (pixels && (frame.width != targetWidth || frame.height != targetHeight) &&
            targetWidth > 0 && targetHeight > 0) {
            // One buffer serves all frames in turn, because GL has copied the pixels by the time
            // the texture call returns.
            std::vector<uint8_t> &scratch = ScratchPixels();
            const size_t bytes = size_t(targetWidth) * size_t(targetHeight) * size_t(channels);
            if (scratch.size() < bytes)
                scratch.resize(bytes);
            ResampleImage(scratch.data(), targetWidth, targetHeight, frame.pixels, frame.width,
                          frame.height, channels);
            pixels = scratch.data();
        }
        GLenum format = GLenum(frame.pixelFormat);
        // Widening comes after resampling, so it works on the target size and the resampler still
        // sees three channels.
        if (format == ImageFrame::kBGR && targetWidth > 0 && targetHeight > 0) {
            // Also when the frame has no pixels: the texture is made in the
            // order its refills come in.
            format = GL_BGRA;
            if (pixels) {
                std::vector<uint8_t> &wide = WidePixels();
                const size_t count = size_t(targetWidth) * size_t(targetHeight);
                if (wide.size() < count * 4)
                    wide.resize(count * 4);
                WidenToOpaqueBGRA(pixels, wide.data(), count);
                pixels = wide.data();
            }
        }
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        // GL's default minifying filter needs mipmaps; with only level 0 supplied, the texture
        // would be incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A frame without its pixels keeps an empty texture of the size.
        if (refill && pixels)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, targetWidth, targetHeight, format,
                            GL_UNSIGNED_BYTE, pixels);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, targetWidth, targetHeight, 0, format,
                         GL_UNSIGNED_BYTE, pixels);
        // The end time is the key because GetTextureAt searches for the first frame that ends at
        // or after a given moment.
        if (!m_frameTextures.emplace(frame.EndTime(), std::make_pair(frame.EndTime(), name))
                 .second)
            glDeleteTextures(1, &name); // an end time already present keeps its entry
    }
    glPopAttrib();
    m_textureWidth = targetWidth;
    m_textureHeight = targetHeight;
    return true;
}

void TextImage::ReleaseTextures() {
    LockerGuard guard((Lock(), this));
    for (const auto &entry : m_frameTextures)
        glDeleteTextures(1, &entry.second.second);
    m_frameTextures.clear();
    // Forgetting the size goes with deleting the names, and the dirty flag makes the next
    // UploadIfChanged build textures from the frames still held.
    m_textureWidth = m_textureHeight = 0;
    m_texturesDirty = true;
}

void TextImage::ReleaseFrames() {
    Lock();
    DynamicLumvel *graph = DetachVideoGraph();
    Unlock();
    // The video stops first: its streaming thread may be handing over a
    // frame right now (waiting for the lock), which must not outlive the
    // release. Once the graph is gone no frame comes any more.
    DeleteVideoGraph(graph);
    // Declared outside the locked stretch, so the pixels are freed on return, after Unlock.
    // Existing textures stay usable, and Update does not load the file again, since its reload
    // flag is not set here.
    std::vector<ImageFrame> frames;
    Lock();
    frames.swap(m_frames);
    Unlock();
}

uint32_t TextImage::GetTextureAt(uint32_t timeMs) {
    LockerGuard guard((Lock(), this));
    if (m_frameTextures.empty())
        return 0;
    // Still pictures have a duration of 0, so their first texture serves for any time.
    if (m_duration <= 0)
        return m_frameTextures.begin()->second.second;
    // With two frames ending at 100 and 300 and a duration of 300, time 350 wraps to 50 and finds
    // the first; 100 still finds the first and 101 the second.
    const int32_t t = int32_t(timeMs % uint32_t(m_duration));
    const auto found = m_frameTextures.lower_bound(t);
    // The duration changes in SetFrames but the textures only at the next upload. In between, a
    // time past the last old end time has no entry and gives 0.
    return found == m_frameTextures.end() ? 0 : found->second.second;
}

bool TextImage::LoadFrames(const std::wstring &fileName, int32_t &width, int32_t &height,
                           uint8_t &rowOrder, int32_t &duration,
                           std::vector<ImageFrame> &frames) {
    LockerGuard guard((Lock(), this));
    const std::wstring path = ResPacker::instance().Locate(fileName).located;
    if (path.empty())
        return false;
    const std::wstring extension = LowerCaseExtension(fileName);
    frames.clear();
    duration = 0;
    if (extension == L"jpg" || extension == L"jpeg" || extension == L"bmp" ||
        extension == L"png" || extension == L"tiff" || extension == L"tif") {
        std::unique_ptr<uint8_t[]> pixels;
        int32_t w = 0, h = 0;
        if (DecodeImageFileRGBA(path, pixels, w, h) == 0)
            return false;
        // A single frame with no delay, leaving the duration at 0, which GetTextureAt takes as a
        // picture that does not change.
        frames.push_back(ImageFrame::Owning(0, 0, 0, std::move(pixels), w, h, ImageFrame::kRGBA));
        width = w;
        height = h;
        rowOrder = kRowsTopDown;
        return true;
    }
    if (extension == L"avi") {
        if (!OpenVideo(path))
            return false;
        // The size is unknown until a frame arrives, so opening a video succeeds with zero sides
        // and an empty frame list.
        width = height = 0;
        rowOrder = kRowsTopDown;
        return true;
    }
    // Other extensions are turned away before the file is read into memory.
    if (extension != L"gif" && extension != L"zip")
        return false;
    std::string bytes;
    if (!ReadImageFile(path, bytes))
        return false;
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    rowOrder = kRowsTopDown;
    return extension == L"gif" ? LoadGifFrames(data, bytes.size(), width, height, duration, frames)
                               : LoadZipFrames(data, bytes.size(), width, height, duration, frames);
}

bool TextImage::LoadGifFrames(const uint8_t *data, size_t length, int32_t &width,
                              int32_t &height, int32_t &duration,
                              std::vector<ImageFrame> &frames) {
    std::vector<platform::DecodedImage> decoded;
    if (!platform::DecodeGifFrames(data, length, decoded, false))
        return false;
    // Running start time: delays of 0 and 5 hundredths give frames of 100 and 50 ms starting at 0
    // and 100, and a duration of 150.
    int32_t start = 0;
    for (size_t u = 0; u < decoded.size(); ++u) {
        const platform::DecodedImage &image = decoded[u];
        // Delays count hundredths of a second; a GIF naming none shows 100 ms.
        const int32_t delay =
            image.delayHundredths > 0 ? image.delayHundredths * 10 : kDefaultGifFrameMs;
        frames.push_back(ImageFrame::Owning(int32_t(u), delay, start, CopyPixels(image.pixels),
                                            image.width, image.height, ImageFrame::kRGBA));
        start += delay;
        // The last frame's size becomes the image's; UploadFrames resamples any frame that differs
        // from it.
        width = image.width;
        height = image.height;
    }
    duration = start;
    return true;
}

bool TextImage::LoadZipFrames(const uint8_t *data, size_t length, int32_t &width,
                              int32_t &height, int32_t &duration,
                              std::vector<ImageFrame> &frames) {
    const ZipArchiveReader archive(data, length);
    const int count = archive.EntryCount();
    // An empty file passes this test as well, and ends as success with no frames.
    if (count == 0 && length > 0) {
        // An archive with no entries or none readable: an empty zip still
        // opens (22 bytes of end record), anything else is damage.
        constexpr size_t kEmptyZipBytes = 22;
        if (length < kEmptyZipBytes || std::memcmp(data, "PK\x05\x06", 4) != 0)
            return false;
    }
    std::vector<uint8_t> entry;
    int32_t start = 0;
    for (int index = 0; index < count; ++index) {
        const std::string name = archive.EntryName(index);
        const bool png = EndsWithNoCase(name, ".png");
        const bool bmp = EndsWithNoCase(name, ".bmp");
        // Entries of other kinds, or that cannot be read or decoded, are skipped without failing
        // the archive.
        if ((!png && !bmp) || !archive.ReadEntry(index, entry))
            continue;
        // An entry must be what its name says.
        const bool signatureMatches =
            png ? entry.size() >= 8 && std::memcmp(entry.data(), "\x89PNG\r\n\x1a\n", 8) == 0
                : entry.size() >= 2 && entry[0] == 'B' && entry[1] == 'M';
        platform::DecodedImage image;
        if (!signatureMatches || !platform::DecodeImageFile(entry.data(), entry.size(), image))
            continue;
        // Converted before copying, because the frame is declared as RGBA and its byte count is
        // checked against four bytes a pixel at upload.
        platform::ConvertToRGBA(image);
        // The frame carries its index in the archive, which may have gaps, while the start time
        // advances only for accepted frames, so a skipped entry leaves no pause.
        frames.push_back(ImageFrame::Owning(index, kZipFrameMs, start, CopyPixels(image.pixels),
                                            image.width, image.height, ImageFrame::kRGBA));
        start += kZipFrameMs;
        width = image.width;
        height = image.height;
    }
    duration = start;
    return true;
}

bool TextImage::OpenVideo(const std::wstring &path) {
    // An image holds one graph at a time; the old one must be detached before another can be
    // opened.
    if (m_videoGraph)
        return false;
    auto *graph = new DynamicLumvel(this);
    graph->SetLanguage(SceneWindows::Current(), RasterHost::Language());
    if (graph->OpenVideoFile(path, 0) != 0) {
        delete graph;
        return false;
    }
    double length = 0;
    if (graph->GetDuration(length) && length > 0) {
        m_videoLength = length;
        m_videoSeekable = 1.0;
    } else {
        m_videoLength = 0;
        m_videoSeekable = 0.0;
    }
    // The play flag is read only here, when the graph is opened.
    if (m_play)
        graph->Run();
    else
        graph->Stop();
    // Stored last, so a file that fails to open leaves the image without a graph.
    m_videoGraph = graph;
    return true;
}

int32_t TextImage::GetWidth() {
    // Each getter locks for itself. A frame set may be replaced between two calls, so a width and
    // a height read one after the other can belong to different sets.
    LockerGuard guard((Lock(), this));
    return m_width;
}

int32_t TextImage::GetHeight() {
    LockerGuard guard((Lock(), this));
    return m_height;
}

uint8_t TextImage::GetRowOrder() {
    LockerGuard guard((Lock(), this));
    return m_rowOrder;
}

int32_t TextImage::GetDuration() {
    LockerGuard guard((Lock(), this));
    return m_duration;
}

size_t TextImage::GetFrameCount() {
    LockerGuard guard((Lock(), this));
    return m_frames.size();
}

size_t TextImage::GetTextureCount() {
    LockerGuard guard((Lock(), this));
    // Can differ from the frame count: before an upload, after a release, or when frames share an
    // end time.
    return m_frameTextures.size();
}

std::vector<std::pair<int32_t, int32_t>> TextImage::GetFrameTimes() {
    LockerGuard guard((Lock(), this));
    // Built as a copy, so the caller can use it after the lock is left.
    std::vector<std::pair<int32_t, int32_t>> times;
    for (const ImageFrame &frame : m_frames)
        times.emplace_back(frame.start, frame.delay);
    return times;
}

bool TextImage::GetPlayFlag() {
    LockerGuard guard((Lock(), this));
    return m_play;
}

void TextImage::SetPlayFlag(bool play) {
    LockerGuard guard((Lock(), this));
    // Has no effect on a graph already open; that is controlled through WithVideoGraph.
    m_play = play;
}

double TextImage::GetVideoLength() {
    LockerGuard guard((Lock(), this));
    return m_videoLength;
}

double TextImage::GetVideoSeekable() {
    LockerGuard guard((Lock(), this));
    return m_videoSeekable;
}

bool TextImage::HasVideoGraph() {
    LockerGuard guard((Lock(), this));
    return m_videoGraph != nullptr;
}

bool TextImage::WithVideoGraph(const std::function<void(CDXGraph &)> &action) {
    LockerGuard guard((Lock(), this));
    if (!m_videoGraph)
        return false;
    // The action must not keep the reference, since Update or ReleaseFrames may delete the graph
    // once the lock is left. Nor may it call those two, which would then stop the graph with the
    // lock still held.
    action(*m_videoGraph);
    return true;
}
