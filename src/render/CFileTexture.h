#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/CLockable.h"
#include "core/RefPtr.h"
#include "render/CFileImage.h"
#include "render/RequestData.h"

class CTexture;
class CFileTexture;

// The link from a queued decode request to its file texture: the texture
// cuts it when it is deleted, so a request that runs later attaches nothing.
struct FileTextureLink {
    std::mutex mutex;
    CFileTexture *texture = nullptr;
};

// A texture loaded from an image file. Every file texture of one file shares
// one GPU texture (a texture handle by the file name) and, while that has no
// pixels, one decoded image. Decoding runs at once or on the item loader
// thread. Virtual members run under the texture's lock.
class CFileTexture : public CLockable {
public:
    // Load states.
    enum : int { NoFile = 0, FileNamed = 1, Decoding = 2, ImageAttached = 3 };

    CFileTexture();
    virtual ~CFileTexture();
    CFileTexture(const CFileTexture &) = delete;
    CFileTexture &operator=(const CFileTexture &) = delete;

    virtual void SetFileName(const std::wstring &fileName);
    // One step of loading. `share`: a GPU texture that already holds the
    // file's pixels is used as it is. `asynchronous`: decoding goes to the
    // item loader. True exactly in the call that first finds the image a
    // decode request attached.
    virtual bool Update(bool share, bool asynchronous);
    // Render thread: binds the texture with repeat wrapping.
    virtual void Bind();
    // The GPU texture's state (0 to 5).
    virtual int GetState();
    virtual bool Create();
    virtual bool Create(const std::wstring &fileName);
    virtual bool IsValid();
    virtual void Release();

    // The attached image's size; without one the GPU texture's once
    // uploaded; else 0.
    int GetWidth();
    int GetHeight();
    uint8_t *GetImageData();
    int GetImageDataSize();
    void SetImageData(const uint8_t *data, int size);
    void SetImageSize(int width, int height);
    void ReleaseSharedImage();

    int GetLoadState() const { return m_loadState; }
    const std::wstring &GetFileName() const { return m_fileName; }
    CTexture &GetTexture() { return *m_texture; }

protected:
    // Texture lock held: holds the image (registered under its name) and
    // goes to ImageAttached.
    void Attach(CFileImage *image);
    CFileImage *AttachedImage() const { return m_image.get(); }

private:
    friend class TextureFileRequestData;
    void QueueDecode();

    RefPtr<CFileImage> m_image;
    uint8_t m_layout = 0;
    std::wstring m_fileName;
    int m_loadState = NoFile;
    int m_previousLoadState = NoFile;
    std::unique_ptr<CTexture> m_texture;
    std::shared_ptr<FileTextureLink> m_link;
};

// Decodes a file for a file texture on the item loader thread.
class TextureFileRequestData final : public ItemRequestData {
public:
    TextureFileRequestData(std::shared_ptr<FileTextureLink> link, std::wstring fileName)
        : m_link(std::move(link)), m_fileName(std::move(fileName)) {}
    // False when the texture was deleted meanwhile (its link is cut); the
    // decoded image is registered either way.
    bool Execute() override;

private:
    std::shared_ptr<FileTextureLink> m_link;
    std::wstring m_fileName;
};
