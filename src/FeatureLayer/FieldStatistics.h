#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FeatureLayer/FieldType.h"

class GDALDataset;
class OGRFeatureDefn;
class OGRLayer;

// Features (scan) or distinct values per text field (SQL) read for the
// statistics at most.
inline constexpr int kFieldStatisticsLimit = 20000;
// Bytes of a field name kept (cut on a character boundary).
inline constexpr size_t kFieldNameBytes = 260;

// True for data sources that run SQL themselves (PostgreSQL, GeoPackage,
// SQLite): their statistics come from queries instead of a scan.
bool SupportsNativeSQL(GDALDataset *dataSource);

// Appends the layer's fields to `fields` and writes the field statistics
// document into `xml`: per field its name, type and either its distinct
// non-empty texts or its numeric range. With `nativeSQL` the statistics come
// from one statement per field on `dataSource` (identifiers quoted), else
// from a scan of at most kFieldStatisticsLimit features from the layer's
// current reading position. Texts are UTF-8 as GDAL hands them out. Returns 0.
int BuildFieldsXML(bool nativeSQL, OGRLayer *layer, GDALDataset *dataSource,
                   OGRFeatureDefn *definition, std::vector<LayerField> &fields, std::wstring &xml);

// A name as an SQL identifier: in double quotes, inner quotes doubled.
std::string QuoteSqlIdentifier(const std::string &name);
