#pragma once

#include "FeatureClass/CSpatialFitler.h"

class OGRGeometry;

// Whether a feature's geometry stands in the relation to the filter geometry,
// read as SQL (ST_Within) and OGC filters read it: the feature is the subject,
// so "within" keeps the features inside a filter polygon and "contains" the
// features around a filter point. False without either geometry or for a
// relation outside 1-8.
bool FeatureRelates(const OGRGeometry *feature, const OGRGeometry *filter,
                    SpatialRelType relation);
