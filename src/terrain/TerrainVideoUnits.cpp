/*
 * Binds the collected projectors to texture units from 1 upwards before a tile is drawn and
 * releases them in the same order afterwards. Both passes count units alike, so the same projector
 * list must be current for both; the thread-local count tells the second pass where to stop.
 */
#include "terrain/TerrainVideoUnits.h"

#include <GL/glew.h>

#include "render/GLCapabilities.h"
#include "scene/CullVisitor.h"
#include "scene/TerrainProjector.h"

namespace {
// How many units the last bind of this render thread's tile used.
thread_local int t_boundUnits = 0;
} // namespace

void BindTerrainVideoUnits(const kmt::Vector3D &tileOrigin, const BoundingSphere &tileBounds) {
    t_boundUnits = 0;
    const CullVisitor *visitor = CurrentTerrainProjectors();
    if (!visitor)
        return;
    const int units = GetGLCapabilities().textureUnits.load();
    int unit = 1;
    visitor->ForEachTerrainProjector([&](ITerrainProjector &projector) {
        // With 4 units, the first three projectors get units 1 to 3 and the rest are left out.
        if (unit >= units)
            return false;
        projector.BindProjection(unit, tileOrigin, tileBounds);
        ++unit;
        return true;
    });
    t_boundUnits = unit - 1;
    glMatrixMode(GL_MODELVIEW);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
}

void UnbindTerrainVideoUnits() {
    const CullVisitor *visitor = CurrentTerrainProjectors();
    if (!visitor || t_boundUnits == 0)
        return;
    int unit = 1;
    visitor->ForEachTerrainProjector([&](ITerrainProjector &projector) {
        if (unit > t_boundUnits)
            return false;
        projector.UnbindProjection(unit);
        ++unit;
        return true;
    });
    t_boundUnits = 0;
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
}
