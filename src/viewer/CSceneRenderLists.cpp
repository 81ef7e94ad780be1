// The object passes of one view's scene frame: the view's render lists, the
// focused objects, the inset view's own objects and the screen texts.
#include "viewer/CScene.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include "core/CLockable.h"
#include "core/FrameValues.h"
#include "render/DefaultEffectTable.h"
#include "scene/CRenderable.h"
#include "scene/SceneLock.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/RenderView.h"
#include "viewer/ScreenText.h"

namespace {

// Pass number the focused objects draw with: their focus frames.
constexpr uint8_t kFocusPass = 5;
// The opaque list draws only the drawables of the default effects.
constexpr uint8_t kLastListedEffect = 3;

// Draw modes chosen by the model render style: 1 and 2 replace the pass's
// mode by 2 and 3.
uint8_t StyledDrawMode(uint8_t drawMode) {
    switch (g_renderSettings.modelRenderStyle.load()) {
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return drawMode;
    }
}

// Draws one drawable inside the current effect's matrix push; nothing when
// no effect was ever usable (the drawable places itself through it).
void DrawWithEffect(Effect *effect, IDrawable &drawable) {
    if (!effect)
        return;
    effect->PushMatrix();
    drawable.Draw();
    effect->PopMatrix();
}

// Draws a scene entity whole, part by part, with its own default effect.
void DrawEntityWhole(EffectRun &run, CSceneEntity &entity) {
    entity.SetPass(0);
    if (Effect *effect = run.Use(entity.GetEffectIndex())) {
        effect->PushMatrix();
        entity.DrawFull();
        effect->PopMatrix();
    }
}

} // namespace

const std::vector<IDrawable *> &CScene::RenderList(RenderView &view, int list) {
    CullVisitor &visitor = view.GetCullVisitor();
    return list == 0 ? visitor.GetOpaqueQueue() : visitor.GetTransparentQueue();
}

void CScene::DrawRenderLists(RenderView &view, int list, uint8_t drawMode) {
    if (!m_effects)
        return;
    const uint8_t mode = StyledDrawMode(drawMode);
    // Scene billboards skip the state they share while they follow each
    // other; anything else drawn in between makes the next one set it all.
    FrameContext::BillboardState &billboards = CurrentFrame().billboardState;
    billboards.kind = 5;
    billboards.dirty = true;
    const std::vector<IDrawable *> &drawables = RenderList(view, list);
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_DEPTH_TEST);
    m_batchCount += static_cast<uint32_t>(drawables.size());
    {
        EffectRun run(*m_effects);
        for (IDrawable *drawable : drawables) {
            if (!drawable)
                continue;
            const uint8_t index = drawable->GetEffectIndex();
            if (list == 0 && index > kLastListedEffect)
                continue;
            Effect *effect = run.Use(index);
            drawable->SetPass(mode);
            DrawWithEffect(effect, *drawable);
            if (index != 1)
                billboards.kind = index;
        }
    }
    glPopAttrib();
}

void CScene::DrawFocusedObjects(RenderView &view) {
    const uint8_t mode = m_window ? m_window->GetInteractiveMode() : 0;
    if (!m_effects) {
        m_registry.DrawFocused(kFocusPass, view.GetViewMask(), mode);
        return;
    }
    EffectRun run(*m_effects);
    m_registry.DrawFocused(kFocusPass, view.GetViewMask(), mode, [&run](IDrawable &drawable) {
        DrawWithEffect(run.Use(drawable.GetEffectIndex()), drawable);
    });
}

void CScene::DrawFocusedProxies(RenderView &view) {
    if (!m_effects)
        return;
    std::vector<CSceneEntity *> entities;
    for (IDrawable *drawable : m_registry.GetFocused())
        if (auto *proxy = dynamic_cast<CEntityProxy *>(drawable))
            if (CSceneEntity *entity = proxy->GetEntity())
                if (entity->IsVisible(view.GetViewMask()))
                    entities.push_back(entity);
    if (entities.empty())
        return;
    EffectRun run(*m_effects);
    // The focused entity shows whole, part by part, over its focus box.
    for (CSceneEntity *entity : entities)
        DrawEntityWhole(run, *entity);
}

void CScene::DrawSubView() {
    RenderView *view = g_currentView();
    if (!view || !m_effects)
        return;
    ScopedLock lock(&SceneLock());
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    PublishEyePosition(view->pose.eye);
    EffectRun run(*m_effects);
    for (IDrawable *drawable : m_subViewObjects) {
        if (auto *renderable = dynamic_cast<CRenderable *>(drawable)) {
            if ((renderable->GetVisibleMask() & view->GetViewMask()) == 0)
                continue;
        }
        drawable->SetSelectState(false);
        // The inset shows an entity whole, every part at full detail,
        // whatever its distance from the main camera.
        if (auto *proxy = dynamic_cast<CEntityProxy *>(drawable)) {
            CSceneEntity *entity = proxy->GetEntity();
            if (entity && entity->IsVisible(view->GetViewMask()))
                DrawEntityWhole(run, *entity);
            continue;
        }
        DrawWithEffect(run.Use(drawable->GetEffectIndex()), *drawable);
    }
}

