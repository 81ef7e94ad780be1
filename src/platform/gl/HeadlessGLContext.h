#pragma once

#include <memory>

namespace platform::gl {

// An OpenGL compatibility-profile context without any surface (Mesa's
// surfaceless EGL platform). Draw into frame-buffer objects while it is
// current. Used where no window exists: tests, off-screen work.
class HeadlessGLContext {
public:
    // shareWith: a context whose objects this one shares, or null.
    explicit HeadlessGLContext(const HeadlessGLContext* shareWith = nullptr);
    // Anchored: shares objects with the display's share-group anchor, as
    // every window's context does, so what one such context made (the glyph
    // atlas, cached textures) stays valid after it is gone, in the next one.
    enum class ShareGroup { Own, Anchored };
    explicit HeadlessGLContext(ShareGroup group);
    ~HeadlessGLContext();
    HeadlessGLContext(const HeadlessGLContext&) = delete;
    HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;

    bool IsValid() const;
    // Makes the context current on the calling thread (no surface).
    bool MakeCurrent();
    static void ReleaseCurrent();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Loads GL entry points through GLEW with a context current. GLEW built for
// GLX reports "no GLX display" under EGL after loading everything; that
// counts as success once a core entry point is present.
bool InitGlewForCurrentContext();

} // namespace platform::gl
