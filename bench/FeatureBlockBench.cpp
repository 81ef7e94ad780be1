// The feature-block record reader against a copy of the same bytes: records
// of 1,000 features of 100 points, geometry only, with three attributes, and
// projected (each point converted to degrees on reading).
#include <benchmark/benchmark.h>

#include <ogr_spatialref.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FeatureLayer/FeatureBlockRecord.h"
#include "core/ProjectedCoordinates.h"

namespace {

constexpr int kFeatures = 1000;
constexpr int kPoints = 100;
// The same code registers the projection and goes into the layout, which is how the reader is told
// which system the points are in.
constexpr uint32_t kMercatorCode = 0x40001000;

// The order and types must match the text, integer and real values MakeRecord writes for each
// feature.
const std::vector<LayerField> kAttributes = {
    {L"NAME", FieldText}, {L"POP", FieldInteger}, {L"AREA", FieldReal}};

// Returns the encoded bytes of one record; the reader's layout must be set from the same two
// flags.
std::vector<uint8_t> MakeRecord(bool attributes, bool projected) {
    CMemoryStream stream;
    FeatureBlockRecordWriter writer(stream);
    std::vector<kmt::Vector3D> points(kPoints);
    for (int f = 0; f < kFeatures; ++f) {
        // For example, point 3 of feature 2 is at x 100023, y 4000003 when projected, and at
        // longitude 10.00203, latitude 45 otherwise.
        for (int p = 0; p < kPoints; ++p)
            points[size_t(p)] = projected ? kmt::Vector3D(1e5 + f * 10.0 + p, 4e6 + p, 0.0)
                                          : kmt::Vector3D(10.0 + f * 1e-3 + p * 1e-5, 45.0, 0.0);
        // Each feature is written as its start, then its attributes if there are some, then its
        // geometry.
        writer.BeginFeature(uint32_t(f));
        if (attributes) {
            writer.WriteText("Feature name");
            writer.WriteInteger(f);
            writer.WriteReal(f * 0.5);
        }
        writer.WriteGeometry({}, points);
    }
    writer.Finish();
    // The stream is local, so its bytes are copied out before it is destroyed; Tell, taken after
    // Finish, gives the end of the written data.
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
}

void ReadRecord(benchmark::State &state, bool attributes, bool projected) {
    if (projected) {
        OGRSpatialReference mercator;
        mercator.importFromEPSG(3857);
        char *wkt = nullptr;
        mercator.exportToWkt(&wkt);
        // Registration has to precede reading, since the layout refers to the projection only by
        // code. The WKT string was allocated by GDAL and is freed before the result is tested, so
        // both outcomes release it.
        const bool registered = CreatePCS(kMercatorCode, wkt);
        CPLFree(wkt);
        if (!registered) {
            state.SkipWithError("no projection");
            return;
        }
    }
    // Encoding happens before the loop, so only decoding is timed.
    const std::vector<uint8_t> bytes = MakeRecord(attributes, projected);
    FeatureRecordLayout layout;
    // A null field list stands for a record written without attributes.
    layout.fields = attributes ? &kAttributes : nullptr;
    layout.geographic = !projected;
    layout.csCode = kMercatorCode;
    for (auto _ : state) {
        // A new content object per iteration puts its allocation and destruction in the measured
        // time, just as the peer allocates and frees its buffer.
        FeatureBlockContent content;
        // The feature count is tested only after a successful read, so a short result stops the
        // run instead of passing as a fast one.
        if (!ReadFeatureBlockRecord(bytes.data(), bytes.size(), layout, content) ||
            content.features.size() != size_t(kFeatures)) {
            state.SkipWithError("record not read");
            return;
        }
        benchmark::DoNotOptimize(content.features.begin()->points.data());
    }
    // Throughput counts encoded bytes, the same measure as the copy's.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_FeatureRecordRead(benchmark::State &state) { ReadRecord(state, false, false); }
void BM_FeatureRecordReadAttributes(benchmark::State &state) { ReadRecord(state, true, false); }
void BM_FeatureRecordReadProjected(benchmark::State &state) { ReadRecord(state, false, true); }

// The peer: a copy of the same bytes into a buffer of their own (allocated
// and copied, not cleared first: clearing would be work the copy does not
// need).
void BM_FeatureRecordMemcpy(benchmark::State &state) {
    // This is the geometry-only record, so BM_FeatureRecordRead is the row that handles exactly
    // the same bytes.
    const std::vector<uint8_t> bytes = MakeRecord(false, false);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.get());
        // Makes the compiler treat the copied bytes as observed, so it cannot drop the writes to a
        // buffer that is never read.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

BENCHMARK(BM_FeatureRecordRead);
BENCHMARK(BM_FeatureRecordReadAttributes);
BENCHMARK(BM_FeatureRecordReadProjected);
BENCHMARK(BM_FeatureRecordMemcpy);

} // namespace
