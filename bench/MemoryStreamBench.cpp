/*
 * Fills an empty CMemoryStream with doubles, one write each, and reports how many bytes its growth
 * copied, also as a ratio to the bytes written.
 */
#include <benchmark/benchmark.h>

#include <cstdint>

#include "scene/CMemoryStream.h"

namespace {

// Many small writes, as the project writer makes them: one per field.
void BM_StreamSmallWrites(benchmark::State &state) {
    const int64_t bytes = state.range(0);
    uint64_t copied = 0;
    for (auto _ : state) {
        CMemoryStream stream;
        // A double takes 8 bytes, so 1 MiB means 131,072 writes.
        for (int64_t i = 0; i < bytes / 8; ++i)
            stream.WriteValue(static_cast<double>(i));
        // Overwritten on each pass: the counters describe one stream, not the sum.
        copied = stream.GetBytesCopiedByGrowth();
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["grow_copied_bytes"] = static_cast<double>(copied);
    state.counters["grow_copied_ratio"] = static_cast<double>(copied) / static_cast<double>(bytes);
}
BENCHMARK(BM_StreamSmallWrites)->Arg(1 << 20)->Arg(16 << 20)->Arg(128 << 20);

} // namespace
