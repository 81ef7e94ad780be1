#pragma once

#include <cstdint>

// Kind of a feature source (32-bit, as layer records keep it).
enum zkFeatureSourceType : int32_t {
    zkFeatureSourceNone = 0,
    zkShapefileSource = 1,
    zkSdeSource = 2,
    zkWfsSource = 3,
    zkOciSource = 4,
    zkMSSpatialSource = 5,
    zkServedLayerSource = 6, // a layer served by the data engine
    zkPostGISSource = 7,
};

// SQL Server login of CreateMSSpatialFeatureSource.
enum zkMSSQLAuthenticationMode : int32_t {
    zkMSSQLTrustedConnection = 0, // the account the process runs under
    zkMSSQLUserPassword = 1,
};

// What FeatureSource::GetDatasetType answers: every dataset is a feature set.
enum zkFeatureDatasetType : int32_t {
    zkFeatureDatasetFeatureSet = 1,
};
