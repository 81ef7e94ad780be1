/*
 * Feeds damaged files to the group loader and the project loader and checks that a refusal leaves
 * the scene unchanged. Small writers build records field by field in a memory stream, and
 * FileAround puts a valid header and end around them, so the damage sits in the tree part.
 * ExpectRefused then writes the bytes to disk and tries both loaders on them. Other inputs come
 * from cutting a saved group short and from folders of stored files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ProjectTestSupport.h"
#include "labels/Label.h"
#include "primitives/CBox.h"
#include "primitives/CBuilding.h"
#include "primitives/CPolyline.h"
#include "scene/CMemoryStream.h"
#include "scene/ProjectDocument.h"
#include "scene/ProjectFile.h"

namespace {

const kmt::Vector3D kPlace(4510000.0, 612345.0, 4470000.0);

std::vector<uint8_t> Complemented(std::vector<uint8_t> bytes) {
    // The first four bytes stay readable and all later ones are inverted. The cast is needed
    // because ~ works on an int and would leave the upper bits set.
    for (size_t i = 4; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(~bytes[i]);
    return bytes;
}

// A version-10 file with an empty password and XML information, the given
// tree bytes and an empty start-up id.
std::vector<uint8_t> FileAround(const std::function<void(CMemoryStream &)> &tree) {
    CMemoryStream stream;
    // Header, tree and start-up id must be written in this order, and the inversion comes last,
    // over the finished bytes.
    ProjectFile::WriteHeader(stream, ProjectHeader{});
    tree(stream);
    ProjectFile::WriteStartUpObjectId(stream, L"");
    // Tell marks the end of what was written, so nothing beyond it in the buffer gets into the
    // file.
    return Complemented(std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell()));
}

// The head that the item records here share: type, id, two empty wide strings and a number. Fields
// that belong to one type are written after it by the caller.
void ItemPart(CMemoryStream &s, int32_t type, const std::string &id) {
    s.WriteValue(type);
    s.WriteString8(id);
    s.WriteWString(L"");
    s.WriteWString(L"");
    s.WriteValue(500.0);
}

// Writes the child count as given and no children. The caller adds matching records, or leaves
// them out to make the count false.
void GroupRecord(CMemoryStream &s, const std::string &id, int32_t children) {
    ItemPart(s, 255, id);
    s.WriteValue(children);
    s.WriteValue(uint8_t{255});
}

// A polyline record up to its vertex count.
void PolylineHead(CMemoryStream &s, int32_t vertexCount) {
    ItemPart(s, 1, "a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5");
    // The typed literals fix the width of each field. A plain int in place of a uint8_t would
    // shift all that follows, and the reader would no longer find the vertex count where the case
    // puts it.
    s.WriteValue(uint8_t{3});
    for (int i = 0; i < 6; ++i)
        s.WriteValue(0.0);
    s.WriteValue(uint8_t{255});
    s.WriteWString(L"");
    for (double d : {1e6, 0.0})
        s.WriteValue(d);
    s.WriteValue(uint32_t{0});
    s.WriteValue(uint32_t{0});
    s.WriteValue(1.0);
    s.WriteValue(0.0);
    s.WriteValue(uint8_t{0});
    s.WriteValue(uint8_t{1});
    s.WriteValue(uint32_t{0xFFFF});
    s.WriteValue(0.0);
    s.WriteValue(uint32_t{0});
    s.WriteValue(0.0);
    s.WriteWString(L"");
    s.WriteValue(uint8_t{0});
    for (int i = 0; i < 3; ++i)
        s.WriteValue(1.0);
    // The count ends the record: no vertices follow, so a large value promises data that the file
    // does not hold.
    s.WriteValue(vertexCount);
}

class DamagedFilesTest : public ProjectTest {
protected:
    // Every item of the tree and the size of the id map.
    std::pair<std::vector<CInfoTreeItem *>, size_t> State() {
        // Items are compared by pointer, so a tree rebuilt with equal contents would still count
        // as changed. The size of the id map also reveals objects that were registered but never
        // linked into the tree.
        return {AllItems(), window.registry.GetObjectCount()};
    }

    // Loads the bytes as a group file and as a project; both must refuse
    // them and leave the tree as it was.
    void ExpectRefused(const std::vector<uint8_t> &bytes, const std::string &what) {
        WriteBytes(PathOf("damaged.tqx"), bytes);
        // Taken once and used after both loads, so the second check also covers anything the first
        // load left behind.
        const auto before = State();
        EXPECT_FALSE(CInformationTree::LoadGroup(Window(), PathOf("damaged.tqx"), L"",
                                                 CInformationTree::GetRootID()))
            << what;
        EXPECT_EQ(State(), before) << what;
        const long result = ProjectDocument::Load(PathOf("damaged.tqx"), L"", nullptr);
        // The damage can sit anywhere in the file, so either refusal code is accepted.
        EXPECT_TRUE(result == SceneResult::kNothingToRead ||
                    result == SceneResult::kUnsupportedVersion)
            << what << " " << std::hex << result;
        EXPECT_EQ(State(), before) << what;
    }
};

TEST_F(DamagedFilesTest, TruncatedAnywhere) {
    // The group mixes a box, a polyline with vertices, a building inside a sub-group and a label,
    // so the cuts fall into records of different layouts and nesting.
    const std::string group = NewGroup(CInformationTree::GetRootID(), L"g");
    auto *box = Add(group, new CBox());
    box->SetTextureFileName(L"");
    auto *line = Add(group, new CPolyline());
    line->AddWorldVertex(kPlace);
    line->AddWorldVertex(kPlace);
    auto *building = Add(NewGroup(group), new CBuilding(20.0, HeightAbsolute, nullptr));
    for (int i = 0; i < 3; ++i)
        building->AddWorldVertex(kPlace);
    Add(group, new Label());
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("whole.tqx"), L"", group));
    const std::vector<uint8_t> whole = ReadBytes(PathOf("whole.tqx"));
    // Guards the loop below: with an empty or tiny file it would pass while testing next to
    // nothing.
    ASSERT_GT(whole.size(), 500u);
    // Every length short of the whole file, so every record boundary and
    // every field inside a record is a cut.
    for (size_t length = 0; length < whole.size(); ++length)
        ExpectRefused(std::vector<uint8_t>(whole.begin(), whole.begin() + length),
                      "cut at " + std::to_string(length));
}

TEST_F(DamagedFilesTest, HostileCountsLengthsAndTypes) {
    const std::string id = "01234567-89ab-cdef-0123-456789abcdef";
    struct Case {
        std::string what;
        std::function<void(CMemoryStream &)> tree;
    } cases[] = {
        {"child count 2^31-1", [&](CMemoryStream &s) { GroupRecord(s, id, 0x7FFFFFFF); }},
        {"child count -1", [&](CMemoryStream &s) { GroupRecord(s, id, -1); }},
        {"vertex count 2^31-1",
         [&](CMemoryStream &s) {
             // The outer records are sound and announce one child, so the reader gets as far as
             // the bad count inside that child.
             GroupRecord(s, "__ROOT__", 1);
             PolylineHead(s, 0x7FFFFFFF);
         }},
        {"vertex count -5",
         [&](CMemoryStream &s) {
             GroupRecord(s, "__ROOT__", 1);
             PolylineHead(s, -5);
         }},
        {"string count 2^31-1",
         [&](CMemoryStream &s) {
             // Written by hand because the length of the id string itself has to be false: it
             // claims 2^31-1 characters and three bytes follow.
             s.WriteValue(int32_t{255});
             s.WriteValue(int32_t{0x7FFFFFFF});
             s.Write("abc", 3);
         }},
        {"layer length -8",
         [&](CMemoryStream &s) {
             GroupRecord(s, "__ROOT__", 1);
             ItemPart(s, 33, id);
             s.WriteValue(int32_t{-8});
         }},
        {"layer length beyond the file",
         [&](CMemoryStream &s) {
             GroupRecord(s, "__ROOT__", 1);
             ItemPart(s, 37, id);
             // The claim is a million bytes, but only the short end of the file follows.
             s.WriteValue(int32_t{1000000});
         }},
        {"record type 29",
         [&](CMemoryStream &s) {
             GroupRecord(s, "__ROOT__", 1);
             // The shared head is complete, so the reader is not stopped by missing fields before
             // it can judge the type.
             ItemPart(s, 29, id);
         }},
        {"record type 0",
         [&](CMemoryStream &s) {
             GroupRecord(s, "__ROOT__", 1);
             s.WriteValue(int32_t{0});
         }},
        {"groups nested 5000 deep",
         [&](CMemoryStream &s) {
             // Each group announces one child, which is the next record. A reader that calls
             // itself for each level would go 5000 calls deep.
             for (int i = 0; i < 5000; ++i)
                 GroupRecord(s, id, 1);
         }},
        {"groups nested 256 deep",
         [&](CMemoryStream &s) {
             GroupRecord(s, "__ROOT__", 1);
             // The root holds 255 nested groups and one more without children, which makes 256
             // levels, one above GroupNesting::kMaxDepth. The counts all match the records, unlike
             // in the case before, where the innermost child is missing.
             for (int i = 0; i < 255; ++i)
                 GroupRecord(s, id, 1);
             GroupRecord(s, id, 0);
         }},
        {"root records nested 5000 deep",
         [&](CMemoryStream &s) {
             // Repeats the root id at each level, so a reader that treats root records apart from
             // other groups has to limit their depth too.
             for (int i = 0; i < 5000; ++i)
                 GroupRecord(s, "__ROOT__", 1);
         }},
    };
    for (const Case &c : cases)
        ExpectRefused(FileAround(c.tree), c.what);
}

TEST_F(DamagedFilesTest, EveryFixtureIsRefused) {
    // Findings of the fuzzer and hand-made files, kept as they were found.
    const std::filesystem::path folder = std::filesystem::path(ORBELUNE_TEST_DATA_DIR) / "damaged";
    size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        ExpectRefused(ReadBytes(entry.path().wstring()), entry.path().filename().string());
        ++count;
    }
    // An empty folder would otherwise let the test pass without checking a file.
    EXPECT_GT(count, 0u);
}

TEST_F(DamagedFilesTest, FuzzFindingsLoadWithoutCrashing) {
    // Inputs that once crashed the reader; whether each loads or is refused,
    // a refused one must leave the tree as it was.
    const std::filesystem::path folder =
        std::filesystem::path(ORBELUNE_TEST_DATA_DIR) / "fuzz-findings";
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        WriteBytes(PathOf("finding.tqx"), ReadBytes(entry.path().wstring()));
        // Taken anew for each file, because a finding that loads stays in the tree and changes the
        // state the next one starts from.
        const auto before = State();
        if (!CInformationTree::LoadGroup(Window(), PathOf("finding.tqx"), L"",
                                         CInformationTree::GetRootID())) {
            EXPECT_EQ(State(), before) << entry.path().filename();
        }
    }
}

} // namespace
