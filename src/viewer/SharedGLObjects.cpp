/*
 * Decides whether the GL share groups may end once the viewers are gone. FirstHolder asks the
 * holders in turn, and ReleaseWhenUnheld lets the groups go when none still has objects. A new
 * cache that keeps shared GL names needs a test in FirstHolder, or its names could outlive their
 * group.
 */
#include "viewer/SharedGLObjects.h"

#include "core/LogFile.h"
#include "labels/CharTextureManager.h"
#include "labels/SharedTextImageManager.h"
#include "models/ModelMeshCache.h"
#include "platform/gl/EglDisplays.h"
#include "render/CTextureManager.h"
#include "render/CVertexBuffer.h"
#include "scene/CInformationTree.h"

namespace SharedGLObjects {

const wchar_t *FirstHolder() {
    // The tree's objects hold raw texture names (label images, line styles,
    // video pictures) besides their buffers.
    if (CInformationTree::GetRoot().HasChild())
        return L"the object tree";
    if (ModelMeshCache::Instance().Size() > 0)
        return L"the model mesh cache";
    if (LiveVertexBufferNames() > 0)
        return L"vertex buffers";
    if (CTextureManager::Instance().GetObjectCount() > 0)
        return L"the texture cache";
    if (CharTextureManager::instance().GetAtlasTexture() != 0)
        return L"the glyph atlas";
    if (SharedTextImageManager::instance().RegisteredCount() > 0)
        return L"the shared label images";
    return nullptr;
}

void ReleaseWhenUnheld() {
    if (const wchar_t *holder = FirstHolder()) {
        g_reportLog.Info(L"GL share group kept: %s still holds its objects.", holder);
        return;
    }
    // A result of zero means that no group was released, and nothing is logged.
    if (platform::gl::ReleaseLoneShareGroupAnchors() > 0)
        g_reportLog.Info(L"GL share group released.");
}

} // namespace SharedGLObjects
