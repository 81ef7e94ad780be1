#pragma once

#include <GL/glew.h>
#include <GL/glu.h>

#include <vector>

#include "FontFixture.h"
#include "core/RefPtr.h"
#include "labels/CharTextureManager.h"
#include "labels/ScreenSizedText.h"
#include "labels/TextRender.h"
#include "labels/TextRenderActive.h"
#include "support/OffscreenTarget.h"

namespace test {

// A view looking down -z from the origin through a 60-degree perspective,
// drawn into an off-screen target, with the fonts of the fixture folder and
// the atlas set up for English.
class TextPassFixture {
public:
    static constexpr int kSide = 128;

    TextPassFixture() {
        CharTextureManager::instance().Initialize(2);
        fontId = CharTextureManager::instance().GetFallbackFontId(0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, 1.0, 1.0, 1000.0);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        view.viewport[2] = view.viewport[3] = kSide;
        view.forward = {0, 0, -1};
        view.up = {0, 1, 0};
        view.right = {1, 0, 0};
        GetPerspectiveFrustum(projection, view.frustum[0], view.frustum[1], view.frustum[2],
                              view.frustum[3], view.frustum[4], view.frustum[5]);
    }

    RefPtr<ScreenSizedText> MakeText(const std::wstring &text, float size = 20.0f,
                                     int32_t anchorMode = 0, double depth = 10.0) {
        RefPtr<ScreenSizedText> made(new ScreenSizedText);
        SceneTextStyle style;
        style.text = text;
        style.fontId = fontId;
        style.colour = 0xFFFFFF;
        style.size = size;
        style.anchor = {0, 0, -depth};
        style.anchorMode = anchorMode;
        made->SetStyle(style);
        return made;
    }

    // One frame of the view: clear to blue, `before` draws the scene, the
    // shown texts join the pass.
    template <class Scene = void (*)()>
    void Frame(const std::vector<TextBase *> &shown, Scene before = [] {}) {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        before();
        ActiveTextPassScope active(&pass);
        pass.BeginFrame(view);
        for (TextBase *text : shown)
            text->MarkVisible();
        pass.Render(0.0);
        pass.EndFrame();
    }

    // Pixels of the target that are near white, and those darkened towards
    // black (the rim over the blue background).
    int CountPixels(bool white) const {
        const std::vector<uint8_t> rgba = target.ReadRGBA();
        int n = 0;
        for (size_t p = 0; p + 3 < rgba.size(); p += 4) {
            const int r = rgba[p], g = rgba[p + 1], b = rgba[p + 2];
            n += white ? (r > 230 && g > 230 && b > 230) : (r < 80 && g < 80 && b < 160);
        }
        return n;
    }

    // The target's context outlives the fonts fixture, which releases the
    // atlas texture in it.
    OffscreenTarget target{kSide, kSide};
    ScopedFontsFolder fonts;
    int32_t fontId = 0;
    double projection[16] = {};
    TextViewRecord view;
    TextRender pass;
};

} // namespace test
