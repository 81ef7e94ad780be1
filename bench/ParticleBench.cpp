// Particle updates with the force and acceleration affectors on, 100 effects
// of a full pool (4097 records) each, against the memory-bandwidth peer: a
// memcpy of the same records, the bytes one update reads and writes.
//
// Run: build/bench/orbelune_bench --benchmark_filter=Particle
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "models/ParticleEffect.h"

namespace {

constexpr int kEffects = 100;
constexpr int kRecords = 4097;
constexpr double kStep = 0.016;

std::vector<std::unique_ptr<ParticleEffect>> FullEffects() {
    std::vector<std::unique_ptr<ParticleEffect>> effects;
    for (int i = 0; i < kEffects; ++i) {
        auto effect = std::make_unique<ParticleEffect>();
        effect->SeedRandom(uint32_t(i + 1));
        effect->setEmittionRate(0.0);
        effect->setForceAffectorParameter(0.0, 1.0, 0.5);
        effect->setAccelAffectorParameter(0.0, 0.0, -9.8);
        effect->enableAffector(AffectorForce);
        effect->enableAffector(AffectorAcceleration);
        ParticleSystem &system = effect->getParticleSystem();
        // Long lives: every record stays alive through the run.
        system.lifetimeMin = system.lifetimeMax = 1.0e9f;
        for (int r = 0; r < kRecords; ++r)
            system.allocParticle()->velocity = kmt::Vector3D(0.1 * r, 1.0, 2.0);
        effects.push_back(std::move(effect));
    }
    return effects;
}

void BM_ParticleUpdateWithAffectors(benchmark::State &state) {
    auto effects = FullEffects();
    for (auto _ : state) {
        for (auto &effect : effects)
            effect->update(kStep);
        benchmark::DoNotOptimize(effects[0]->getParticleSystem().particles[0].position);
    }
    if (effects[0]->getParticleSystem().LiveCount() != size_t(kRecords))
        state.SkipWithError("particles died during the run");
    state.SetItemsProcessed(state.iterations() * kEffects * kRecords);
    state.SetBytesProcessed(state.iterations() * kEffects * kRecords * int64_t(sizeof(Particle)));
}
BENCHMARK(BM_ParticleUpdateWithAffectors)->Unit(benchmark::kMillisecond);

void BM_ParticleRecordsMemcpyPeer(benchmark::State &state) {
    const size_t bytes = size_t(kRecords) * sizeof(Particle);
    std::vector<std::vector<uint8_t>> from(kEffects, std::vector<uint8_t>(bytes, 1));
    std::vector<std::vector<uint8_t>> to(kEffects, std::vector<uint8_t>(bytes, 0));
    for (auto _ : state) {
        for (int i = 0; i < kEffects; ++i)
            std::memcpy(to[i].data(), from[i].data(), bytes);
        benchmark::DoNotOptimize(to[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEffects * kRecords);
    state.SetBytesProcessed(state.iterations() * kEffects * int64_t(bytes));
}
BENCHMARK(BM_ParticleRecordsMemcpyPeer)->Unit(benchmark::kMillisecond);

} // namespace
