#pragma once

// Registers the record formats of the primitive shapes with the
// scene, once at start-up (see RegisterObjectKinds).
void RegisterPrimitiveKinds();

// Tells spatial filters how the primitive shapes outline themselves (called
// by RegisterPrimitiveKinds).
void RegisterPrimitiveFilterShapes();
