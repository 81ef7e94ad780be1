/*
 * Replaces the load step of file textures for animation frames: the state goes from FileNamed to
 * ImageAttached without Decoding, and later calls stage the pixels once they are complete.
 */
#include "render/CFrameTexture.h"

#include "render/CTexture.h"
#include "render/TextureFormat.h"

// The number follows without a separator: source "a.gif" and index 3 give "a.gif3".
std::wstring CFrameTexture::FrameKey(const std::wstring &source, size_t index) {
    return source + std::to_wstring(index);
}

bool CFrameTexture::Update(bool share, bool) {
    ScopedLock lock(*this);
    if (GetLoadState() == FileNamed) {
        Create(GetFileName());
        if (GetLoadState() == FileNamed) {
            RefPtr<CFileImage> image = SharedFileImageManager::instance().Find(GetFileName());
            if (!image)
                image = new CFileImage(GetFileName());
            Attach(image.get());
        }
    }
    if (GetLoadState() != ImageAttached)
        return false;
    CFileImage *image = AttachedImage();
    CTexture &texture = GetTexture();
    if (image && image->HasPixels() && texture.GetState() == kTextureEmpty) {
        // Size and pixels are set by separate calls, so the buffer may still be too short: 100 ×
        // 50 needs 20000 bytes, and with fewer nothing is staged in this call.
        const int length = image->GetWidth() * image->GetHeight() * 4;
        // A full staging pool leaves the texture empty: staged next time.
        if (length > 0 && length <= image->GetByteSize())
            texture.LoadData(image->GetWidth(), image->GetHeight(), kTextureRGBA,
                             image->GetPixels(), length, nullptr);
    }
    if (share && texture.GetState() == kTextureUploaded)
        ReleaseSharedImage();
    return false;
}
