#pragma once

// Facade of the viewer singleton; its members arrive with the facade work.
class TerrainViewer_CoordSys {};
