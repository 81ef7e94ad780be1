/*
 * Decodes image files into RGBA pixels of a size GL accepts and shares the decoded images by file
 * name. LoadImageFileRGBA reads the bytes and passes them to DecodeImageRGBA, which resamples the
 * result when textures have to be powers of two. The shared manager keeps two maps under one
 * mutex, one holding a reference to each image and one finding an image by its name, and the two
 * have to change together.
 */
#include "render/CFileImage.h"

#include <algorithm>
#include <cwctype>

#include "core/ResampleImage.h"
#include "platform/file/File.h"
#include "platform/image/ImageDecoder.h"
#include "render/GLCapabilities.h"

namespace {

std::atomic<uint64_t> g_decodeCount{0};

constexpr int kLargestSideBeforeHalving = 2048;

bool IsPowerOfTwo(int value) {
    // value - 1 flips the lowest set bit and those below it: 64 & 63 is 0, while 96 & 95 leaves
    // 64.
    return value > 0 && (value & (value - 1)) == 0;
}

// Half the smallest power of two not below min(side, 2048); a side of 1
// stays 1 (halving it would give an empty texture).
int PowerOfTwoSide(int side) {
    // A side of 300 goes up to 512 and gives 256; 256 itself gives 128; 5000 stops at 2048 and
    // gives 1024.
    int power = 1;
    while (power < std::min(side, kLargestSideBeforeHalving))
        power <<= 1;
    return std::max(power / 2, 1);
}

} // namespace

void CFileImage::SetPixels(std::vector<uint8_t> pixels, int width, int height) {
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
}

void CFileImage::LimitSize() {
    const int size = GetByteSize();
    if (size <= kMaxBytes)
        return;
    // The factor divides each side, so the bytes shrink by about its square: 2.5 times the limit
    // gives factor 3 and about a ninth of the size.
    const int factor = size / kMaxBytes + 1;
    const int width = std::max(m_width / factor, 1);
    const int height = std::max(m_height / factor, 1);
    std::vector<uint8_t> smaller(size_t(width) * height * 4);
    // Reads the old pixels and sides, so it has to run before SetPixels replaces them.
    ResampleImage(smaller.data(), width, height, m_pixels.data(), m_width, m_height, 4);
    SetPixels(std::move(smaller), width, height);
}

void CFileImage::ReplacePixels(const uint8_t *data, int size) {
    // Null data or a size of 0 or less empties the pixels; width and height stay as they were and
    // are changed through SetSize.
    if (data && size > 0)
        m_pixels.assign(data, data + size);
    else
        m_pixels.clear();
}

void CFileImage::SetSize(int width, int height) {
    m_width = width;
    m_height = height;
}

SharedFileImageManager &SharedFileImageManager::instance() {
    static SharedFileImageManager manager;
    return manager;
}

RefPtr<CFileImage> SharedFileImageManager::Find(const std::wstring &fileName) {
    std::lock_guard lock(m_mutex);
    auto found = m_byName.find(fileName);
    // The reference is taken while the lock is held, so Release cannot drop the image between the
    // lookup and the copy.
    return found == m_byName.end() ? RefPtr<CFileImage>() : RefPtr<CFileImage>(found->second);
}

void SharedFileImageManager::Add(CFileImage *image) {
    if (!image)
        return;
    std::lock_guard lock(m_mutex);
    if (m_held.count(image))
        return;
    m_held.emplace(image, RefPtr<CFileImage>(image));
    // emplace keeps an existing entry: a second image of the same name is held, but Find goes on
    // returning the first.
    m_byName.emplace(image->GetFileName(), image);
}

void SharedFileImageManager::Release(CFileImage *image) {
    // Declared outside the locked block so that it outlives the lock.
    RefPtr<CFileImage> last;
    {
        std::lock_guard lock(m_mutex);
        // Looked up by address first: the image is dereferenced for its name only when the map
        // still holds a reference to it.
        auto held = m_held.find(image);
        if (held == m_held.end())
            return;
        // The name's entry goes only when it names this image: a second
        // image of the file decoded meanwhile keeps its entry.
        auto named = m_byName.find(image->GetFileName());
        if (named != m_byName.end() && named->second == image)
            m_byName.erase(named);
        // Copied before the erase, which could otherwise drop the last reference under the lock.
        last = held->second;
        m_held.erase(held);
    }
    // The image may die here, outside the manager's lock.
}

size_t SharedFileImageManager::Size() {
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

// The probed capability itself: a flag of its own here was never set by the
// GL set-up, so every image was cut down to powers of two.
void SetNonPowerOfTwoTextures(bool supported) {
    GetGLCapabilities().nonPowerOfTwo.store(supported);
}

bool HasNonPowerOfTwoTextures() {
    return GetGLCapabilities().nonPowerOfTwo.load();
}

std::wstring LowerCaseExtension(const std::wstring &fileName) {
    // The text after the last dot, without the dot: "A.GIF" gives "gif", a name without a dot
    // gives an empty string.
    const size_t dot = fileName.rfind(L'.');
    std::wstring extension = dot == std::wstring::npos ? L"" : fileName.substr(dot + 1);
    for (wchar_t &c : extension)
        c = wchar_t(std::towlower(c));
    return extension;
}

uint64_t FileImageDecodeCount() {
    return g_decodeCount.load();
}

int DecodeImageRGBA(const uint8_t *data, size_t length, bool gif, std::vector<uint8_t> &pixels,
                    int &width, int &height) {
    // Returns the byte count, or 0 on failure, in which case the pixels are empty and width and
    // height keep the caller's values.
    pixels.clear();
    platform::DecodedImage image;
    if (gif) {
        std::vector<platform::DecodedImage> frames;
        if (!platform::DecodeGifFrames(data, length, frames, true))
            return 0;
        // Only the first frame is kept, as the result is a still picture.
        image = std::move(frames.front());
    } else if (!platform::DecodeImageFileToRGBA(data, length, image)) {
        return 0;
    }
    pixels = std::move(image.pixels);
    width = image.width;
    height = image.height;
    // One unsuitable side is enough to resample both: 256 x 300 becomes 128 x 256.
    if (!HasNonPowerOfTwoTextures() && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))) {
        const int w = PowerOfTwoSide(width), h = PowerOfTwoSide(height);
        std::vector<uint8_t> resized(size_t(w) * h * 4);
        ResampleImage(resized.data(), w, h, pixels.data(), width, height, 4);
        pixels.swap(resized);
        width = w;
        height = h;
    }
    return int(pixels.size());
}

int LoadImageFileRGBA(const std::wstring &fileName, std::vector<uint8_t> &pixels, int &width,
                      int &height) {
    // Counted before the file is read, so failed loads count too.
    ++g_decodeCount;
    std::string bytes;
    // Cleared here as well, since a failed read returns before DecodeImageRGBA could do it.
    pixels.clear();
    if (!platform::ReadWholeFile(fileName, bytes))
        return 0;
    return DecodeImageRGBA(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                           LowerCaseExtension(fileName) == L"gif", pixels, width, height);
}
