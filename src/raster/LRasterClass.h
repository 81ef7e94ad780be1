#pragma once

namespace Raster {

// Declared: a catalog of rasters of a raster database read like a feature
// class; it arrives with the raster catalogs, and nothing opens one yet.
class LRasterClass;

} // namespace Raster
