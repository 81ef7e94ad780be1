// Saving and loading a project of many objects through the file paths a
// project takes (save: records into the stream, encode, write + fsync +
// rename; load: read the file, decode, read the records into a staging
// tree), each timed against a plain write or read of the same bytes in the
// same run, the two sides interleaved.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "primitives/CBox.h"
#include "primitives/CPolyline.h"
#include "scene/CGroup.h"
#include "scene/CMemoryStream.h"
#include "scene/CRenderable.h"
#include "scene/ObjectRegistry.h"
#include "scene/ProjectFile.h"
#include "scene/ProjectTree.h"
#include "scene/RecordReader.h"
#include "scene/WriteVisitor.h"
#include "platform/file/FileReplacement.h"
#include "support/TempFolder.h"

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

// What a project save puts in the stream before the file is written.
void WriteProject(CGroup &root, CMemoryStream &stream) {
    ProjectFile::WriteHeader(stream, ProjectHeader{});
    WriteVisitor visitor(stream, ProjectFormat::kCurrentVersion);
    root.accept(visitor);
    ProjectFile::WriteStartUpObjectId(stream, L"");
}

std::vector<uint8_t> SaveBytes(CGroup &root, uint64_t *copied) {
    CMemoryStream stream;
    WriteProject(root, stream);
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

// Seconds of one side and the other, added up over the interleaved runs:
// real time, and the calling thread's processor time (user and system), which
// a loaded machine's scheduler does not stretch. Both sides run on the
// calling thread.
class PairedTimes {
public:
    // Returns this run's real seconds, the iteration's manual time.
    template <class Fn> double TimeOurs(Fn &&fn) {
        const Spent spent = Measure(fn);
        m_ours += spent.real;
        m_oursCpu += spent.cpu;
        return spent.real;
    }
    template <class Fn> void TimePlain(Fn &&fn) {
        const Spent spent = Measure(fn);
        m_plain += spent.real;
        m_plainCpu += spent.cpu;
    }

    // MB/s of both sides and ours as a fraction of the plain one.
    void Report(benchmark::State &state, size_t bytesPerRun) const {
        const double megabytes = static_cast<double>(bytesPerRun) *
                                 static_cast<double>(state.iterations()) / 1.0e6;
        state.counters["ours_MBps"] = megabytes / m_ours;
        state.counters["plain_MBps"] = megabytes / m_plain;
        state.counters["ratio"] = m_plain / m_ours;
        state.counters["ours_cpu_MBps"] = megabytes / m_oursCpu;
        state.counters["plain_cpu_MBps"] = megabytes / m_plainCpu;
        state.counters["file_bytes"] = static_cast<double>(bytesPerRun);
    }

private:
    struct Spent {
        double real;
        double cpu;
    };

    static double ThreadCpuSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }

    template <class Fn> static Spent Measure(Fn &&fn) {
        const double cpuStart = ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        fn();
        const auto end = std::chrono::steady_clock::now();
        return {std::chrono::duration<double>(end - start).count(), ThreadCpuSeconds() - cpuStart};
    }

    double m_ours = 0.0;
    double m_plain = 0.0;
    double m_oursCpu = 0.0;
    double m_plainCpu = 0.0;
};

bool PlainWrite(const std::wstring &path, const std::vector<uint8_t> &bytes) {
    platform::FileReplacement file(path, platform::FileReplacement::Links::FollowToTarget, 0666);
    return file.IsOpen() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

bool PlainRead(const std::filesystem::path &path, std::vector<uint8_t> &bytes) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    bytes.resize(static_cast<size_t>(std::filesystem::file_size(path)));
    return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

// The project's save: the records into a stream, then the encoded bytes
// written, flushed to disk and renamed over the file. The peer writes the
// same (encoded) bytes to another file the same way. Ours is the iteration
// time; the counters give both sides and the ratio plain / ours.
void BM_SaveProjectFile100k(benchmark::State &state) {
    CGroup *root = BuildTree();
    test::TempFolder folder;
    const std::wstring ours = (folder / "ours.tqx").wstring();
    const std::wstring plain = (folder / "plain.tqx").wstring();
    std::vector<uint8_t> encoded;
    PairedTimes times;
    size_t bytes = 0;
    // Shapes built here were never drawn: the first save would also build
    // their overlay vertices, the render thread's work in a viewer. One
    // untimed save first, so every timed one is a save of a shown project.
    {
        CMemoryStream stream;
        WriteProject(*root, stream);
    }
    for (auto _ : state) {
        bool saved = false;
        const double seconds = times.TimeOurs([&] {
            CMemoryStream stream;
            WriteProject(*root, stream);
            bytes = static_cast<size_t>(stream.Tell());
            saved = ProjectFile::WriteToFile(ours, stream) == SceneResult::kOk;
        });
        if (!saved) {
            state.SkipWithError("the project was not saved");
            break;
        }
        if (encoded.size() != bytes && !PlainRead(folder / "ours.tqx", encoded)) {
            state.SkipWithError("the saved file did not read back");
            break;
        }
        bool written = false;
        times.TimePlain([&] { written = PlainWrite(plain, encoded); });
        if (!written) {
            state.SkipWithError("the plain write failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    times.Report(state, bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    DeleteTree(root);
}
BENCHMARK(BM_SaveProjectFile100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The project's load up to the staging tree: the file read whole, decoded,
// and its records read into staging items (their teardown is not timed). The
// peer reads the same file into memory.
void BM_LoadProjectFile100k(benchmark::State &state) {
    test::TempFolder folder;
    const std::wstring path = (folder / "load.tqx").wstring();
    {
        CGroup *root = BuildTree();
        CMemoryStream stream;
        WriteProject(*root, stream);
        DeleteTree(root);
        if (ProjectFile::WriteToFile(path, stream) != SceneResult::kOk) {
            state.SkipWithError("the project was not saved");
            return;
        }
    }
    PairedTimes times;
    size_t bytes = 0;
    size_t items = 0;
    std::vector<uint8_t> plainBytes;
    for (auto _ : state) {
        std::unique_ptr<ProjectTree> tree;
        bool read = false;
        const double seconds = times.TimeOurs([&] {
            FileBytes file;
            uint32_t version = 0;
            if (ProjectFile::ReadWholeFile(path, file) != SceneResult::kOk ||
                ProjectFile::DecodeVersion(file, version) != SceneResult::kOk)
                return;
            bytes = file.size();
            CMemoryStream stream(file.data(), static_cast<int32_t>(file.size()));
            RecordReader reader(stream);
            reader.U32();
            if (ProjectFile::ReadPassword(reader, L"") != PasswordCheck::Match)
                return;
            ProjectHeader header;
            header.version = version;
            ProjectFile::ReadHeaderRest(reader, header);
            tree = std::make_unique<ProjectTree>(version, nullptr, true);
            read = !reader.Failed() && tree->Read(reader);
            ProjectFile::ReadStartUpObjectId(reader, version);
            read = read && !reader.Failed();
        });
        if (!read || (items = tree->GetItemCount()) == 0) {
            state.SkipWithError("the saved project did not read back");
            break;
        }
        tree.reset();
        bool plainRead = false;
        times.TimePlain([&] { plainRead = PlainRead(folder / "load.tqx", plainBytes); });
        if (!plainRead || plainBytes.size() != bytes) {
            state.SkipWithError("the plain read failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    times.Report(state, bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["items"] = static_cast<double>(items);
    // What one object of the load costs before any of its parts.
    state.counters["sizeof_CBox"] = static_cast<double>(sizeof(CBox));
    state.counters["sizeof_CPolyline"] = static_cast<double>(sizeof(CPolyline));
    state.counters["sizeof_CRenderable"] = static_cast<double>(sizeof(CRenderable));
}
BENCHMARK(BM_LoadProjectFile100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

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
