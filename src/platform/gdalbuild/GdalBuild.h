#pragma once

class GDALDataset;
class OGRFeature;
class OGRFeatureDefn;
class OGRLayer;

// Operations the data access needs of its GDAL build that a stock GDAL does
// not carry, each a thin function over GDAL's public interface.
namespace gdalbuild {

// Whether an open data source can still be used: 1 for file sources (their
// files are checked by their owners), for a PostgreSQL source 1 when
// "SELECT 1" runs through its connection and 0 when it fails (the server
// ended the session, the network went away).
int TestConnection(GDALDataset *dataSource);

// An independent layer object over the layer `layerName` (UTF-8) of the data
// source at `connection` (UTF-8): a data source of its own opened read-only,
// so a reader filters and reads without disturbing another. Null when either
// cannot be opened. The caller gives it back with ReleaseLayer.
OGRLayer *DuplicateLayer(const char *connection, const char *layerName);
// The same over a data source of its own opened for update (null when the
// source cannot be written); given back with ReleaseLayer too.
OGRLayer *OpenLayerForUpdate(const char *connection, const char *layerName);
// Closes the data source of a duplicate; a layer that is not one is ignored.
void ReleaseLayer(OGRLayer *duplicate);
// The data source of a duplicate (its own, so its reader may use its
// connection); null for a layer that is not one.
GDALDataset *DataSourceOf(OGRLayer *duplicate);

// A new empty feature of the layer's definition (null without a layer); the
// caller destroys it with OGRFeature::DestroyFeature.
OGRFeature *CreateEmptyFeature(OGRLayer *layer);

// Layer capability: existing features can be rewritten in place.
inline constexpr const char *OLCModifyFeature = "ModifyFeature";
// The layer's answer to a capability, OLCModifyFeature included (it is the
// random-write capability of the driver).
int TestCapability(OGRLayer *layer, const char *capability);

// Compiles an attribute where clause (UTF-8) against the definition: 0 when
// it is valid, otherwise OGR's error code. Nothing is reported on stderr.
int Compile2(OGRFeatureDefn *definition, const char *whereClause);

// Narrow text of the OEM code page as UTF-8, in a buffer the caller frees
// with CPLFree; null for null text or bytes the code page does not hold.
char *CPLChar2UTF8Char(const char *oemText);

} // namespace gdalbuild
