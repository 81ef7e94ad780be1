#pragma once

struct GLUquadric;

// The process-wide GLU quadric (filled, smooth normals) that shapes drawn by
// GLU share. The scene makes it when it loads its resources and publishes it
// here; null until then.
namespace SharedQuadric {
GLUquadric *Get();
void Set(GLUquadric *quadric);
} // namespace SharedQuadric
