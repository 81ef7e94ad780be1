#pragma once

// Registers the feature layer's project-file record.
void RegisterFeatureLayerKinds();
