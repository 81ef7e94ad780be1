#pragma once

#include <GL/glew.h>

// Unpacks tightly packed rows (RGB rows need not be 4-byte aligned) until the
// scope ends, then restores the alignment in effect before.
class TightUnpackAlignment {
public:
    TightUnpackAlignment() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_previous);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~TightUnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, m_previous); }
    TightUnpackAlignment(const TightUnpackAlignment &) = delete;
    TightUnpackAlignment &operator=(const TightUnpackAlignment &) = delete;

private:
    GLint m_previous = 4;
};
