/*
 * Draws the gathered glyph quads with one fixed-function call from client memory, then empties the
 * arrays for the next run of texts.
 */
#include "labels/OverlayGlyphBatch.h"

#include <GL/glew.h>

void OverlayGlyphBatch::Flush() {
    if (m_quads.Empty())
        return;
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, m_atlas);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, m_quads.colours.data());
    glTexCoordPointer(2, GL_FLOAT, 0, m_quads.texCoords.data());
    glVertexPointer(3, GL_FLOAT, 0, m_quads.positions.data());
    glDrawArrays(GL_QUADS, 0, GLsizei(m_quads.VertexCount()));
    ++m_drawCalls;
    // Client arrays have been read by the time glDrawArrays returns, so they can be emptied here.
    m_quads.Clear();
}
