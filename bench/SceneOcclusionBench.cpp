// The scene's occlusion pass over 1,000 buildings due for a query and 20
// water surfaces, on this machine's GL (llvmpipe here): every water surface
// is queried, then buildings until the 5 ms budget is spent. Counters:
// queries per millisecond, and how far the pass ran past its budget in
// queries of its own mean length, on average and at worst (goal: the pass
// ends within the budget plus one query, so at most 1). The water surfaces
// are queried whatever the budget, so the pass as a whole overruns whenever
// they alone take longer; the building counters leave them out: the
// building queries begun after the budget was spent (at most 1), and the
// time past the later of the budget and the water's end, in mean building
// queries.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/ProjectedCoordinates.h"
#include "platform/gl/HeadlessGLContext.h"
#include "platform/time/Clock.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "support/ModelBlobs.h"
#include "support/OffscreenTarget.h"
#include "support/ScenePages.h"
#include "viewer/CScene.h"
#include "viewer/RenderSettings.h"
#include "viewer/RenderView.h"

namespace {

constexpr uint32_t kSceneId = 41;
constexpr int kBuildings = 1000;
constexpr int kWaters = 20;
constexpr int kSide = 256;
constexpr uint32_t kNow = 100000;
// Queried 3 s ago: due again.
constexpr int32_t kDue = int32_t(kNow - 3000);
constexpr double kBudgetMs = 5.0;

// The model of a kind: 1 a building, 2 a water surface.
uint64_t ModelId(uint8_t kind) {
    return (uint64_t(kSceneId) << 32) | kind;
}

// A block 40 m square and 30 m high (floor and roof), or a pond 40 m square.
CSceneModel *BlockModel(CSceneLayer &layer, uint8_t kind) {
    test::ModelBlob blob;
    blob.type = kind;
    test::PrimitiveRecord floor, roof;
    floor.positions = test::Square(20.0f, 0.0f);
    roof.positions = test::Square(20.0f, 30.0f);
    blob.primitives = {floor};
    if (kind == CSceneEntity::kBuilding)
        blob.primitives.push_back(roof);
    const std::vector<uint8_t> bytes = blob.Bytes();
    CMemoryStream stream(bytes.data(), int32_t(bytes.size()));
    stream.Skip(2);
    auto *model = CSceneModel::Create(blob.type, &layer, ModelId(kind));
    if (model && !model->Read(stream, 1)) {
        delete model;
        return nullptr;
    }
    return model;
}

// Stands in the pass's list for an entity and notes when each of its
// queries ends, so that the benchmark sees where the water ended and which
// building queries began past the budget.
class TimedOccluder : public IDrawable {
public:
    TimedOccluder(CSceneEntity &entity, std::vector<int64_t> &ends)
        : m_entity(entity), m_ends(ends) {}
    void Draw() override {}
    uint32_t OcclusionQuery() override {
        const uint32_t samples = m_entity.OcclusionQuery();
        m_occlusionTime = m_entity.GetOcclusionTime();
        int64_t now = 0;
        platform::QueryPerformanceCounter(&now);
        m_ends.push_back(now);
        return samples;
    }
    // Before a pass: the entity's query time orders the list.
    void Mirror() {
        m_occlusionTime = m_entity.GetOcclusionTime();
        m_effectIndex = m_entity.GetEffectIndex();
    }

private:
    CSceneEntity &m_entity;
    std::vector<int64_t> &m_ends;
};

// The city seen from 1.5 km above its centre, its blocks spread over 2 km
// around it, their models loaded.
struct OcclusionScene {
    OcclusionScene() : layer(MyGUID{}) {
        if (!target.IsValid() || !platform::gl::InitGlewForCurrentContext())
            return;
        g_renderSettings = RenderSettings{};
        if (!scene.InitGLCapabilities())
            return;
        CreatePCS(kSceneId, test::kSceneUtm50N);
        layer.SetSceneID(kSceneId);
        for (uint8_t kind : {CSceneEntity::kBuilding, CSceneEntity::kWater}) {
            CSceneModel *model = BlockModel(layer, kind);
            if (!model || !layer.AddModel(ModelId(kind), model))
                return;
        }
        g_frameTime() = kNow;
        std::mt19937 random(41);
        std::uniform_real_distribution<double> offset(-1000.0, 1000.0);
        for (int i = 0; i < kBuildings + kWaters; ++i) {
            test::EntityRecord record;
            record.model = ModelId(i < kWaters ? CSceneEntity::kWater : CSceneEntity::kBuilding);
            record.center[0] = record.translate[0] = test::kCityX + offset(random);
            record.center[1] = record.translate[1] = test::kCityY + offset(random);
            record.center[2] = 15.0;
            record.radius = 35.0;
            test::Bytes bytes;
            record.AppendTo(bytes);
            CMemoryStream stream(bytes.Get().data(), int32_t(bytes.Size()));
            auto entity = std::make_unique<CSceneEntity>(&layer);
            if (entity->Read(stream, 1) != CSceneEntity::kRecordBytes ||
                !layer.AddEntity(entity.get()))
                return;
            entity->LoadResource();
            if (!entity->getModel())
                return;
            occluders.push_back(entity.get());
            entities.push_back(std::move(entity));
        }
        kmt::Vector3D centre(test::kCityX, test::kCityY, 1500.0);
        ProjectedToWorld(centre, kSceneId);
        kmt::Vector3D down = centre * -1.0;
        down.Normalize();
        kmt::Vector3D up = kmt::Vector3D(0.0, 0.0, 1.0) ^ down;
        up.Normalize();
        CameraPose pose;
        pose.eye = centre;
        pose.forward = down;
        pose.up = up;
        pose.right = down ^ up;
        pose.altitude = pose.heightAboveGround = 1500.0;
        view.SetPose(pose);
        view.SetRenderOrigin(centre);
        view.SetViewport(0, 0, kSide, kSide);
        view.fovY = 60.0;
        view.zNear = 1.0;
        view.zFar = 1.0e5;
        view.SetupModelview();
        view.Apply();
        int64_t frequency = 0;
        platform::QueryPerformanceFrequency(&frequency);
        msPerTick = frequency > 0 ? 1000.0 / double(frequency) : 0.0;
        ready = msPerTick > 0.0;
    }
    ~OcclusionScene() {
        SetCurrentView(nullptr);
        for (auto &entity : entities)
            layer.RemoveEntity(entity->GetID());
        entities.clear();
        scene.ReleaseEnvironment();
    }
    // Every building due, every water surface unqueried.
    void MakeDue() {
        for (size_t i = 0; i < entities.size(); ++i)
            entities[i]->SetOcclusionResult(0, i < size_t(kWaters) ? 0 : kDue);
        if (timed.empty())
            for (auto &entity : entities)
                timed.push_back(std::make_unique<TimedOccluder>(*entity, queryEnds));
        timedList.clear();
        for (auto &occluder : timed) {
            occluder->Mirror();
            timedList.push_back(occluder.get());
        }
        queryEnds.clear();
    }
    int Queried() const {
        int queried = 0;
        for (size_t i = size_t(kWaters); i < entities.size(); ++i)
            queried += entities[i]->GetOcclusionTime() == int32_t(kNow) ? 1 : 0;
        return queried;
    }

    test::OffscreenTarget target{kSide, kSide};
    CScene scene{nullptr};
    CSceneLayer layer;
    RenderView view;
    std::vector<std::unique_ptr<CSceneEntity>> entities;
    std::vector<IDrawable *> occluders;
    // The same entities behind timed stand-ins, and when each query ended.
    std::vector<std::unique_ptr<TimedOccluder>> timed;
    std::vector<IDrawable *> timedList;
    std::vector<int64_t> queryEnds;
    double msPerTick = 0.0;
    bool ready = false;
};

void BM_SceneOcclusionPass(benchmark::State &state) {
    OcclusionScene city;
    if (!city.ready) {
        state.SkipWithError("no GL, no occlusion queries or no city");
        return;
    }
    g_frameTime() = kNow;
    // A first pass outside the timing: the driver compiles its programs.
    city.MakeDue();
    city.scene.IssueOcclusionQueries(city.occluders, kBudgetMs, city.msPerTick);
    double totalMs = 0.0, worstPastBudget = 0.0;
    int64_t queries = 0;
    // Buildings alone: their query time, those begun past the budget, and
    // the time past the later of the budget and the water's end.
    double buildingMs = 0.0, waterMs = 0.0, overrunMs = 0.0, worstOverrunMs = 0.0;
    double lastQueryMs = 0.0, closeMs = 0.0;
    int64_t buildingQueries = 0, begunPast = 0, worstBegunPast = 0, waterPastBudget = 0;
    for (auto _ : state) {
        state.PauseTiming();
        city.MakeDue();
        glFinish();
        state.ResumeTiming();
        int64_t start = 0, end = 0;
        platform::QueryPerformanceCounter(&start);
        city.scene.IssueOcclusionQueries(city.timedList, kBudgetMs, city.msPerTick);
        platform::QueryPerformanceCounter(&end);
        state.PauseTiming();
        const double ms = double(end - start) * city.msPerTick;
        const int buildings = city.Queried();
        const int passQueries = buildings + kWaters;
        if (buildings == 0 || buildings == kBuildings || city.entities[0]->GetOcclusionTime() != 0 ||
            city.queryEnds.size() != size_t(passQueries)) {
            state.SkipWithError(buildings == 0      ? "no building queried"
                                : buildings == kBuildings ? "every building queried within the budget"
                                                          : "the water was not queried as water");
            break;
        }
        totalMs += ms;
        queries += passQueries;
        worstPastBudget = std::max(worstPastBudget, (ms - kBudgetMs) / (ms / passQueries));
        // The water goes first (its query time is 0).
        const auto at = [&](int64_t tick) { return double(tick - start) * city.msPerTick; };
        const double waterEnd = at(city.queryEnds[size_t(kWaters) - 1]);
        waterMs += waterEnd;
        waterPastBudget += waterEnd > kBudgetMs ? 1 : 0;
        buildingMs += at(city.queryEnds.back()) - waterEnd;
        buildingQueries += buildings;
        int64_t past = 0;
        for (size_t i = size_t(kWaters); i < city.queryEnds.size(); ++i)
            past += at(city.queryEnds[i - 1]) > kBudgetMs ? 1 : 0;
        begunPast += past;
        worstBegunPast = std::max(worstBegunPast, past);
        // The last query's own length and the pass's close after it.
        const double lastEnd = at(city.queryEnds.back());
        lastQueryMs += lastEnd - at(city.queryEnds[city.queryEnds.size() - 2]);
        closeMs += ms - lastEnd;
        const double overrun = std::max(0.0, ms - std::max(kBudgetMs, waterEnd));
        overrunMs += overrun;
        worstOverrunMs = std::max(worstOverrunMs, overrun);
        state.ResumeTiming();
    }
    if (queries > 0) {
        const double passes = double(state.iterations());
        state.counters["queries_per_ms"] = double(queries) / totalMs;
        state.counters["queries_per_pass"] = double(queries) / passes;
        // Mean and worst time past the budget, in mean queries.
        const double msPerQuery = totalMs / double(queries);
        state.counters["past_budget_queries"] = (totalMs / passes - kBudgetMs) / msPerQuery;
        state.counters["worst_past_budget_queries"] = worstPastBudget;
        state.counters["water_ms"] = waterMs / passes;
        state.counters["water_past_budget_passes"] = double(waterPastBudget);
        const double msPerBuilding = buildingMs / double(buildingQueries);
        state.counters["building_queries_per_ms"] = 1.0 / msPerBuilding;
        state.counters["buildings_begun_past_budget"] = double(begunPast) / passes;
        state.counters["worst_buildings_begun_past_budget"] = double(worstBegunPast);
        state.counters["building_overrun_queries"] = overrunMs / passes / msPerBuilding;
        state.counters["worst_building_overrun_queries"] = worstOverrunMs / msPerBuilding;
        state.counters["last_query_ms"] = lastQueryMs / passes;
        state.counters["close_ms"] = closeMs / passes;
    }
}
BENCHMARK(BM_SceneOcclusionPass)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
