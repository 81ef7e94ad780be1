// Saving and loading a project of many objects: the tree section written by
// the record visitors into one growing stream, and read back into a staging
// group.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "primitives/CBox.h"
#include "primitives/CPolyline.h"
#include "scene/CGroup.h"
#include "scene/CMemoryStream.h"
#include "scene/ObjectRegistry.h"
#include "scene/ProjectFile.h"
#include "scene/ProjectTree.h"
#include "scene/RecordReader.h"
#include "scene/WriteVisitor.h"

namespace {

constexpr int kObjects = 100000;

// Half boxes, half four-point polylines, in groups of 1000.
CGroup *BuildTree() {
    auto *root = new CGroup();
    for (int g = 0; g < kObjects / 1000; ++g) {
        auto *group = new CGroup();
        root->AddChild(group);
        for (int i = 0; i < 1000; ++i) {
            const kmt::Vector3D at(4510000.0 + i, 612345.0 + g, 4470000.0);
            if (i % 2 == 0) {
                auto *box = new CBox();
                box->SetPosition(at);
                box->SetHeight(10.0 + i);
                box->SetDescription(L"box");
                group->AddChild(box);
            } else {
                auto *line = new CPolyline();
                for (int k = 0; k < 4; ++k)
                    line->AddWorldVertex(at + kmt::Vector3D(k, k, 0));
                line->SetDescription(L"line");
                group->AddChild(line);
            }
        }
    }
    return root;
}

void DeleteTree(CInfoTreeItem *item) {
    if (auto *group = dynamic_cast<CGroup *>(item))
        for (CInfoTreeItem *child : group->GetChildren())
            DeleteTree(child);
    delete item;
}

std::vector<uint8_t> SaveBytes(CGroup &root, uint64_t *copied) {
    CMemoryStream stream;
    ProjectFile::WriteHeader(stream, ProjectHeader{});
    WriteVisitor visitor(stream, ProjectFormat::kCurrentVersion);
    root.accept(visitor);
    ProjectFile::WriteStartUpObjectId(stream, L"");
    if (copied != nullptr)
        *copied = stream.GetBytesCopiedByGrowth();
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
}

void BM_SaveProject100k(benchmark::State &state) {
    CGroup *root = BuildTree();
    uint64_t copied = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> file = SaveBytes(*root, &copied);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kObjects);
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.counters["grow_copied_bytes"] = static_cast<double>(copied);
    DeleteTree(root);
}
BENCHMARK(BM_SaveProject100k)->Unit(benchmark::kMillisecond);

// Reads a saved file's tree into a staging group, as a project load does.
bool ReadBack(const std::vector<uint8_t> &file, size_t &items) {
    std::vector<uint8_t> bytes = file;
    CMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    RecordReader reader(stream);
    reader.U32();
    ProjectFile::ReadPassword(reader, L"");
    ProjectHeader header;
    ProjectFile::ReadHeaderRest(reader, header);
    ProjectTree tree(ProjectFormat::kCurrentVersion, nullptr, true);
    if (!tree.Read(reader))
        return false;
    items = tree.GetItemCount();
    return true;
}

void BM_LoadProject100k(benchmark::State &state) {
    CGroup *root = BuildTree();
    const std::vector<uint8_t> file = SaveBytes(*root, nullptr);
    DeleteTree(root);
    size_t items = 0;
    for (auto _ : state) {
        if (!ReadBack(file, items))
            state.SkipWithError("the saved tree did not read back");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.SetItemsProcessed(state.iterations() * kObjects);
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_LoadProject100k)->Unit(benchmark::kMillisecond);

// One polyline of n vertices: reading it must stay linear in n (the time of
// 160,000 vertices at most 2.2 times that of 80,000).
void BM_ReadPolyline(benchmark::State &state) {
    const auto vertexCount = static_cast<int>(state.range(0));
    auto *root = new CGroup();
    auto *line = new CPolyline();
    std::vector<kmt::Vector3D> vertices;
    for (int i = 0; i < vertexCount; ++i)
        vertices.emplace_back(4510000.0 + i, 612345.0, 4470000.0);
    line->AppendWorldVertices(vertices);
    root->AddChild(line);
    const std::vector<uint8_t> file = SaveBytes(*root, nullptr);
    DeleteTree(root);
    size_t items = 0;
    for (auto _ : state) {
        if (!ReadBack(file, items) || items != 1)
            state.SkipWithError("the polyline did not read back");
    }
    state.SetItemsProcessed(state.iterations() * vertexCount);
}
BENCHMARK(BM_ReadPolyline)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);

} // namespace
