// The terrain mesh's GL calls: one draw call of 192 indices per entry from a
// shared element buffer and shared texture coordinates; only the vertex array
// differs between tiles.
#include "terrain/TerrainGraphics.h"

#include <GL/glew.h>

#include <array>

#include "render/Atmosphere.h"
#include "render/CTexture.h"
#include "terrain/TerrainVideoUnits.h"

namespace {

class OpenGLTerrainGraphics final : public ITerrainGraphics {
public:
    ~OpenGLTerrainGraphics() override = default;

    void CreateSharedBuffers() override {
        ReleaseSharedBuffers();
        // Without buffer objects the lists and coordinates are drawn from
        // client memory (GLEW leaves missing entry points null).
        if (!glGenBuffers || !glBindBuffer || !glBufferData)
            return;
        const auto &coords = tile_mesh::TileTexCoords();
        glGenBuffers(1, &m_texCoordBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_texCoordBuffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof(coords), coords.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);

        const auto &lists = tile_mesh::TileIndexLists();
        glGenBuffers(tile_mesh::kListCount, m_elementBuffers.data());
        for (int list = 0; list < tile_mesh::kListCount; ++list) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_elementBuffers[list]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(lists[list]), lists[list].data(),
                         GL_STATIC_DRAW);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        m_hasBuffers = true;
    }

    void CreateQueries() {
        // Only with both the generate and the delete entry points, so that
        // whatever is made can be given back.
        if (m_queries[0] || !glGenQueriesARB || !glDeleteQueriesARB || !glBeginQueryARB ||
            !glEndQueryARB || !glGetQueryObjectuiv)
            return;
        glGenQueriesARB(kVisibilityQueries, m_queries.data());
    }

    void ReleaseQueries() {
        if (m_queries[0] && glDeleteQueriesARB)
            glDeleteQueriesARB(kVisibilityQueries, m_queries.data());
        m_queries.fill(0);
    }

    bool BeginVisibilityPass() override {
        CreateQueries();
        if (!m_queries[0])
            return false;
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_FALSE);
        // The tiles were drawn with these depths a moment ago: equal depths
        // pass, nearer terrain still hides what lies behind it. The test is
        // switched on here as the tile pass does for itself: with it off
        // (whatever the caller left) the far side of the globe would count
        // every sample it covers.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        return true;
    }

    void MeasureTile(int query, const TerrainTileDraw &tile) override {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glTranslated(tile.originFromEye.x, tile.originFromEye.y, tile.originFromEye.z);
        glBeginQueryARB(GL_SAMPLES_PASSED_ARB, m_queries[query]);
        DrawEntry(tile);
        glEndQueryARB(GL_SAMPLES_PASSED_ARB);
        glPopMatrix();
    }

    void EndVisibilityPass() override {
        glPopAttrib();
        glFlush();
    }

    uint32_t VisibleSamples(int query) override {
        GLuint samples = 0;
        glGetQueryObjectuiv(m_queries[query], GL_QUERY_RESULT, &samples);
        return samples;
    }

    void ReleaseSharedBuffers() override {
        ReleaseQueries();
        if (!m_hasBuffers)
            return;
        if (glDeleteBuffers) {
            glDeleteBuffers(1, &m_texCoordBuffer);
            glDeleteBuffers(tile_mesh::kListCount, m_elementBuffers.data());
        }
        m_texCoordBuffer = 0;
        m_elementBuffers.fill(0);
        m_hasBuffers = false;
    }

    void SetAtmosphere(Atmosphere *atmosphere) override { m_atmosphere = atmosphere; }

    void BeginTiles(bool wireframe, bool depthWrites) override {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        if (wireframe)
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_DEPTH_TEST);
        // The globe is seen from outside and its triangles run counter-
        // clockwise seen from above. Without culling the hemisphere beyond the
        // horizon paints over the near one whenever depth writes are off (a
        // flat globe), since it may come later in the draw list.
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.03f);
        glDepthMask(depthWrites ? GL_TRUE : GL_FALSE);
        glEnable(GL_BLEND);
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
    }

    void DrawTile(const TerrainTileDraw &tile) override {
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(tile.textureMatrix);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glTranslated(tile.originFromEye.x, tile.originFromEye.y, tile.originFromEye.z);
        if (tile.tileTexture)
            tile.tileTexture->Bind(0.0);
        else
            glBindTexture(GL_TEXTURE_2D, tile.worldTexture);
        // The scattering programs work in units of 10^6 m.
        if (m_atmosphere)
            m_atmosphere->SetReferencePosition(static_cast<float>(tile.tileOrigin.x / 1e6),
                                               static_cast<float>(tile.tileOrigin.y / 1e6),
                                               static_cast<float>(tile.tileOrigin.z / 1e6));
        DrawEntry(tile);
        glPopMatrix();
    }

    void EndTiles() override {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
    }

private:
    void DrawEntry(const TerrainTileDraw &tile) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, tile.vertices);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        if (m_hasBuffers) {
            glBindBuffer(GL_ARRAY_BUFFER, m_texCoordBuffer);
            glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        } else {
            glTexCoordPointer(2, GL_FLOAT, 0, tile_mesh::TileTexCoords().data());
        }
        BindTerrainVideoUnits(tile.tileOrigin, tile.tileBounds);
        if (m_hasBuffers) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_elementBuffers[tile.indexList]);
            glDrawElements(GL_TRIANGLES, tile_mesh::kIndexCount, GL_UNSIGNED_SHORT, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        } else {
            glDrawElements(GL_TRIANGLES, tile_mesh::kIndexCount, GL_UNSIGNED_SHORT,
                           tile_mesh::TileIndexLists()[tile.indexList].data());
        }
        UnbindTerrainVideoUnits();
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    GLuint m_texCoordBuffer = 0;
    std::array<GLuint, tile_mesh::kListCount> m_elementBuffers{};
    bool m_hasBuffers = false;
    Atmosphere *m_atmosphere = nullptr;
    std::array<GLuint, kVisibilityQueries> m_queries{};
};

} // namespace

std::unique_ptr<ITerrainGraphics> MakeOpenGLTerrainGraphics() {
    return std::make_unique<OpenGLTerrainGraphics>();
}
