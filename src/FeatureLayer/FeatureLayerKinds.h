#pragma once

// Registers the feature layer's project-file record and its block kinds.
void RegisterFeatureLayerKinds();
