#pragma once

#include <string>

class CSpatialFitler;
class FeatureDefn;
class OGRGeometry;
class OGRSpatialReference;

// How a cursor reads its filter, shared by the cursors over feature classes
// and over raster catalogs so that both read one filter alike: the fields it
// hands out, the spatial reference the filter geometry comes in, and that
// geometry in the layer's own spatial reference.
namespace cursorfilter {

// A spatial reference text read in longitude-latitude order; false for an
// empty or unreadable one (GDAL's complaint about it kept quiet).
bool ReadSpatialReference(const std::wstring &text, OGRSpatialReference &srs);

// The fields a cursor hands out, referenced once for the caller. Without a
// selection, the class's own, which the filter then lists as selected; with
// one, the selected fields the class has (same kind, name in any case) in the
// filter's order. Feature cursors carry the FID and geometry apart from the
// values and pass `valuesOnly` to leave those kinds out; catalog records list
// them as values.
FeatureDefn *SelectFields(FeatureDefn *classFields, CSpatialFitler &filter, bool valuesOnly);

// Empty when the filter has no geometry or its spatial reference reads;
// else the reason, "coordsys:<text> error!please check it.".
std::wstring CheckGeometrySRS(CSpatialFitler &filter);

// The filter's geometry as a new geometry the caller destroys, transformed to
// the layer's spatial reference when both are known; null when the filter
// makes none.
OGRGeometry *GeometryInLayerSRS(CSpatialFitler &filter, const std::wstring &layerSrs);

} // namespace cursorfilter
