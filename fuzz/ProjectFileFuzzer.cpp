// Feeds arbitrary bytes to the project and group file reader: header, the
// whole tree section and the start-up id, then commits what was read into the
// tree and empties it again. Any crash, sanitizer report, leak or hang is a
// finding; a rejected file is the expected outcome for most inputs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/FrameValues.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectRegistry.h"
#include "scene/ProjectFile.h"
#include "scene/ProjectTree.h"
#include "scene/RecordReader.h"
#include "scene/SceneWindow.h"

namespace {

class FuzzWindow : public ISceneWindow, public ICurrentWindowRule {
public:
    ObjectRegistry registry;
    ObjectRegistry &GetObjectRegistry() override { return registry; }
    double GetGroundHeight(double, double, GroundHeightAccuracyLevel) override { return 0.0; }
    platform::CriticalSection &GetViewLayoutLock() override { return m_layoutLock; }
    void OnDrawableRemoved(IDrawable &, Object &) override {}
    void AddOverlayDrawable(IOverlayDrawable &) override {}
    void RemoveOverlayDrawable(IOverlayDrawable &) override {}
    uint8_t GetInteractiveMode() const override { return 0; }
    FrameContext &GetFrameContext() override { return m_frame; }
    // Project files name no data engine: nothing is fetched while reading.
    Kelvoran *GetKelvoran() override { return nullptr; }
    bool IsCurrentViewer(const HWND &) const override { return true; }
    ISceneWindow *GetCurrentWindow() const override { return const_cast<FuzzWindow *>(this); }

private:
    platform::CriticalSection m_layoutLock;
    FrameContext m_frame;
};

FuzzWindow &Window() {
    static FuzzWindow window;
    static bool installed = (SceneWindows::SetRule(&window), true);
    (void)installed;
    return window;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzWindow &window = Window();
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
    window.registry.ProcessDeferred();
    return 0;
}
