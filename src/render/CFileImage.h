#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/Locker.h"
#include "core/RefPtr.h"

// The decoded pixels of one image file (RGBA, rows from the top), shared by
// the file textures of that file through SharedFileImageManager while the
// GPU texture does not hold them yet.
class CFileImage : public ReferenceCounter {
public:
    // Images are kept within this many bytes of pixels.
    static constexpr int kMaxBytes = 4194304;

    explicit CFileImage(std::wstring fileName) : m_fileName(std::move(fileName)) {}

    // Takes the pixels of a decode (width × height × 4 bytes).
    void SetPixels(std::vector<uint8_t> pixels, int width, int height);
    // Shrinks an image of more than 4 MiB by the factor size / 4 MiB + 1 in
    // both directions (a 2048 × 2048 image becomes 409 × 409).
    void LimitSize();

    const std::wstring &GetFileName() const { return m_fileName; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool HasPixels() const { return !m_pixels.empty(); }
    uint8_t *GetPixels() { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    int GetByteSize() const { return int(m_pixels.size()); }
    // Callers that replace pixels own the consistency of size and data.
    void ReplacePixels(const uint8_t *data, int size);
    void SetSize(int width, int height);

private:
    const std::wstring m_fileName;
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
};

// Decoded images by file name, while any file texture of the file waits for
// its GPU texture. Each registered image holds one reference of the manager.
class SharedFileImageManager {
public:
    static SharedFileImageManager &instance();

    // The image registered under the name, or null.
    RefPtr<CFileImage> Find(const std::wstring &fileName);
    // Registers an image not held yet; an existing entry of its name stays.
    void Add(CFileImage *image);
    // Stops holding the image and removes the name's entry.
    void Release(CFileImage *image);
    size_t Size();

private:
    std::mutex m_mutex;
    std::map<std::wstring, CFileImage *> m_byName;
    std::map<CFileImage *, RefPtr<CFileImage>> m_held;
};

// Whether the GL takes textures of any size: the probed GL capability (set
// by the first window's GL set-up; tests set it directly). Without, decoded
// images are resampled to powers of two.
void SetNonPowerOfTwoTextures(bool supported);
bool HasNonPowerOfTwoTextures();

// Decodes an image file into RGBA pixels, rows from the top: GIF files their
// first frame (transparent pixels alpha 0); others with the icon rules of
// platform::DecodeImageFileToRGBA.
// Without non-power-of-two textures a side s becomes half the smallest power
// of two not below min(s, 2048), never less than 1. The byte size, 0 when the
// file cannot be read.
int LoadImageFileRGBA(const std::wstring &fileName, std::vector<uint8_t> &pixels, int &width,
                      int &height);
// The same over a file's bytes in memory; `gif` chooses the GIF reader.
int DecodeImageRGBA(const uint8_t *data, size_t length, bool gif, std::vector<uint8_t> &pixels,
                    int &width, int &height);
// The text after the last "." of a file name, lower-cased; empty without one.
std::wstring LowerCaseExtension(const std::wstring &fileName);
// Files decoded by LoadImageFileRGBA since the process started.
uint64_t FileImageDecodeCount();
