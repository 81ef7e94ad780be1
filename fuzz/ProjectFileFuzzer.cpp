// Feeds arbitrary bytes to the project and group file reader: header, the
// whole tree section and the start-up id, then commits what was read into the
// tree and empties it again. Any crash, sanitizer report, leak or hang is a
// finding; a rejected file is the expected outcome for most inputs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/FrameValues.h"
#include "scene/CInformationTree.h"
#include "scene/ProjectFile.h"
#include "scene/ProjectTree.h"
#include "scene/RecordReader.h"
#include "support/StubSceneWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Project files name no data engine (the stub has none): nothing is
    // fetched while reading.
    StubSceneWindow &window = StubSceneWindow::InstalledForProcess();
    std::vector<uint8_t> bytes(data, data + size);
    uint32_t version = 0;
    if (ProjectFile::DecodeVersion(bytes, version) != SceneResult::kOk)
        return 0;
    CMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    RecordReader reader(stream);
    reader.U32();
    // The password is read but not checked: the fuzzer should get past it.
    ProjectFile::ReadPassword(reader, L"");
    ProjectHeader header;
    header.version = version;
    ProjectFile::ReadHeaderRest(reader, header);
    {
        ProjectTree tree(version, &window.registry, false);
        const bool read = !reader.Failed() && tree.Read(reader);
        ProjectFile::ReadStartUpObjectId(reader, version);
        if (read && !reader.Failed()) {
            tree.Commit(CInformationTree::GetRoot(), window.registry, &CInformationTree::GetRoot());
            CInformationTree::Release();
        }
    }
    // Frames pass as they do in a viewer: layers released above wait a few
    // frames before they are destroyed, and must not outlive this input.
    // Feature layers count their window's frames, the others the process's.
    constexpr uint32_t kFramesPassed = 8;
    g_frameNumber() += kFramesPassed;
    window.GetFrameContext().frameNumber += kFramesPassed;
    window.registry.ProcessDeferred();
    return 0;
}
