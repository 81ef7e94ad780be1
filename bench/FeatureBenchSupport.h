#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CSpatialCursor.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/FeatureSourceFactory.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"

// What the feature-reading benchmarks share: the class of a local file's
// layer and one full read of a cursor, as a host pages it.
namespace featurebench {

// The class of a layer of a GeoPackage or shapefile, opened through the
// source factory as a host opens it; null when it is refused.
inline CFeatureClass *OpenLocalClass(const std::filesystem::path &file, const wchar_t *layer) {
    const std::wstring path = platform::Utf8ToWide(file.string());
    FeatureSource *source = FeatureSourceFactory::Instance().CreateSHPFeatureSource(path);
    return source ? source->OpenFeatureClass(layer) : nullptr;
}

// Reads every feature of a cursor of the class (unfiltered without a
// filter), taking field 0 of each and the geometry's text where the filter
// asks for it; the count, or -1 when the cursor raised a code (a failing
// read must not look like a fast one).
inline int64_t ReadAll(CFeatureClass *featureClass, CSpatialFitler *filter = nullptr) {
    int64_t features = 0;
    CSpatialCursor *cursor = featureClass->Search(filter);
    if (!cursor)
        return -1;
    try {
        platform::VARIANT value;
        while (CLFeature *feature = cursor->NextFeatureOne()) {
            feature->GetField(0, value);
            benchmark::DoNotOptimize(value.lVal);
            if (filter && !filter->GetIgnoreGeometry())
                benchmark::DoNotOptimize(feature->GetGeometry());
            ++features;
        }
    } catch (long) {
        features = -1;
    }
    featureClass->ReleaseCursor(cursor);
    return features;
}

// The benchmark's loop over full reads of the class, `expected` features
// each; a read that delivers another count ends it with an error.
inline void PageAll(benchmark::State &state, CFeatureClass *featureClass, int64_t expected,
                    CSpatialFitler *filter = nullptr) {
    int64_t features = 0;
    for (auto _ : state) {
        const int64_t read = ReadAll(featureClass, filter);
        if (read != expected) {
            state.SkipWithError("the cursor did not deliver every feature");
            break;
        }
        features += read;
    }
    state.SetItemsProcessed(features);
}

// PageAll over the local file's layer; an error when it is refused.
inline void PageLocalClass(benchmark::State &state, const std::filesystem::path &file,
                           const wchar_t *layer, int64_t expected,
                           CSpatialFitler *filter = nullptr) {
    CFeatureClass *featureClass = OpenLocalClass(file, layer);
    if (!featureClass) {
        state.SkipWithError("the file's layer was refused");
        return;
    }
    PageAll(state, featureClass, expected, filter);
}

} // namespace featurebench
