#include "render/TextureID.h"

#include <GL/glew.h>

#include <algorithm>

#include "platform/gl/GLWindowPlatform.h"
#include "platform/gl/ShareGroups.h"
#include "render/CompressedTextureFunctions.h"
#include "render/GLCapabilities.h"
#include "render/TextureFormat.h"
#include "render/TightUnpackAlignment.h"

namespace {

unsigned CompressedGLFormat(uint8_t format) {
    switch (format) {
    case kTextureDXT1:
        return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    case kTextureDXT1Alpha:
        return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    case kTextureDXT3:
        return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    default:
        return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    }
}

void SetSampling(bool mipmapped) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// As the GL probe decided: its switch is off where anisotropic sampling
// would stall the renderer.
void SetMaximumAnisotropy() {
    const GLCapabilities &caps = GetGLCapabilities();
    if (caps.anisotropicFiltering && caps.maxAnisotropy > 0.0f)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, caps.maxAnisotropy);
}

} // namespace

TextureID::TextureID(uint32_t name, uint32_t key, int size, uint32_t frame)
    : VisitPriorityNode(frame), m_name(name), m_key(key), m_size(size),
      m_group(platform::gl::ShareGroupOf(platform::gl::GLWindowPlatform::CurrentContext())) {}

void TextureID::RecordVisit(uint32_t time, uint64_t clock) {
    // The same number in another window's count is another frame.
    if (time != GetLastTime() || clock != GetClock())
        VisitPriorityNode::RecordVisit(time, clock);
}

int UploadCompressedMipChain(unsigned glFormat, int width, int height, int blockBytes,
                             const uint8_t *data, int length, int quality, bool replace) {
    const CompressedTextureFunctions functions = GetCompressedTextureFunctions();
    if (!functions.compressedTexImage2D || !functions.compressedTexSubImage2D)
        return 0;
    int sent = 0;
    size_t offset = 0;
    for (int level = 0; (width >> level) > 0 || (height >> level) > 0; ++level) {
        const int w = std::max(width >> level, 1);
        const int h = std::max(height >> level, 1);
        const size_t bytes = size_t((w + 3) / 4) * size_t((h + 3) / 4) * size_t(blockBytes);
        if (offset + bytes > size_t(length))
            break;
        if (level >= quality) {
            const GLint glLevel = level - quality;
            if (replace)
                functions.compressedTexSubImage2D(GL_TEXTURE_2D, glLevel, 0, 0, w, h, glFormat,
                                                  GLsizei(bytes), data + offset);
            else
                functions.compressedTexImage2D(GL_TEXTURE_2D, glLevel, glFormat, w, h, 0,
                                               GLsizei(bytes), data + offset);
            ++sent;
        }
        offset += bytes;
    }
    return sent;
}

int64_t TextureID::Upload(const uint8_t *data, int length, int quality, uint64_t shareGroup) {
    const uint8_t format = TextureKeyFormat(m_key);
    if (IsCompressedTextureFormat(format) && m_storage && m_storageQuality != quality) {
        // Storage of another texture quality has other level sizes, and its
        // extra levels would stay defined: the name is made anew.
        glDeleteTextures(1, &m_name);
        glGenTextures(1, &m_name);
        m_storage = false;
    }
    if (shareGroup && shareGroup != m_group) {
        platform::gl::QueueTextureDeletion(m_group, m_name);
        glGenTextures(1, &m_name);
        m_group = shareGroup;
        m_storage = false;
    }
    m_storageQuality = quality;
    glBindTexture(GL_TEXTURE_2D, m_name);
    const int width = TextureKeyWidth(m_key);
    const int height = TextureKeyHeight(m_key);
    int64_t generated = 0;
    // Sampling and anisotropy belong to the name: set once when its storage
    // is defined, not again with every upload into it.
    bool defining = !m_storage;
    if (IsCompressedTextureFormat(format)) {
        // Compressed images are read block by block: the unpack alignment
        // does not apply to them.
        if (defining)
            SetSampling(true);
        UploadCompressedMipChain(CompressedGLFormat(format), width, height,
                                 CompressedBlockBytes(format), data, length, quality, m_storage);
    } else {
        const bool rgba = format == kTextureRGBA || format == kTextureRGBAMipmapped;
        const bool mipmapped = format == kTextureRGBAMipmapped || format == kTextureRGBMipmapped;
        const GLenum layout = rgba ? GL_RGBA : GL_RGB;
        TightUnpackAlignment alignment;
        // A name whose level 0 is gone (its context ended and the name was
        // made again) is defined anew rather than written into.
        GLint definedWidth = 0;
        if (m_storage)
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &definedWidth);
        if (m_storage && definedWidth == width) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, layout, GL_UNSIGNED_BYTE, data);
        } else {
            defining = true;
            SetSampling(mipmapped);
            if (mipmapped) {
                glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
                generated = m_size / 3;
            }
            glTexImage2D(GL_TEXTURE_2D, 0, rgba ? 4 : 3, width, height, 0, layout, GL_UNSIGNED_BYTE,
                         data);
        }
    }
    if (defining)
        SetMaximumAnisotropy();
    m_storage = true;
    return generated;
}
