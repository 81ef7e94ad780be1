#pragma once

namespace Raster {

// Declared: a set of raster classes of a raster database; it arrives with the
// raster catalogs, and nothing opens one yet.
class LRasterDataset;

} // namespace Raster
