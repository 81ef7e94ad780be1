/*
 * Wraps one GLU tessellator object for repeated use. Triangulate hands GLU the rings of a polygon
 * as contours, with each point's index as its vertex data, and the static callbacks write the
 * resulting indices to the caller's vector through m_out. That state is set anew at each call, so
 * an object serves one polygon at a time.
 */
#pragma once

#include <GL/glu.h>

#include <cstdint>
#include <vector>

#include "support/RandomPolygons.h"

// The GLU tessellator with the odd winding rule, set up once and run on one
// polygon after another: the reference the triangulation benchmarks time
// against. Emits plain triangles as point indices; points GLU makes where
// edges cross get negative indices.
class GluTessellator {
public:
    GluTessellator() : m_tess(gluNewTess()) {
        gluTessCallback(m_tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(OnBegin));
        gluTessCallback(m_tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(OnVertex));
        gluTessCallback(m_tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(OnEnd));
        // Registering an edge-flag callback makes GLU emit plain triangles only.
        gluTessCallback(m_tess, GLU_TESS_EDGE_FLAG_DATA,
                        reinterpret_cast<_GLUfuncptr>(OnEdgeFlag));
        gluTessCallback(m_tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(OnCombine));
        gluTessCallback(m_tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(OnError));
        // Under the odd rule a ring inside another cuts a hole whichever way it runs, so the rings
        // need no particular orientation.
        gluTessProperty(m_tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
        // Giving the normal spares GLU from working out a plane; the points all have z = 0.
        gluTessNormal(m_tess, 0, 0, 1);
    }
    ~GluTessellator() { gluDeleteTess(m_tess); }
    // The object owns m_tess, so a copy would delete it twice.
    GluTessellator(const GluTessellator &) = delete;
    GluTessellator &operator=(const GluTessellator &) = delete;

    // False when GLU reported an error.
    bool Triangulate(const testpoly::Polygon &p, std::vector<int> &triangles) {
        m_out.indices = &triangles;
        m_out.combined = 0;
        m_out.failed = false;
        // Sized before the first vertex is passed: GLU is given pointers into this array, and
        // growing it midway would move them.
        m_coords.resize(p.points.size() * 3);
        gluTessBeginPolygon(m_tess, &m_out);
        for (size_t r = 0; r < p.ringStarts.size(); ++r) {
            const size_t first = static_cast<size_t>(p.ringStarts[r]);
            // A ring ends where the next begins, the last one at the end of the points. With
            // ringStarts {0, 4} and 7 points, the rings are 0 to 3 and 4 to 6.
            const size_t end = r + 1 < p.ringStarts.size() ? p.ringStarts[r + 1] : p.points.size();
            gluTessBeginContour(m_tess);
            for (size_t i = first; i < end; ++i) {
                GLdouble *c = &m_coords[3 * i];
                c[0] = p.points[i].x;
                c[1] = p.points[i].y;
                c[2] = 0;
                // The index itself travels as the pointer value and is never dereferenced;
                // OnVertex casts it back.
                gluTessVertex(m_tess, c, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
            }
            gluTessEndContour(m_tess);
        }
        gluTessEndPolygon(m_tess);
        return !m_out.failed;
    }

private:
    struct Output {
        std::vector<int> *indices = nullptr;
        int combined = 0;
        bool failed = false;
    };
    static void GLAPIENTRY OnVertex(void *vertex, void *data) {
        static_cast<Output *>(data)->indices->push_back(
            static_cast<int>(reinterpret_cast<intptr_t>(vertex)));
    }
    static void GLAPIENTRY OnBegin(GLenum, void *) {}
    static void GLAPIENTRY OnEnd(void *) {}
    static void GLAPIENTRY OnEdgeFlag(GLboolean, void *) {}
    // GLU needs this callback wherever edges cross and reports an error without it. The new points
    // are numbered -1, -2 and so on, apart from the input's indices; their coordinates are not
    // kept.
    static void GLAPIENTRY OnCombine(GLdouble[3], void *[4], GLfloat[4], void **outData,
                                     void *data) {
        auto *out = static_cast<Output *>(data);
        *outData = reinterpret_cast<void *>(static_cast<intptr_t>(-1 - out->combined++));
    }
    static void GLAPIENTRY OnError(GLenum, void *data) { static_cast<Output *>(data)->failed = true; }

    GLUtesselator *m_tess;
    Output m_out;
    std::vector<GLdouble> m_coords;
};
