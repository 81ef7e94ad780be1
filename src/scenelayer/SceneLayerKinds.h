#pragma once

// Registers the scene layer's project record with the scene, once at
// start-up (see RegisterObjectKinds).
void RegisterSceneLayerKinds();
