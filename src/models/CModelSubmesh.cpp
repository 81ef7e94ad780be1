/*
 * Prepares the texture of one material part and draws the part in one of three ways. An imported
 * image waits in pendingImage; UploadPendingImage stages it into an empty texture and frees it on
 * a later call that finds the texture uploaded. That is why the drawing methods call it each time
 * before they look at the texture's state. Until the upload is done a part is drawn in plain
 * colour.
 */
#include "models/CModelSubmesh.h"

#include <GL/glew.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "core/ResampleImage.h"
#include "models/CModelMesh.h"
#include "platform/text/Utf16.h"

namespace {

constexpr unsigned char kUploaded = 5;
constexpr unsigned char kEmpty = 1;
// Pending images above these sizes are shrunk by an integer factor before
// staging: a model's texture should not take a tile pool's worth of memory.
constexpr int64_t kLargestRGB = 0x300000;
constexpr int64_t kLargestRGBA = 0x400000;

// The AND works bit by bit as a mask, not as a product: white 0xFFFFFFFF over the part colour
// 0xFF0000FF leaves 0xFF0000FF, stored on a little-endian machine as the bytes FF 00 00 FF, opaque
// red.
void ColourBytes(unsigned long colour, uint32_t partColour, GLubyte out[4]) {
    const uint32_t c = static_cast<uint32_t>(colour) & partColour;
    std::memcpy(out, &c, 4);
}

bool FileExists(const std::wstring &path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(platform::WideToUtf8(path), error);
}

GLint WrapMode(bool repeat) {
    return repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
}

} // namespace

zktImage *CopyPendingImage(const zktImage &decoded) {
    if (!decoded.valid || !decoded.pixels || decoded.byteSize <= 0)
        return nullptr;
    // The struct copy still points at the decoder's pixels; the lines below replace them with an
    // array of its own, so the caller may release `decoded` afterwards.
    auto *copy = new zktImage(decoded);
    copy->bitsPerPixel = 0;
    copy->pixels = new unsigned char[static_cast<size_t>(decoded.byteSize)];
    std::memcpy(copy->pixels, decoded.pixels, static_cast<size_t>(decoded.byteSize));
    copy->valid = true;
    return copy;
}

void DeletePendingImage(zktImage *&image) {
    if (!image)
        return;
    delete[] image->pixels;
    delete image;
    image = nullptr;
}

void UploadPendingImage(CTexture &texture, zktImage **image) {
    if (!image || !*image)
        return;
    zktImage &pending = **image;
    const int channels = pending.format == 1 ? 4 : pending.format == 2 ? 3 : 0;
    const int64_t limit = channels == 4 ? kLargestRGBA : kLargestRGB;
    // Widened before multiplying, so a large image cannot overflow int. A format other than 1 or 2
    // gets 0 channels and is neither measured nor shrunk.
    const int64_t bytes = int64_t(pending.width) * pending.height * channels;
    if (channels && bytes > limit) {
        // Both sides are divided by k: a 2048 x 2048 RGB image has 12582912 bytes, so k = 12582912
        // / 3145728 = 4 and it becomes 512 x 512. If a side would drop to 0, the image keeps its
        // size.
        const int k = static_cast<int>(bytes / limit);
        const int width = pending.width / k, height = pending.height / k;
        if (width > 0 && height > 0) {
            auto *smaller = new unsigned char[size_t(width) * height * channels];
            ResampleImage(smaller, width, height, pending.pixels, pending.width, pending.height,
                          channels);
            delete[] pending.pixels;
            pending.pixels = smaller;
            pending.width = width;
            pending.height = height;
            pending.byteSize = width * height * channels;
        }
    }
    const unsigned char state = texture.GetState();
    if (state == kEmpty) {
        const unsigned char format = pending.format == 1   ? 7
                                     : pending.format == 2 ? 8
                                                           : static_cast<unsigned char>(pending.format);
        texture.LoadData(pending.width, pending.height, format, pending.pixels, pending.byteSize,
                         nullptr);
    } else if (state == kUploaded) {
        // An uploaded texture no longer needs the pixels. In states other than empty and uploaded
        // the image just waits for the next call.
        DeletePendingImage(*image);
    }
}

CModelSubmesh::CModelSubmesh() {
    coordinates.SetType(CVertexBuffer::TEXCOORD, 2);
    secondCoordinates.SetType(CVertexBuffer::TEXCOORD, 2);
}

// Both objects then point at one index array and one pending image, so Release may run on just one
// of them.
CModelSubmesh::CModelSubmesh(const CModelSubmesh &other)
    : layerCount(other.layerCount), wrapFlags(other.wrapFlags),
      textureFileName(other.textureFileName), pendingImage(other.pendingImage),
      texture(other.texture), colour(other.colour), opacity(other.opacity),
      positions(other.positions), normals(other.normals), mesh(other.mesh),
      vertexCount(other.vertexCount), normalCount(other.normalCount),
      positionOffset(other.positionOffset), normalOffset(other.normalOffset),
      coordinates(other.coordinates), secondCoordinates(other.secondCoordinates),
      indexCount(other.indexCount), indices(other.indices) {}

CModelSubmesh::~CModelSubmesh() = default;

void CModelSubmesh::Release() {
    DeletePendingImage(pendingImage);
    texture.Release();
    delete[] indices;
    indices = nullptr;
    indexCount = 0;
}

void CModelSubmesh::PrepareTexture() {
    try {
        if (pendingImage) {
            texture.Create(true);
            UploadPendingImage(texture, &pendingImage);
            return;
        }
        if (!FileExists(textureFileName))
            return;
        texture.Create(textureFileName, true);
        if (texture.GetState() == kUploaded)
            return;
        zktImage decoded = CImageLoader::loadImage(textureFileName);
        // The image is left pending here; the next draw stages it through UploadPendingImage.
        if (decoded.valid)
            pendingImage = CopyPendingImage(decoded);
        CImageLoader::releaseImage(decoded);
    } catch (...) {
        // A texture problem never fails the import: the part stays untextured.
        DeletePendingImage(pendingImage);
        texture.Release();
    }
}

void CModelSubmesh::SetTexParam(unsigned long colour) {
    // Opacity 0 does not count as translucent: only values strictly between 0 and 1 do, besides a
    // transparent texture or an alpha byte below 255.
    const bool blend = (opacity > 0.0f && opacity < 1.0f) || texture.IsTransparent() ||
                       ((colour >> 24) & 0xFFu) < 255;
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        // Drops nearly clear fragments so they leave no depth behind: alpha 1/255 = 0.0039 fails,
        // 2/255 = 0.0078 passes.
        glAlphaFunc(GL_GREATER, 0.005f);
    }
    // Replaces the colour the drawing method set before, tint included.
    if (opacity > 0.0f && opacity < 1.0f)
        glColor4f(1.0f, 1.0f, 1.0f, opacity);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Wrap modes belong to the texture bound on the active unit, so the caller binds it first.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapMode(wrapFlags & 1));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapMode(wrapFlags & 2));
}

bool CModelSubmesh::BeginLitPart(unsigned long colour) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    GLubyte rgba[4];
    ColourBytes(colour, this->colour, rgba);
    glColor4ubv(rgba);
    UploadPendingImage(texture, &pendingImage);
    return texture.GetState() == kUploaded && coordinates.HasData();
}

void CModelSubmesh::Draw(unsigned long colour) {
    if (vertexCount <= 0 || !positions)
        return;
    const bool textured = BeginLitPart(colour);
    if (textured) {
        glActiveTexture(GL_TEXTURE0);
        glClientActiveTexture(GL_TEXTURE0);
        texture.Bind();
        SetTexParam(this->colour);
        coordinates.Enable(0);
    } else {
        // Keeps the texture of an earlier part off this one.
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    positions->Enable(positionOffset);
    const bool lit = normals && normals->HasData();
    if (lit)
        normals->Enable(normalOffset);
    glDrawArrays(GL_TRIANGLES, 0, vertexCount);
    positions->Disable();
    if (lit)
        normals->Disable();
    if (textured)
        coordinates.Disable();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void CModelSubmesh::Draw(unsigned long colour, CTexture &firstLayer) {
    if (vertexCount <= 0 || !positions)
        return;
    glDisable(GL_LIGHTING);
    GLubyte rgba[4];
    ColourBytes(colour, this->colour, rgba);
    glColor4ubv(rgba);
    UploadPendingImage(texture, &pendingImage);
    const bool textured = texture.GetState() == kUploaded;
    if (textured) {
        glActiveTexture(GL_TEXTURE0);
        glClientActiveTexture(GL_TEXTURE0);
        firstLayer.Bind();
        glEnable(GL_TEXTURE_2D);
        // REPLACE on unit 0 puts the mesh texture in place of the vertex colour; unit 1 then
        // multiplies the part's texture onto it, through the MODULATE set in SetTexParam.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        secondCoordinates.Enable(0);
        glActiveTexture(GL_TEXTURE1);
        glClientActiveTexture(GL_TEXTURE1);
        texture.Bind();
        SetTexParam(this->colour);
        coordinates.Enable(0);
    }
    positions->Enable(positionOffset);
    glDrawArrays(GL_TRIANGLES, 0, vertexCount);
    positions->Disable();
    if (textured) {
        // Unit 1 is still active here and is cleared first; coordinate arrays and GL_TEXTURE_2D
        // are switched per unit, so each unit is selected before its own state is undone.
        coordinates.Disable();
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        glClientActiveTexture(GL_TEXTURE0);
        secondCoordinates.Disable();
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void CModelSubmesh::DrawWithIndex(unsigned long colour, bool) {
    if (indexCount <= 0 || !indices || !positions || !positions->GetPointer())
        return;
    const bool textured = BeginLitPart(colour);
    if (textured) {
        // A second unit left on would blend its texture into this single-layer part.
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        glClientActiveTexture(GL_TEXTURE0);
        texture.Bind();
        SetTexParam(0xFFFFFFFFu);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // With a buffer bound, GL would take the pointer below for an offset into it.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glTexCoordPointer(2, GL_FLOAT, 0, coordinates.GetPointer());
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The animated pose changes every frame: client memory, no GL buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The offset counts floats: a part starting at vertex 10 has offset 30, and its indices count
    // from 0 there.
    glVertexPointer(3, GL_FLOAT, 0, positions->GetPointer() + positionOffset);
    // The mesh's normals are shared with its unindexed parts, whose drawing
    // may have moved them into a GL buffer.
    const bool lit = normals && normals->HasData();
    if (lit) {
        if (const float *client = normals->GetPointer()) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, 0, client + normalOffset);
        } else {
            normals->Enable(normalOffset);
        }
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (lit)
        glDisableClientState(GL_NORMAL_ARRAY);
    if (textured)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}
