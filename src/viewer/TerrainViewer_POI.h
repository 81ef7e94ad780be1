#pragma once

#include "core/Export.h"

// Facade of the viewer singleton; its members arrive with the facade work.
class ORBELUNE_API TerrainViewer_POI {};
