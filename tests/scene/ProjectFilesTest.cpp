/*
 * Saves and loads whole projects and single groups through the real scene tree, then inspects the
 * items that come back. Current files come from ProjectDocument::Save and SaveGroup; old or odd
 * ones are assembled byte by byte with the helpers below. Loading a project replaces the tree,
 * while loading a group adds a new child under the given parent. The outcome is spread over shared
 * objects, namely ResPacker for paths and missing resources, the report log, and the registered
 * host and layer codecs, so tests reset these before or after use. Stored ids are reused only if
 * nothing in the window holds them, which is why several tests process the deferred queue between
 * deleting and loading.
 */
#include <gtest/gtest.h>

#include "core/FrameValues.h"

#include <cstring>
#include <functional>
#include <thread>

#include "ProjectTestSupport.h"
#include "core/LogFile.h"
#include "platform/text/Utf16.h"
#include "primitives/CBox.h"
#include "primitives/CBuilding.h"
#include "primitives/CPipeLine.h"
#include "primitives/CPolyline.h"
#include "primitives/CRectangle.h"
#include "scene/CMemoryStream.h"
#include "scene/LayerRecordCodec.h"
#include "scene/ProjectDocument.h"
#include "scene/ProjectFile.h"
#include "scene/ProjectHost.h"
#include "scene/RecordReader.h"
#include "scene/SceneLock.h"
#include "scene/WriteVisitor.h"
#include "scenelayer/CSceneLayer.h"

namespace {

ProjectSaveInput WithPassword(const std::wstring &password) {
    ProjectSaveInput input;
    input.password = password;
    return input;
}

const kmt::Vector3D kPlace(4510000.0, 612345.0, 4470000.0);

// Bytes of a file with the given version around tree records that write
// themselves; complemented like the writer does from version 10 on.
std::vector<uint8_t> FileBytes(uint32_t version, const std::wstring &password,
                               const std::function<void(CMemoryStream &)> &tree) {
    CMemoryStream stream;
    ProjectHeader header;
    // WriteHeader goes by this version when it chooses the fields, which lets the current code
    // produce the header of an old file.
    header.version = version;
    header.password = password;
    ProjectFile::WriteHeader(stream, header);
    tree(stream);
    if (ProjectFormat::HasStartUpObjectId(version))
        ProjectFile::WriteStartUpObjectId(stream, L"");
    // Takes just the bytes written so far, as a copy that can be changed without touching the
    // stream.
    std::vector<uint8_t> bytes(stream.GetData(), stream.GetData() + stream.Tell());
    // Starts at byte 4 because the version must stay readable before anything is decoded.
    if (ProjectFormat::IsComplemented(version))
        for (size_t i = 4; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(~bytes[i]);
    return bytes;
}

// A group record written field by field, for shapes no writer makes.
void RawGroupHeader(CMemoryStream &s, int32_t type, const std::string &id, int32_t children,
                    uint32_t version) {
    // The order is type, id, two empty texts, a double from version 3 on, the child count, and one
    // byte from version 4 on. The count is written as given, so the caller has to add that many
    // child records itself.
    s.WriteValue(type);
    s.WriteString8(id);
    s.WriteWString(L"");
    s.WriteWString(L"");
    if (version > 2)
        s.WriteValue(500.0);
    s.WriteValue(children);
    if (version > 3)
        s.WriteValue(uint8_t{255});
}

class ProjectFilesTest : public ProjectTest {
protected:
    // Makes a group under the root whose boxes differ in height (10, 11, 12 and so on) and
    // description, so that swapped or mixed-up records would show. Returns the group's id.
    std::string BoxGroup(int boxes) {
        const std::string group = NewGroup(CInformationTree::GetRootID(), L"boxes");
        for (int i = 0; i < boxes; ++i) {
            auto *box = Add(group, new CBox());
            box->SetPosition(kPlace);
            box->SetHeight(10.0 + i);
            box->SetDescription(L"box " + std::to_wstring(i));
        }
        return group;
    }
};

// Eight bytes are the version, 10, and the character count of the empty password, whose zeros are
// stored as 0xFF.
TEST_F(ProjectFilesTest, SavedProjectStartsWithVersionAndComplementedPasswordCount) {
    ASSERT_EQ(ProjectDocument::Save(PathOf("p.tqx"), ProjectSaveInput{}), 0);
    const std::vector<uint8_t> bytes = ReadBytes(PathOf("p.tqx"));
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{0x0A, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(ProjectFilesTest, ProjectRoundTripReplacesTheTree) {
    BoxGroup(3);
    // Sets the start-up object to a known empty value, since it is written to the file and the two
    // saves are compared byte for byte.
    CInformationTree::SetStartUpObjectID(L"");
    ASSERT_EQ(ProjectDocument::Save(PathOf("p.tqx"), WithPassword(L"secret")), 0);
    const std::vector<uint8_t> saved = ReadBytes(PathOf("p.tqx"));
    ASSERT_EQ(ProjectDocument::Load(PathOf("p.tqx"), L"secret", nullptr), 0);
    // The old tree is gone, the file's tree is there with its ids.
    ASSERT_EQ(ChildrenOf(CInformationTree::GetRootID()).size(), 1u);
    EXPECT_EQ(ChildrenOf(LastChildId(CInformationTree::GetRootID())).size(), 3u);
    ASSERT_EQ(ProjectDocument::Save(PathOf("q.tqx"), WithPassword(L"secret")), 0);
    // Equal bytes prove that ids, order and field values all survived the load, without comparing
    // them one by one.
    EXPECT_EQ(ReadBytes(PathOf("q.tqx")), saved);
    // The remembered path is that of the loaded project; saving a copy under another name does not
    // change it.
    EXPECT_EQ(ResPacker::instance().GetTQXFilePath(), PathOf("p.tqx"));
}

TEST_F(ProjectFilesTest, Version7FileLoads) {
    // This box is never put into the tree. Its id is thus free when the file is loaded, and the
    // loaded box can take it over.
    CBox box;
    box.SetPosition(kPlace);
    box.SetHeight(42.0);
    // Version 7: plain bytes, no XML information, no start-up id.
    const std::vector<uint8_t> bytes = FileBytes(7, L"", [&](CMemoryStream &s) {
        // Announces one child, which is the box record written next.
        RawGroupHeader(s, 255, "__ROOT__", 1, 7);
        WriteVisitor visitor(s, 7);
        box.accept(visitor);
    });
    WriteBytes(PathOf("old.tqx"), bytes);
    ASSERT_EQ(ProjectDocument::Load(PathOf("old.tqx"), L"", nullptr), 0);
    const std::vector<CInfoTreeItem *> children = ChildrenOf(CInformationTree::GetRootID());
    ASSERT_EQ(children.size(), 1u);
    auto *loaded = dynamic_cast<CBox *>(children[0]);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetHeight(), 42.0);
    EXPECT_EQ(loaded->GetID(), box.GetID());
}

TEST_F(ProjectFilesTest, RefusedProjectsLeaveTheTreeAlone) {
    // Set up before the log is opened, so that the log is written to a folder of the test.
    test::ScopedHostModuleFolder host;
    ASSERT_TRUE(g_reportLog.OpenLogFile(kLogModuleWord, kReportLogName, 0,
                                        LogFormatTime | LogFormatLevel, 0));
    BoxGroup(2);
    ASSERT_EQ(ProjectDocument::Save(PathOf("p.tqx"), WithPassword(L"abc")), 0);
    WriteBytes(PathOf("v11.tqx"), {11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    WriteBytes(PathOf("empty.tqx"), {});
    // Compares pointers, so a tree that was rebuilt with equal content would not pass as
    // untouched.
    const std::vector<CInfoTreeItem *> before = AllItems();
    const std::wstring kVersion = L"TerrainViewer_Config::Load: Invalid Version";
    const std::wstring kPassword = L"TerrainViewer_Config::Load: Invalid PWD";
    struct Case {
        std::string file;
        std::wstring password;
        long expected;
        // The log level depends on the kind of mismatch: "abd" has the stored length of three and
        // is logged as INFO, while "ab" and the empty text are logged as ERROR. If this is empty,
        // the log is not checked for the case.
        std::wstring logged; // the whole line after the time, or empty
    } cases[] = {
        {"v11.tqx", L"", SceneResult::kUnsupportedVersion, L"[ERROR] " + kVersion},
        {"empty.tqx", L"", SceneResult::kUnsupportedVersion, L"[ERROR] " + kVersion},
        // A password of the stored length is an ordinary probe, not an error.
        {"p.tqx", L"abd", SceneResult::kWrongPassword, L"[INFO ] " + kPassword},
        {"p.tqx", L"ab", SceneResult::kWrongPassword, L"[ERROR] " + kPassword},
        {"p.tqx", L"", SceneResult::kWrongPassword, L"[ERROR] " + kPassword},
        {"missing.tqx", L"abc", SceneResult::kNothingToRead, L""},
    };
    std::wstring log;
    for (const Case &c : cases) {
        EXPECT_EQ(ProjectDocument::Load(PathOf(c.file), c.password, nullptr), c.expected) << c.file;
        EXPECT_EQ(AllItems(), before) << c.file;
        const std::string logBytes = test::ReadFileBytes(g_reportLog.GetFileName());
        const std::wstring whole = platform::DecodeUtf16Le(logBytes.data(), logBytes.size());
        // The log only grows, so cutting off what had been read before leaves the lines this one
        // load added.
        const std::wstring added = whole.substr(log.size());
        log = whole;
        if (!c.logged.empty()) {
            // Including the line end makes sure that nothing follows the message, such as the
            // password that was tried.
            EXPECT_NE(added.find(c.logged + L"\r\n"), std::wstring::npos)
                << c.file << " " << std::string(c.password.begin(), c.password.end()) << ": "
                << std::string(added.begin(), added.end());
        }
    }
    g_reportLog.Close();
    // The password never reaches the log.
    EXPECT_EQ(log.find(L"abd"), std::wstring::npos);
}

// In probe mode a load returns 0 even if the password is wrong; the answer is left in the packer.
// For a file without a password, giving one counts as no match.
TEST_F(ProjectFilesTest, PasswordProbeReportsAndChangesNothing) {
    BoxGroup(1);
    ASSERT_EQ(ProjectDocument::Save(PathOf("p.tqx"), WithPassword(L"pw")), 0);
    ASSERT_EQ(ProjectDocument::Save(PathOf("open.tqx"), ProjectSaveInput{}), 0);
    const std::vector<CInfoTreeItem *> before = AllItems();
    ResPacker &packer = ResPacker::instance();
    struct Case {
        std::string file;
        std::wstring password;
        bool hasPassword;
        bool matches;
    } cases[] = {
        {"p.tqx", L"pw", true, true},     {"p.tqx", L"px", true, false},
        {"p.tqx", L"", true, false},      {"open.tqx", L"", false, true},
        {"open.tqx", L"x", false, false},
    };
    for (const Case &c : cases) {
        // The mode is global, so it goes back to idle right after the load and before the checks.
        packer.SetStatus(ResPackerProbe);
        EXPECT_EQ(ProjectDocument::Load(PathOf(c.file), c.password, nullptr), 0);
        packer.SetStatus(ResPackerIdle);
        EXPECT_EQ(packer.GetHasPassword(), c.hasPassword) << c.file;
        EXPECT_EQ(packer.GetPasswordMatches(), c.matches) << c.file;
        EXPECT_EQ(AllItems(), before);
        // A probe does not record the file as the current project.
        EXPECT_EQ(packer.GetTQXFilePath(), L"");
    }
}

TEST_F(ProjectFilesTest, GroupsWithoutTheSaveBitAreLeftOut) {
    const std::string group = BoxGroup(2);
    const std::string hidden = NewGroup(group, L"hidden");
    Add(hidden, new CBox());
    // Sets the attributes to pickable alone, which takes away the bit that lets a group be saved.
    // The group's box has to disappear from the file with it.
    ASSERT_EQ(CInformationTree::SetGroupAttribute(Window(), hidden, GroupPickable), 0);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("g.tqx"), L"", group));
    ASSERT_TRUE(
        CInformationTree::LoadGroup(Window(), PathOf("g.tqx"), L"", CInformationTree::GetRootID()));
    // LoadGroup puts the file's content under a new last child of the parent. The saved group is
    // therefore one level down, and its items one level below that.
    const std::vector<CInfoTreeItem *> top = ChildrenOf(LastChildId(CInformationTree::GetRootID()));
    ASSERT_EQ(top.size(), 1u);
    const std::vector<CInfoTreeItem *> loaded = ChildrenOf(top[0]->GetID());
    ASSERT_EQ(loaded.size(), 2u);
    // Had the hidden group been saved, it would appear here as a third item that is not a box.
    for (CInfoTreeItem *item : loaded)
        EXPECT_EQ(item->GetType(), CBox::kType);
}

// The same type code is read by file version: up to version 4 it means a group, in version 10 a
// pipeline.
TEST_F(ProjectFilesTest, Code32IsAGroupInOldFilesAndAPipelineLater) {
    CPipeLine pipe;
    pipe.SetEndEP(kPlace);
    struct Case {
        uint32_t version;
        uint8_t expectedType;
    } cases[] = {{3, CGroup::kType}, {4, CGroup::kType}, {10, CPipeLine::kType}};
    for (const Case &c : cases) {
        // A group file starts directly with its top record. There is no "__ROOT__" record around
        // it, unlike in the project files built by other tests here.
        const std::vector<uint8_t> bytes = FileBytes(c.version, L"", [&](CMemoryStream &s) {
            if (c.version <= 4) {
                // an old group record: code 32, no children
                RawGroupHeader(s, 32, "0f0e0d0c-0b0a-0908-0706-050403020100", 0, c.version);
            } else {
                WriteVisitor visitor(s, c.version);
                pipe.accept(visitor);
            }
        });
        WriteBytes(PathOf("c32.tqx"), bytes);
        ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("c32.tqx"), L"",
                                                CInformationTree::GetRootID()))
            << c.version;
        // Each load adds another child to the root, so the last one belongs to this round.
        const std::vector<CInfoTreeItem *> loaded =
            ChildrenOf(LastChildId(CInformationTree::GetRootID()));
        ASSERT_EQ(loaded.size(), 1u) << c.version;
        EXPECT_EQ(loaded[0]->GetType(), c.expectedType) << c.version;
    }
}

TEST_F(ProjectFilesTest, OneIdSpelledInTwoLetterCasesIsAdoptedOnce) {
    // Both texts name the same GUID: the second item gets a fresh id, so the
    // window never indexes two items under one id.
    const std::vector<uint8_t> bytes = FileBytes(10, L"", [&](CMemoryStream &s) {
        RawGroupHeader(s, 255, "__ROOT__", 2, 10);
        RawGroupHeader(s, 255, "0F0E0D0C-0B0A-0908-0706-050403020100", 0, 10);
        RawGroupHeader(s, 255, "0f0e0d0c-0b0a-0908-0706-050403020100", 0, 10);
    });
    WriteBytes(PathOf("twice.tqx"), bytes);
    ASSERT_EQ(ProjectDocument::Load(PathOf("twice.tqx"), L"", nullptr), 0);
    const std::vector<CInfoTreeItem *> loaded = ChildrenOf(CInformationTree::GetRootID());
    ASSERT_EQ(loaded.size(), 2u);
    // The lower-case spelling was the second in the file, so the first item's id has been
    // normalised rather than kept as written.
    EXPECT_EQ(loaded[0]->GetID(), "0f0e0d0c-0b0a-0908-0706-050403020100");
    EXPECT_NE(loaded[1]->GetID(), loaded[0]->GetID());
}

TEST_F(ProjectFilesTest, AttachmentFieldsOnlyFromVersion7) {
    const std::string group = NewGroup();
    auto *carrier = Add(group, new CBox());
    auto *rider = Add(group, new CRectangle());
    ASSERT_EQ(rider->AttachTo(carrier->GetID(), 1.0, 2.0, 3.0), 0);
    // Version 6 is the last without attachment fields and 7 the first with them; 10 is the current
    // format.
    for (uint32_t version : {6u, 7u, 10u}) {
        const std::vector<uint8_t> bytes = FileBytes(version, L"", [&](CMemoryStream &s) {
            WriteVisitor visitor(s, version);
            rider->accept(visitor);
        });
        WriteBytes(PathOf("att.tqx"), bytes);
        ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("att.tqx"), L"",
                                                CInformationTree::GetRootID()));
        const std::vector<CInfoTreeItem *> loaded =
            ChildrenOf(LastChildId(CInformationTree::GetRootID()));
        ASSERT_EQ(loaded.size(), 1u);
        auto *back = dynamic_cast<CRectangle *>(loaded[0]);
        ASSERT_NE(back, nullptr);
        // After loading, the carrier's id is kept as pending. A version 6 record has no place for
        // it, so the text must be empty rather than filled from whatever bytes come next.
        EXPECT_EQ(back->GetPendingParentId(), version > 6 ? carrier->GetID() : std::string())
            << version;
    }
}

// A layer kind for the tests: writes eight bytes and its loader reads only
// five of them.
class ShortReadingLayerCodec : public ILayerRecordCodec {
public:
    void Save(CInfoTreeItem &, CMemoryStream &stream) override { stream.Write("ABCDEFGH", 8); }
    // Leaves "FGH" unread. If the block around the record did not skip those three bytes, the next
    // record would start in the middle of this one.
    CInfoTreeItem *Load(const std::string &storedId, CMemoryStream &stream, long &) override {
        char bytes[5];
        stream.Read(bytes, 5);
        // Lets the test see whether the loader was called at all, which it must not be for a
        // duplicate layer.
        ++loads;
        MyGUID guid;
        MyGUID::Parse(storedId, guid);
        return new CSceneLayer(guid);
    }
    int loads = 0;
};

TEST_F(ProjectFilesTest, LayerBlocksKeepTheNextRecordAlignedAndSkipDuplicates) {
    ShortReadingLayerCodec codec;
    // Registration is global and the codec lives on this stack frame. The results of saving and
    // loading are therefore kept in variables and judged after the codec has been taken out again.
    LayerRecordCodecs::Register(CSceneLayer::kType, &codec);
    const std::string group = NewGroup();
    Add(group, new CSceneLayer(MyGUID::Create()));
    auto *box = Add(group, new CBox());
    box->SetHeight(77.0);
    const bool saved = CInformationTree::SaveGroup(Window(), PathOf("layers.tqx"), L"", group);

    // The layer is still in the tree: its copy is stepped over whole.
    const bool first = CInformationTree::LoadGroup(Window(), PathOf("layers.tqx"), L"",
                                                   CInformationTree::GetRootID());
    std::vector<CInfoTreeItem *> loaded;
    if (first)
        loaded = ChildrenOf(ChildrenOf(LastChildId(CInformationTree::GetRootID()))[0]->GetID());
    // Noted between the two loads, because the second one is expected to raise the count.
    const int loadsWithDuplicate = codec.loads;

    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    // The frame's end destroys the deleted items and frees their ids; a
    // released scene layer waits three frames more.
    window.registry.ProcessDeferred();
    // Moves the frame counter on by hand, so that the next pass may destroy the layer and free its
    // id. With the id still taken, the second load would skip the layer again.
    g_frameNumber() += 3;
    window.registry.ProcessDeferred();
    const bool second = CInformationTree::LoadGroup(Window(), PathOf("layers.tqx"), L"",
                                                    CInformationTree::GetRootID());
    std::vector<CInfoTreeItem *> reloaded;
    if (second)
        reloaded = ChildrenOf(ChildrenOf(LastChildId(CInformationTree::GetRootID()))[0]->GetID());
    LayerRecordCodecs::Register(CSceneLayer::kType, nullptr);

    ASSERT_TRUE(saved && first && second);
    EXPECT_EQ(loadsWithDuplicate, 0);
    // Just the box arrived. Its height of 77 shows that the skipped layer block ended exactly
    // where the box record begins.
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(dynamic_cast<CBox *>(loaded[0])->GetHeight(), 77.0);
    // The one call comes from the second load, when the layer's id was free again.
    EXPECT_EQ(codec.loads, 1);
    ASSERT_EQ(reloaded.size(), 2u);
    EXPECT_EQ(reloaded[0]->GetType(), CSceneLayer::kType);
    EXPECT_EQ(dynamic_cast<CBox *>(reloaded[1])->GetHeight(), 77.0);
}

TEST_F(ProjectFilesTest, MissingTextureIsListedAndTheRestLoads) {
    const std::string group = NewGroup();
    auto *box = Add(group, new CBox());
    box->SetTextureFileName(L"/no/such/folder/brick.png");
    box->SetHeight(5.0);
    auto *line = Add(group, new CPolyline());
    line->AddWorldVertex(kPlace);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("tex.tqx"), L"", group));
    // The ids are copied now because the box and the line are destroyed a few lines below.
    const std::string boxId = box->GetID();
    const std::string lineId = line->GetID();
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    // Destroys the originals, so their ids are free and the first copy can take them over.
    window.registry.ProcessDeferred();
    // Starts the error list and item count afresh, so the checks below see this load alone.
    ResPacker::instance().ClearLoadInfo();

    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("tex.tqx"), L"",
                                            CInformationTree::GetRootID()));
    const std::vector<CInfoTreeItem *> firstCopy =
        ChildrenOf(ChildrenOf(LastChildId(CInformationTree::GetRootID()))[0]->GetID());
    ASSERT_EQ(firstCopy.size(), 2u);
    auto *loadedBox = dynamic_cast<CBox *>(firstCopy[0]);
    ASSERT_NE(loadedBox, nullptr);
    EXPECT_EQ(loadedBox->GetHeight(), 5.0);
    // A box drops the name of a texture it cannot find; the name remains in the error list. The
    // sides of a building behave differently and keep theirs.
    EXPECT_EQ(loadedBox->GetTextureFileName(), L"");
    const std::vector<LoadErrorInfo> &errors = ResPacker::instance().GetErrorInfo();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].objectType, CBox::kType);
    EXPECT_EQ(errors[0].name, L"/no/such/folder/brick.png");
    EXPECT_EQ(errors[0].errorCode, static_cast<int32_t>(SceneResult::kResourceNotFound));
    // Counts the box and the line, not the group that holds them.
    EXPECT_EQ(ResPacker::instance().GetTotalItem(), 2);

    // The first copy holds the stored ids now, so a second copy gets fresh ones.
    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("tex.tqx"), L"",
                                            CInformationTree::GetRootID()));
    const std::vector<CInfoTreeItem *> secondCopy =
        ChildrenOf(ChildrenOf(LastChildId(CInformationTree::GetRootID()))[0]->GetID());
    ASSERT_EQ(secondCopy.size(), 2u);
    EXPECT_EQ(firstCopy[0]->GetID(), boxId);
    EXPECT_EQ(firstCopy[1]->GetID(), lineId);
    EXPECT_NE(secondCopy[0]->GetID(), boxId);
    EXPECT_NE(secondCopy[1]->GetID(), lineId);
    // The new id is also the one the registry files the copy under.
    EXPECT_EQ(window.registry.Find(secondCopy[0]->GetID()), secondCopy[0]);
}

TEST_F(ProjectFilesTest, AMissingSideImageIsListedAndTheOtherSidesLoadWhole) {
    const std::string group = NewGroup();
    auto *building = Add(group, new CBuilding(20.0, HeightAbsolute, nullptr));
    // Three corners, at offsets (0, 0), (12, 0) and (0, 8), give the three sides used below: one
    // with an image, one whose image is missing, one with a plain colour.
    for (int i = 0; i < 3; ++i)
        building->AddWorldVertex(kPlace + kmt::Vector3D(i == 1 ? 12.0 : 0.0, i == 2 ? 8.0 : 0.0, 0));
    ASSERT_EQ(building->GetSideCount(), 3);
    const std::wstring wall = PathOf("wall.png");
    // Four bytes are enough here: the file has to exist and give the side a texture object, but
    // nothing checks for a picture in it.
    WriteBytes(wall, {0x89, 'P', 'N', 'G'});
    const std::wstring missing = L"/no/such/folder/side.png";
    ASSERT_EQ(building->SetSideTexture(0, wall, TilingMetresPerTile, 2.0, 3.0), 0);
    // The image does not exist, so the result is not asserted; what matters is that the name and
    // settings are stored all the same.
    building->SetSideTexture(1, missing, TilingPerAxis, 4.0, 5.0);
    ASSERT_EQ(building->SetSideColor(2, 0x00123456), 0);
    ASSERT_EQ(building->SetSideFillType(2, FillColor), 0);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("b.tqx"), L"", group));
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    window.registry.ProcessDeferred();
    ResPacker::instance().ClearLoadInfo();

    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("b.tqx"), L"",
                                            CInformationTree::GetRootID()));
    const std::vector<CInfoTreeItem *> loaded =
        ChildrenOf(ChildrenOf(LastChildId(CInformationTree::GetRootID()))[0]->GetID());
    ASSERT_EQ(loaded.size(), 1u);
    auto *copy = dynamic_cast<CBuilding *>(loaded[0]);
    ASSERT_NE(copy, nullptr);
    const std::vector<LoadErrorInfo> &errors = ResPacker::instance().GetErrorInfo();
    // One entry for three sides: neither the existing image nor the coloured side may be reported.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].objectType, CBuilding::kType);
    EXPECT_EQ(errors[0].name, missing);
    EXPECT_EQ(errors[0].errorCode, static_cast<int32_t>(SceneResult::kResourceNotFound));

    ASSERT_EQ(copy->GetSideCount(), 3);
    // The existing image comes before the missing one in the record, so its fields are checked
    // first; the coloured side after it shows that reading stayed in step.
    const CBuilding::CBuildingFace &image = copy->GetSideFace(0);
    EXPECT_EQ(image.m_fillType, FillTexture);
    EXPECT_EQ(image.m_textureFile, wall);
    ASSERT_NE(image.GetTexture(), nullptr);
    EXPECT_EQ(image.m_tilingMethod, TilingMetresPerTile);
    EXPECT_EQ(image.m_scaleY, 3.0);
    // The missing image keeps its name, fill and settings.
    const CBuilding::CBuildingFace &lost = copy->GetSideFace(1);
    EXPECT_EQ(lost.m_fillType, FillTexture);
    EXPECT_EQ(lost.m_textureFile, missing);
    EXPECT_EQ(lost.m_scaleX, 4.0);
    const CBuilding::CBuildingFace &plain = copy->GetSideFace(2);
    EXPECT_EQ(plain.m_fillType, FillColor);
    EXPECT_EQ(plain.m_color, 0x00123456u);
    EXPECT_EQ(plain.GetTexture(), nullptr);
}

TEST_F(ProjectFilesTest, ResourcePathsOutsideTheLocaleStillResolve) {
    // Wide paths reach the file system as UTF-8, whatever the locale.
    const std::string group = NewGroup();
    auto *box = Add(group, new CBox());
    // Two Chinese characters and a lone surrogate, which has no valid UTF-8 form. The path must
    // still end in an ordinary not-found entry. The dot ends the hex escape, which would otherwise
    // swallow further hex digits.
    box->SetTextureFileName(L"/no/such/\u4E2D\u6587\xD800.png");
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("cn.tqx"), L"", group));
    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("cn.tqx"), L"",
                                            CInformationTree::GetRootID()));
    ASSERT_EQ(ResPacker::instance().GetErrorInfo().size(), 1u);
    EXPECT_EQ(ResPacker::instance().GetErrorInfo()[0].errorCode,
              static_cast<int32_t>(SceneResult::kResourceNotFound));
}

TEST_F(ProjectFilesTest, IdsWaitingForReleaseAreNotReused) {
    // Deleted and reloaded within one frame: the stored ids still wait in the
    // release queue, so the copies get fresh ones and can be released later.
    const std::string group = BoxGroup(1);
    const std::string boxId = ChildrenOf(group)[0]->GetID();
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("g.tqx"), L"", group));
    // ProcessDeferred is deliberately not called after this: the box remains queued under its id,
    // and a copy with the same id would clash with it.
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    ASSERT_TRUE(
        CInformationTree::LoadGroup(Window(), PathOf("g.tqx"), L"", CInformationTree::GetRootID()));
    const std::vector<CInfoTreeItem *> copies =
        ChildrenOf(ChildrenOf(LastChildId(CInformationTree::GetRootID()))[0]->GetID());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0]->GetID(), boxId);
}

} // namespace

namespace {

// A host that, when the loaded file's XML information reaches it, asks
// another thread whether the scene lock is free.
class SceneLockProbingHost : public IProjectHost {
public:
    // Supplies the XML text that is saved with the group, so that loading has something to pass
    // back to SetXMLInfo.
    std::wstring GetXMLInfo() override { return L"<info/>"; }
    void SetXMLInfo(const std::wstring &) override {
        // A try from the loading thread itself would prove nothing if the lock lets its owner
        // enter again.
        std::thread probe([this] {
            sceneLockFree = SceneLock().TryEnter();
            // The lock has to be left by the thread that entered it, and only if the attempt
            // succeeded.
            if (sceneLockFree)
                SceneLock().Leave();
        });
        // After the join the probe's result can be read without further synchronisation.
        probe.join();
        ++calls;
    }
    long LoadTerrain(const std::wstring &, const std::wstring &) override { return 0; }
    void SetShowDEM(bool) override {}
    void SetDOMLayer(uint8_t) override {}
    void FlyToObject(const std::string &, int32_t) override {}

    bool sceneLockFree = false;
    int calls = 0;
};

TEST_F(ProjectFilesTest, GroupFileIsReadAndHandedToTheHostWithoutTheSceneLock) {
    SceneLockProbingHost host;
    ProjectHosts::Set(&host);
    const std::string group = BoxGroup(3);
    const bool saved = CInformationTree::SaveGroup(Window(), PathOf("g.tqx"), L"", group);
    // The load is skipped if saving failed, so the host is not called for a file that is not
    // there.
    const bool loaded = saved && CInformationTree::LoadGroup(Window(), PathOf("g.tqx"), L"",
                                                             CInformationTree::GetRootID());
    // The host is a local object, so the global pointer is cleared before an ASSERT can leave the
    // function.
    ProjectHosts::Set(nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(host.calls, 1);
    EXPECT_TRUE(host.sceneLockFree) << "other threads can take the scene lock while it loads";
    EXPECT_EQ(ChildrenOf(LastChildId(CInformationTree::GetRootID())).size(), 1u);
}

} // namespace

namespace {

TEST_F(ProjectFilesTest, AtTheDefaultLevelTheLogDoesNotGrowWithTheObjectCount) {
    test::ScopedHostModuleFolder host;
    // The log object is global and may still be open from elsewhere; it is closed first so that
    // this test's file and level apply.
    g_reportLog.Close();
    ASSERT_TRUE(g_reportLog.OpenLogFile(kLogModuleWord, kReportLogName, 1, LogFormatTime, 0));
    // With 200 boxes saved and loaded, one line per record would make 400 lines. Even at ten
    // characters each they would reach the limit of 4000 checked at the end.
    BoxGroup(200);
    ASSERT_EQ(ProjectDocument::Save(PathOf("p.tqx"), ProjectSaveInput{}), 0);
    ASSERT_EQ(ProjectDocument::Load(PathOf("p.tqx"), L"", nullptr), 0);
    const std::wstring text =
        test::DecodeUtf16AfterBom(test::ReadFileBytes(g_reportLog.GetFileName()));
    g_reportLog.Close();
    // Shows that the log was written at all, without which the checks for absent text would pass
    // on an empty file.
    EXPECT_NE(text.find(L"TerrainViewer_Config::Load: "), std::wstring::npos);
    EXPECT_EQ(text.find(L"ReadVisitor"), std::wstring::npos) << "records are DEBUG lines";
    EXPECT_EQ(text.find(L"WriteVisitor"), std::wstring::npos) << "records are DEBUG lines";
    EXPECT_LT(text.size(), 4000u);
}

} // namespace

namespace {

TEST_F(ProjectFilesTest, ConnectionStringsReachTheLogMasked) {
    test::ScopedHostModuleFolder host;
    g_reportLog.Close();
    ASSERT_TRUE(g_reportLog.OpenLogFile(kLogModuleWord, kReportLogName, 1, LogFormatTime, 0));
    ProjectSaveInput input;
    input.terrainPath = L"PG:host=db user=u password=hunter2 dbname=terrain";
    // The terrain path passes through both the save and the load, so a line that either of them
    // logs has to be masked.
    ASSERT_EQ(ProjectDocument::Save(PathOf("p.tqx"), input), 0);
    ASSERT_EQ(ProjectDocument::Load(PathOf("p.tqx"), L"", nullptr), 0);
    const std::wstring text =
        test::DecodeUtf16AfterBom(test::ReadFileBytes(g_reportLog.GetFileName()));
    g_reportLog.Close();
    // The key stays visible and its value is replaced, and the value must not appear anywhere else
    // in the log.
    EXPECT_NE(text.find(L"password=****"), std::wstring::npos);
    EXPECT_EQ(text.find(L"hunter2"), std::wstring::npos);
}

} // namespace

namespace {

// A package opened by a relative path finds the resources in its data
// folder, wherever the working directory is.
TEST_F(ProjectFilesTest, APackageOpenedByARelativePathFindsItsData) {
    namespace fs = std::filesystem;
    const fs::path package = temp.Path() / "pkg";
    fs::create_directories(package / "data");
    test::WriteFileBytes(temp.Path() / "brick.png", "PNG");
    auto *box = Add(NewGroup(), new CBox());
    ASSERT_EQ(box->SetTextureFileName((temp.Path() / "brick.png").wstring()), 0);
    ResPacker &packer = ResPacker::instance();
    packer.SetStatus(ResPackerPacking);
    // While packing, the target is this path, which is why Save is given an empty one below.
    packer.SetTQXFilePath((package / "p.tqx").wstring());
    ASSERT_EQ(ProjectDocument::Save(L"", ProjectSaveInput{}), 0);
    packer.SetStatus(ResPackerIdle);
    // The test puts the resource into the package's data folder itself, where the load is expected
    // to look for it.
    fs::copy_file(temp.Path() / "brick.png", package / "data" / "brick.png");
    ASSERT_NE(ReadBytes((package / "p.tqx").wstring()).size(), 0u);

    // The working directory belongs to the whole process, so it is put back right after each load
    // and before an ASSERT can return.
    const fs::path before = fs::current_path();
    const struct {
        fs::path workingDirectory;
        // The same file named from inside the package, from its parent, and with a leading "./".
        const wchar_t *name;
    } cases[] = {{package, L"p.tqx"}, {temp.Path(), L"pkg/p.tqx"}, {temp.Path(), L"./pkg/p.tqx"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.workingDirectory.string());
        // Errors of an earlier round would otherwise be reported against this one.
        packer.ClearLoadInfo();
        fs::current_path(c.workingDirectory);
        const long result = ProjectDocument::Load(c.name, L"", nullptr);
        fs::current_path(before);
        ASSERT_EQ(result, 0);
        for (const LoadErrorInfo &error : packer.GetErrorInfo())
            ADD_FAILURE() << "listed as missing: " << platform::WideToUtf8(error.name);
    }
}

} // namespace
