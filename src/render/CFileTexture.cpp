/*
 * Takes an image file to a GPU texture in steps, driven by repeated calls of Update. The load
 * state goes from FileNamed through Decoding to ImageAttached; after that, Update stages the
 * pixels and, when sharing, lets the image go once the GPU texture has them. The image comes from
 * the shared manager, from a decode within the call, or from a TextureFileRequestData that
 * attaches it from the loader thread. That request reaches the texture through the link, whose
 * mutex is taken before the texture's lock.
 */
#include "render/CFileTexture.h"

#include <GL/glew.h>

#include "platform/file/File.h"
#include "render/CTexture.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"

namespace {

// The result is never null: a file that gives no pixels yields an image without any. Its texture
// still reaches ImageAttached, but Update then stages nothing.
RefPtr<CFileImage> DecodeFile(const std::wstring &fileName) {
    RefPtr<CFileImage> image(new CFileImage(fileName));
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    if (LoadImageFileRGBA(fileName, pixels, width, height) != 0) {
        image->SetPixels(std::move(pixels), width, height);
        image->LimitSize();
    }
    return image;
}

} // namespace

CFileTexture::CFileTexture()
    : m_texture(std::make_unique<CTexture>()), m_link(std::make_shared<FileTextureLink>()) {
    m_link->texture = this;
}

CFileTexture::~CFileTexture() {
    {
        // A decode request still queued or running attaches nothing now.
        std::lock_guard lock(m_link->mutex);
        // Execute holds this mutex while it attaches, so the destructor waits here for a running
        // attach to end before the members go away.
        m_link->texture = nullptr;
    }
    Release();
}

void CFileTexture::SetFileName(const std::wstring &fileName) {
    ScopedLock lock(*this);
    // Release sets NoFile, so it has to run before the new state is set. It also takes the
    // texture's lock a second time, which the lock must allow.
    Release();
    m_fileName = fileName;
    m_loadState = FileNamed;
}

bool CFileTexture::Update(bool share, bool asynchronous) {
    ScopedLock lock(*this);
    if (m_loadState == FileNamed) {
        if (!m_fileName.empty() && platform::FileExists(m_fileName)) {
            Create(m_fileName);
            // When sharing, a GPU texture that is no longer empty needs no decode: the state stays
            // FileNamed and no image is attached.
            if (m_texture->GetState() == kTextureEmpty || !share) {
                m_loadState = Decoding;
                if (RefPtr<CFileImage> found = SharedFileImageManager::instance().Find(m_fileName))
                    Attach(found.get());
                else if (asynchronous)
                    QueueDecode();
                else
                    Attach(DecodeFile(m_fileName).get());
            }
        }
    } else if (m_loadState == Decoding) {
        // The item queue takes one request a pass: ask until one is taken.
        QueueDecode();
    }
    // The state stays ImageAttached after the image was let go, hence the separate test of the
    // pointer.
    if (m_loadState == ImageAttached && m_image) {
        if (m_texture->GetState() == kTextureEmpty && m_image->HasPixels()) {
            uint8_t format = kTextureRGBAMipmapped;
            int length = m_image->GetByteSize();
            // Attach leaves 1 here, so a newly attached image is staged as mipmapped RGBA with its
            // whole pixel buffer as the length.
            if (m_layout == 1 || m_layout == 0) {
                format = kTextureRGBAMipmapped;
                if (m_layout == 0)
                    length = m_image->GetWidth() * m_image->GetHeight() * 4;
                m_layout = format;
            } else if (m_layout == 2) {
                format = kTextureRGBMipmapped;
                m_layout = format;
            } else {
                format = m_layout;
            }
            // A full staging pool leaves the texture empty: staged next time.
            m_texture->LoadData(m_image->GetWidth(), m_image->GetHeight(), format,
                                m_image->GetPixels(), length, nullptr);
        }
        // The upload can finish calls after the staging, so the image is held until the GPU
        // texture reports it. Without `share` the pixels stay readable through GetImageData.
        if (share && m_image && m_image->HasPixels() && m_texture->GetState() == kTextureUploaded)
            ReleaseSharedImage();
    }
    // Compares with the state at the end of the call before. With a queued decode, call 1 ends in
    // Decoding and gives false, the first call after the attach gives true, and the next one false
    // again. On a new texture a decode within the call skips this, as Decoding is never stored.
    if (m_previousLoadState == Decoding && m_loadState == ImageAttached) {
        m_previousLoadState = ImageAttached;
        return true;
    }
    m_previousLoadState = m_loadState;
    return false;
}

void CFileTexture::QueueDecode() {
    ItemRequestQueue.Push(0.0, new TextureFileRequestData(m_link, m_fileName));
}

// The caller must hold its own reference during the call, as the pointer is raw; the callers here
// do so with a RefPtr that lives until Attach returns.
void CFileTexture::Attach(CFileImage *image) {
    SharedFileImageManager::instance().Add(image);
    // Works on m_image, so it must come before the assignment, or it would drop the new image
    // instead of the old one.
    ReleaseSharedImage();
    m_image = image;
    m_loadState = ImageAttached;
    m_layout = 1;
}

void CFileTexture::Bind() {
    ScopedLock lock(*this);
    m_texture->Bind();
    // Texture parameters go to the texture bound at the moment, so the wrap modes are set after
    // the bind.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

int CFileTexture::GetState() {
    ScopedLock lock(*this);
    return m_texture->GetState();
}

bool CFileTexture::Create() {
    ScopedLock lock(*this);
    return m_texture->Create(true);
}

bool CFileTexture::Create(const std::wstring &fileName) {
    ScopedLock lock(*this);
    return m_texture->Create(fileName, true);
}

// Tells that a name is set, not that its file exists or can be decoded.
bool CFileTexture::IsValid() {
    ScopedLock lock(*this);
    return m_loadState != NoFile;
}

// The file name is kept, but under NoFile Update starts no decode; SetFileName has to be called
// again, even for the same file.
void CFileTexture::Release() {
    ScopedLock lock(*this);
    m_texture->Release();
    ReleaseSharedImage();
    m_loadState = NoFile;
}

void CFileTexture::ReleaseSharedImage() {
    if (!m_image)
        return;
    // Removes the name's entry even if other textures use the image. They keep it through their
    // own references, but a later Find no longer gives it.
    SharedFileImageManager::instance().Release(m_image.get());
    m_image = nullptr;
}

int CFileTexture::GetWidth() {
    if (m_image)
        return m_image->GetWidth();
    return GetState() == kTextureUploaded ? m_texture->GetWidth() : 0;
}

int CFileTexture::GetHeight() {
    if (m_image)
        return m_image->GetHeight();
    return GetState() == kTextureUploaded ? m_texture->GetHeight() : 0;
}

uint8_t *CFileTexture::GetImageData() {
    return m_image ? m_image->GetPixels() : nullptr;
}

int CFileTexture::GetImageDataSize() {
    return m_image ? m_image->GetByteSize() : 0;
}

void CFileTexture::SetImageData(const uint8_t *data, int size) {
    if (m_image)
        m_image->ReplacePixels(data, size);
}

void CFileTexture::SetImageSize(int width, int height) {
    if (m_image)
        m_image->SetSize(width, height);
}

bool TextureFileRequestData::Execute() {
    RefPtr<CFileImage> image = SharedFileImageManager::instance().Find(m_fileName);
    if (!image)
        image = DecodeFile(m_fileName);
    SharedFileImageManager::instance().Add(image.get());
    // Taken after the decode, so a texture being deleted waits for the attach at most, not for the
    // file to be read.
    std::lock_guard link(m_link->mutex);
    CFileTexture *texture = m_link->texture;
    if (!texture)
        return false;
    ScopedLock lock(*texture);
    texture->Attach(image.get());
    return true;
}
