#include "viewer/CGLWindow.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include "core/LogFile.h"
#include "platform/window/Window.h"

// One frame of the window, on the render thread with the render context
// current and the GL lock held. For now the frame clears the client area;
// the views, the scene passes and the HUD draw between the clear and the
// error check.
void CGLWindow::RenderFrame() {
    platform::Rect client;
    if (platform::GetClientRect(m_hWnd, &client)) {
        m_width = client.right - client.left;
        m_height = client.bottom - client.top;
    }
    BuildPendingGlyphs();
    glViewport(0, 0, m_width, m_height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        if (error != GL_INVALID_ENUM)
            g_reportLog.ErrorA("detected OpenGL error: '%s'.",
                               reinterpret_cast<const char *>(gluErrorString(error)));
    }
    if (Device())
        Device()->SwapBuffers();
    // DEFERRED RELEASES: the object registry releases the tree items queued
    // for deletion here, after the swap, once it exists.
    m_bCameraChanged = false;
}
