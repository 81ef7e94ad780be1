#pragma once

// Registers the project record of the imagery layers with the scene, once at
// start-up (see RegisterObjectKinds).
void RegisterTerrainKinds();
