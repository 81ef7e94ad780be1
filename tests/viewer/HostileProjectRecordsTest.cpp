// A project file is data from anyone: every path its records name goes
// through the data-path policy. A record naming a URL, a "/vsi…" file, a
// driver or protocol prefix, or a relative path leaving the project's
// folder is listed as a failed resource, its object never holds the name,
// and no request leaves the engine while the project loads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ViewerTestSupport.h"
#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/LabelStructs.h"
#include "labels/OverlayLabel.h"
#include "labels/VideoLabel.h"
#include "models/CModel.h"
#include "models/CTerrainVideo.h"
#include "models/ParticleEffect.h"
#include "platform/text/Utf16.h"
#include "primitives/CBox.h"
#include "scene/CGroup.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "scene/ProjectDocument.h"
#include "scene/ResPacker.h"
#include "support/ConnectionCounter.h"
#include "support/TempFolder.h"
#include "viewer/TerrainViewer.h"

namespace {

// One kind of record and the path it names.
struct RecordRow {
    const char *kind;
    const wchar_t *extension;
    // Makes the object in the root group, naming the file.
    std::function<void(HWND, const std::wstring &)> make;
    // The name the loaded object holds.
    std::function<std::wstring(CInfoTreeItem &)> held;
};

const kmt::Vector3D kPlace(6378137.0, 0.0, 0.0);

std::vector<RecordRow> Rows() {
    const std::string root = CInformationTree::GetRootID();
    return {
        {"model file", L".obj",
         [root](HWND hWnd, const std::wstring &path) {
             ObjectManager::CreateModel(hWnd, kPlace, path.c_str(), 0, 0, 0, 1, HeightAbsolute,
                                        ModelTypeStatic, root, L"model");
         },
         [](CInfoTreeItem &item) { return dynamic_cast<CModel &>(item).GetModelFileName(); }},
        {"terrain video", L".avi",
         [root](HWND hWnd, const std::wstring &path) {
             ObjectManager::CreateVideoOnTerrain(hWnd, path.c_str(), kPlace, 0, -80,
                                                 HeightAbsolute, root, L"video");
         },
         [](CInfoTreeItem &item) {
             return dynamic_cast<CTerrainVideo &>(item).GetVideoFileName();
         }},
        {"video label", L".avi",
         [root](HWND hWnd, const std::wstring &path) {
             _VideoLabelStruct info;
             info.imageFileName = path;
             ObjectManager::CreateVideoLabel(hWnd, info, 0, 0, 0, HeightAbsolute, root, L"v");
         },
         [](CInfoTreeItem &item) {
             return dynamic_cast<VideoLabel &>(item).GetLabelInfo().imageFileName;
         }},
        {"image label", L".png",
         [root](HWND hWnd, const std::wstring &path) {
             _ImageLabelStruct info;
             info.imageFileName = path;
             ObjectManager::CreateImageLabel(hWnd, info, 0, 0, 0, HeightAbsolute, root, L"i");
         },
         [](CInfoTreeItem &item) {
             return dynamic_cast<ImageLabel &>(item).GetLabelInfo().imageFileName;
         }},
        {"label icon", L".png",
         [root](HWND hWnd, const std::wstring &path) {
             _LabelStruct info;
             info.text = L"icon";
             info.iconFileName = path;
             ObjectManager::CreateLabel(hWnd, info, 0, 0, 0, HeightAbsolute, root, L"l");
         },
         [](CInfoTreeItem &item) {
             return dynamic_cast<Label &>(item).GetLabelInfo().iconFileName;
         }},
        {"label extra file", L".avi",
         [root](HWND hWnd, const std::wstring &path) {
             _LabelStruct info;
             info.text = L"extra";
             info.extraFileName = path;
             ObjectManager::CreateLabel(hWnd, info, 0, 0, 0, HeightAbsolute, root, L"l");
         },
         [](CInfoTreeItem &item) {
             return dynamic_cast<Label &>(item).GetLabelInfo().extraFileName;
         }},
        {"overlay label image", L".png",
         [root](HWND hWnd, const std::wstring &path) {
             ObjectManager::CreateOverlayLabel(hWnd, 4, 4, root, L"")->setImageFileName(path);
         },
         [](CInfoTreeItem &item) {
             return dynamic_cast<OverlayLabel &>(item).getImageFileName();
         }},
        {"particle texture", L".png",
         [root](HWND hWnd, const std::wstring &path) {
             ObjectManager::CreateParticleEffect(hWnd, root, false)->setTextureFileName(path);
         },
         [](CInfoTreeItem &item) {
             return dynamic_cast<ParticleEffect &>(item).getTextureFileName();
         }},
        {"primitive texture", L".png",
         [root](HWND hWnd, const std::wstring &path) {
             ObjectManager::CreateBox(hWnd, kPlace, 10, 10, 10, 0, 0, 1.0, 0, HeightAbsolute,
                                      root, L"box")
                 ->SetTextureFileName(path);
         },
         [](CInfoTreeItem &item) {
             return dynamic_cast<CRenderablePrimitive &>(item).GetTextureFileName();
         }},
    };
}

// Names of exactly `length` characters: each kind of name a project must
// not make the engine open.
std::vector<std::wstring> HostileNames(const std::wstring &address, const std::wstring &extension,
                                       size_t length) {
    const std::wstring heads[] = {
        address + L"/",                // a URL
        L"/vsicurl/" + address + L"/", // a GDAL network file
        L"concat:",                    // a protocol or driver prefix
        L"../",                        // a relative path leaving the project's folder
    };
    std::vector<std::wstring> names;
    for (const std::wstring &head : heads) {
        EXPECT_LT(head.size() + extension.size(), length);
        names.push_back(head + std::wstring(length - head.size() - extension.size(), L'x') +
                        extension);
    }
    return names;
}

// A name's UTF-16 units as the project file stores them past its version:
// every byte inverted.
std::string StoredBytes(const std::wstring &text) {
    std::string bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(~c & 0xFF));
        bytes.push_back(static_cast<char>((~c >> 8) & 0xFF));
    }
    return bytes;
}

TEST(HostileProjectRecordsTest, PathsOfEveryRecordKindGoThroughThePolicy) {
    test::ConnectionCounter server;
    ASSERT_NE(server.Port(), 0);
    test::TempFolder temp;
    test::RunningViewer viewer;
    ASSERT_TRUE(viewer.Start());
    // The project lies one folder down, so that a relative name leaving its
    // folder reaches a file that exists.
    std::filesystem::create_directory(temp / "project");
    const std::filesystem::path projectPath = temp / "project" / "hostile.tqx";
    const std::wstring project = projectPath.wstring();

    for (const RecordRow &row : Rows()) {
        SCOPED_TRACE(row.kind);
        // A local file of the kind, named by a path long enough to be
        // overwritten in place by each hostile name.
        const std::wstring local =
            (temp / (std::string(48, 'p') + platform::WideToUtf8(row.extension))).wstring();
        test::WriteFileBytes(local, "placeholder");
        CInformationTree::Release();
        row.make(viewer.hWnd, local);
        ResPacker::instance().SetTQXFilePath(L"");
        ASSERT_EQ(0, ProjectDocument::Save(project, ProjectSaveInput{}));
        std::string saved;
        {
            std::ifstream in(platform::WideToUtf8(project), std::ios::binary);
            saved.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t at = saved.find(StoredBytes(local));
        ASSERT_NE(at, std::string::npos) << "the record names the file";

        for (const std::wstring &name : HostileNames(server.Address(), row.extension, local.size())) {
            SCOPED_TRACE(platform::WideToUtf8(name));
            std::string hostile = saved;
            hostile.replace(at, local.size() * 2, StoredBytes(name));
            test::WriteFileBytes(projectPath, hostile);
            if (name.rfind(L"../", 0) == 0)
                test::WriteFileBytes(temp.Path() / name.substr(3), "outside the project");
            ResPacker::instance().ClearLoadInfo();
            ASSERT_EQ(0, ProjectDocument::Load(project, L"", nullptr));
            bool listed = false;
            for (const LoadErrorInfo &error : ResPacker::instance().GetErrorInfo())
                listed = listed || error.name == name;
            EXPECT_TRUE(listed) << "the refused path is listed as a failed resource";
            ASSERT_FALSE(CInformationTree::GetRoot().GetChildren().empty());
            EXPECT_NE(row.held(*CInformationTree::GetRoot().GetChildren().front()), name);
        }
    }
    // Frames drew the loaded objects meanwhile; none of them reached out.
    EXPECT_TRUE(viewer.WaitForPasses(2));
    EXPECT_EQ(server.Count(), 0);
    CInformationTree::Release();
    ResPacker::instance().SetTQXFilePath(L"");
    ResPacker::instance().ClearLoadInfo();
}

} // namespace
