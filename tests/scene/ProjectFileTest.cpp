/*
 * Checks the project file layer without a scene: header and start-up id are written to a memory
 * stream, saved to disk, read back and decoded. Reading has a fixed order, namely whole file,
 * version, password, rest of the header, start-up id, because decoding the version also turns the
 * remaining bytes into plain ones. Further tests pin down how a save treats the file it replaces,
 * its mode, symbolic links and leftover temporaries. The last ones cover the length-prefixed
 * blocks around layer records. Most work in a fresh temporary folder, so they share no files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "scene/LayerBlock.h"
#include "scene/ProjectFile.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// An empty project takes 17 bytes: 4 for the version, 4 for the password count, 4 for the XML
// count, 1 for the terrain flag and 4 for the start-up id count. All but the version are zero, and
// complementing turns 0 into 0xFF.
TEST(ProjectFileTest, SavedFileStartsWithThePlainVersionAndComplementedRest) {
    test::TempFolder temp;
    CMemoryStream stream;
    ProjectHeader header;
    ProjectFile::WriteHeader(stream, header);
    ProjectFile::WriteStartUpObjectId(stream, L"");
    const std::wstring path = (temp / "x.tqx").wstring();
    ASSERT_EQ(ProjectFile::WriteToFile(path, stream), SceneResult::kOk);
    const std::vector<uint8_t> bytes = test::ReadFileByteVector(path);
    // version, empty password, empty XML, terrain flag 0, empty start-up id
    const std::vector<uint8_t> expected = {0x0A, 0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(bytes, expected);
    // the caller's stream is left readable as written
    EXPECT_EQ(stream.GetData()[4], 0);
}

TEST(ProjectFileTest, HeaderRoundTripsThroughTheFile) {
    test::TempFolder temp;
    ProjectHeader header;
    header.password = L"s\u00e9cret";
    header.xmlInfo = L"<info a=\"1\"/>";
    header.hasTerrain = true;
    header.terrainPath = L"_$data$_\\terrain.tpk";
    header.terrainPassword = L"tp";
    header.showDem = 1;
    header.domLayer = 5;
    CMemoryStream stream;
    ProjectFile::WriteHeader(stream, header);
    ProjectFile::WriteStartUpObjectId(stream, L"0123");
    ASSERT_EQ(ProjectFile::WriteToFile((temp / "p.tqx").wstring(), stream), SceneResult::kOk);

    std::vector<uint8_t> bytes;
    ASSERT_EQ(ProjectFile::ReadWholeFile((temp / "p.tqx").wstring(), bytes), SceneResult::kOk);
    uint32_t version = 0;
    // Besides giving the version, this complements the rest of the buffer in place, so it has to
    // run before the bytes are parsed.
    ASSERT_EQ(ProjectFile::DecodeVersion(bytes, version), SceneResult::kOk);
    CMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    RecordReader reader(in);
    // Steps over the version, which is still at the front of the buffer.
    reader.U32();
    EXPECT_EQ(ProjectFile::ReadPassword(reader, L"s\u00e9cret"), PasswordCheck::Match);
    ProjectHeader back;
    // Which header fields a file holds depends on its version, so it must be set before the rest
    // of the header is read.
    back.version = version;
    ASSERT_TRUE(ProjectFile::ReadHeaderRest(reader, back));
    EXPECT_EQ(back.xmlInfo, header.xmlInfo);
    EXPECT_TRUE(back.hasTerrain);
    EXPECT_EQ(back.terrainPath, header.terrainPath);
    EXPECT_EQ(back.terrainPassword, header.terrainPassword);
    EXPECT_EQ(back.showDem, 1);
    EXPECT_EQ(back.domLayer, 5);
    EXPECT_EQ(ProjectFile::ReadStartUpObjectId(reader, version), L"0123");
    EXPECT_FALSE(reader.Failed());
}

// Pattern bytes of one buffer, different for each seed.
uint8_t PatternByte(int32_t at, int seed) {
    // The at / 4093 term moves the pattern on by one every 4093 bytes; without it the bytes would
    // repeat every 256 and a block shifted by that much would go unnoticed. For example, at 4093
    // with seed 1 the sum is 28651 + 1 + 31 = 28683, which gives 11.
    return static_cast<uint8_t>((at * 7 + at / 4093 + seed * 31) & 0xFF);
}

void WritePattern(CMemoryStream &stream, int32_t bytes, int seed) {
    // Writing single bytes makes the stream grow step by step instead of reserving its final size
    // at once.
    for (int32_t at = 0; at < bytes; ++at)
        stream.WriteValue(PatternByte(at, seed));
}

::testing::AssertionResult HoldsPattern(const uint8_t *data, int32_t bytes, int seed) {
    // Stops at the first wrong byte and names it, so a shared buffer gives one message and not
    // millions.
    for (int32_t at = 0; at < bytes; ++at)
        if (data[at] != PatternByte(at, seed))
            return ::testing::AssertionFailure() << "byte " << at << " of seed " << seed;
    return ::testing::AssertionSuccess();
}

// Large saves and loads hand their memory on to the next one. A buffer still
// in use must never be handed on, and memory a file read leaves behind must
// take a later stream of any size.
TEST(ProjectFileTest, BuffersOfEarlierSavesAndLoadsServeLaterOnesWithoutSharing) {
    test::TempFolder temp;
    const std::wstring path = (temp / "large.tqx").wstring();
    constexpr int32_t kFileBytes = 3 << 20;
    {
        // The inner scope ends this stream before the load starts, so its memory is free to be
        // handed on.
        CMemoryStream save;
        WritePattern(save, kFileBytes, 1);
        ASSERT_EQ(ProjectFile::WriteToFile(path, save), SceneResult::kOk);
    }
    // Read through the test helper, which gives a reference copy to compare the later loads with.
    const std::vector<uint8_t> stored = test::ReadFileByteVector(path);
    {
        FileBytes load;
        ASSERT_EQ(ProjectFile::ReadWholeFile(path, load), SceneResult::kOk);
        // Memory taken over from an earlier user may be larger than the file; the size reported
        // must still be the file's own.
        ASSERT_EQ(load.size(), stored.size());
        // Streams written while the load's bytes are in use, one small enough
        // to take kept memory and one past the size that makes a block.
        CMemoryStream small;
        // 200 << 10 is 204800 bytes and 3 << 20 is 3145728. Each buffer has its own seed, so a
        // byte that strays from one into another shows up.
        WritePattern(small, 200 << 10, 2);
        CMemoryStream large;
        WritePattern(large, 3 << 20, 3);
        EXPECT_TRUE(HoldsPattern(small.GetData(), 200 << 10, 2));
        EXPECT_TRUE(HoldsPattern(large.GetData(), 3 << 20, 3));
        EXPECT_EQ(std::memcmp(load.data(), stored.data(), stored.size()), 0);
    }
    // The load's memory, kept, serves a stream twice the file's size.
    CMemoryStream after;
    // Twice the file's size is 6 MiB, more than the load needed, so the stream has to outgrow what
    // it took over and keep what was already written.
    WritePattern(after, 2 * kFileBytes, 4);
    EXPECT_TRUE(HoldsPattern(after.GetData(), 2 * kFileBytes, 4));
    FileBytes again;
    ASSERT_EQ(ProjectFile::ReadWholeFile(path, again), SceneResult::kOk);
    ASSERT_EQ(again.size(), stored.size());
    EXPECT_EQ(std::memcmp(again.data(), stored.data(), stored.size()), 0);
    // Checked once more, because the second load must not have been given memory this stream is
    // still using.
    EXPECT_TRUE(HoldsPattern(after.GetData(), 2 * kFileBytes, 4));
}

// Input of fewer than four bytes holds no version and is refused like an unknown one. Versions 10,
// 7 and even 0 pass, while 11 is already too new.
TEST(ProjectFileTest, VersionGate) {
    struct Case {
        std::vector<uint8_t> bytes;
        long expected;
    } cases[] = {
        {{}, SceneResult::kUnsupportedVersion},
        {{7, 0, 0}, SceneResult::kUnsupportedVersion},
        {{11, 0, 0, 0}, SceneResult::kUnsupportedVersion},
        {{0xFF, 0xFF, 0xFF, 0xFF}, SceneResult::kUnsupportedVersion},
        {{10, 0, 0, 0}, SceneResult::kOk},
        {{7, 0, 0, 0, 0, 0, 0, 0}, SceneResult::kOk},
        {{0, 0, 0, 0}, SceneResult::kOk},
    };
    // The cases are not const because DecodeVersion may rewrite the bytes it is given.
    for (auto &c : cases) {
        uint32_t version = 0;
        EXPECT_EQ(ProjectFile::DecodeVersion(c.bytes, version), c.expected) << c.bytes.size();
    }
    // version 7 is stored plainly: nothing is complemented
    std::vector<uint8_t> v7 = {7, 0, 0, 0, 1, 2};
    uint32_t version = 0;
    ProjectFile::DecodeVersion(v7, version);
    EXPECT_EQ(v7, (std::vector<uint8_t>{7, 0, 0, 0, 1, 2}));
}

// Length and text are told apart: "abcd" against a stored "abc" is WrongLength, "abd" is
// WrongText. The comparison is case-sensitive, and any text given for an empty stored password
// fails on length.
TEST(ProjectFileTest, PasswordChecks) {
    struct Case {
        std::wstring stored;
        std::wstring given;
        PasswordCheck expected;
    } cases[] = {
        {L"", L"", PasswordCheck::Match},
        {L"abc", L"abc", PasswordCheck::Match},
        {L"abc", L"abd", PasswordCheck::WrongText},
        {L"abc", L"Abc", PasswordCheck::WrongText},
        {L"abc", L"abcd", PasswordCheck::WrongLength},
        {L"", L"x", PasswordCheck::WrongLength},
    };
    for (const Case &c : cases) {
        CMemoryStream stream;
        stream.WriteWString(c.stored);
        // Tell marks the end of what was written, so the second stream covers exactly the stored
        // record and starts reading at its beginning.
        CMemoryStream in(stream.GetData(), stream.Tell());
        RecordReader reader(in);
        EXPECT_EQ(ProjectFile::ReadPassword(reader, c.given), c.expected);
    }
}

// The dot is required and letter case is ignored. A bare ".tqx" counts as a project name, whereas
// "tqx" and "a.tqxx" do not.
TEST(ProjectFileTest, ProjectExtension) {
    struct Case {
        std::wstring name;
        bool expected;
    } cases[] = {
        {L"a.tqx", true}, {L"C:\\p\\A.TQX", true}, {L".tqx", true},   {L"tqx", false},
        {L"atqx", false}, {L"a.tqxx", false},      {L"a.shp", false}, {L"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProjectFormat::HasProjectExtension(c.name), c.expected);
}

TEST(ProjectFileTest, FailedSaveLeavesTheOldFileIntact) {
    test::TempFolder temp;
    const fs::path target = temp.Path() / "keep.tqx";
    test::WriteFileBytes(target, "OLD");
    CMemoryStream stream;
    ProjectFile::WriteHeader(stream, ProjectHeader{});
    // a folder that does not exist, and a target that is a folder
    EXPECT_EQ(ProjectFile::WriteToFile((temp / "missing/x.tqx").wstring(), stream),
              SceneResult::kCannotWrite);
    // The target folder has content, so the check below can show that the failed save neither
    // replaced nor emptied it.
    fs::create_directories(temp.Path() / "dir.tqx" / "inner");
    EXPECT_EQ(ProjectFile::WriteToFile((temp / "dir.tqx").wstring(), stream),
              SceneResult::kCannotWrite);
    EXPECT_TRUE(fs::is_directory(temp.Path() / "dir.tqx" / "inner"));
    // a stream too short to be a project is never written over a file
    CMemoryStream empty;
    EXPECT_EQ(ProjectFile::WriteToFile(target.wstring(), empty), SceneResult::kCannotWrite);
    EXPECT_EQ(test::ReadFileByteVector(target), (std::vector<uint8_t>{'O', 'L', 'D'}));
    // A save that fails must also take its temporary file away, whichever step it failed at.
    for (const auto &entry : fs::directory_iterator(temp.Path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// fs::status follows symbolic links, so for a link this would be the mode of its target. The mask
// leaves the permission bits alone for the comparison.
fs::perms ModeOf(const fs::path &path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

// Saves an empty project, which is 17 bytes long; other tests use that size to see that the new
// content arrived.
long SaveSmallFile(const fs::path &path, bool ownerOnly) {
    CMemoryStream stream;
    ProjectFile::WriteHeader(stream, ProjectHeader{});
    ProjectFile::WriteStartUpObjectId(stream, L"");
    return ProjectFile::WriteToFile(path.wstring(), stream, ownerOnly);
}

// ownerOnly matters for new files alone. An existing file at 0640 stays at 0640 even when the flag
// is set, and one at 0600 stays private without it.
TEST(ProjectFileTest, SaveKeepsTheFilesModeAndNewPrivateFilesAreOwnerOnly) {
    test::TempFolder temp;
    struct Case {
        const char *what;
        bool exists;
        fs::perms before;
        bool ownerOnly;
        fs::perms after;
    } cases[] = {
        {"owner-only file", true, fs::perms(0600), false, fs::perms(0600)},
        {"group-readable file", true, fs::perms(0640), true, fs::perms(0640)},
        {"new file with a password", false, fs::perms::none, true, fs::perms(0600)},
    };
    for (const Case &c : cases) {
        const fs::path path = temp.Path() / (std::string(c.what) + ".tqx");
        if (c.exists) {
            test::WriteFileBytes(path, "OLD");
            // The mode is set explicitly after creation, so the starting point does not depend on
            // the user's umask.
            fs::permissions(path, c.before);
        }
        ASSERT_EQ(SaveSmallFile(path, c.ownerOnly), SceneResult::kOk) << c.what;
        EXPECT_EQ(ModeOf(path), c.after) << c.what;
        EXPECT_NE(test::ReadFileBytes(path), "OLD") << c.what;
    }
    // Without a password a new file takes the user's default mode.
    const mode_t mask = umask(0);
    // The umask can be read only by setting it, so the old value goes back at once, before any
    // file is created.
    umask(mask);
    ASSERT_EQ(SaveSmallFile(temp.Path() / "plain.tqx", false), SceneResult::kOk);
    // With a umask of 022, for example, this is 0666 & ~022 = 0644.
    EXPECT_EQ(ModeOf(temp.Path() / "plain.tqx"), fs::perms(0666 & ~mask));
}

TEST(ProjectFileTest, SaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
    test::TempFolder temp;
    const fs::path target = temp.Path() / "real" / "p.tqx";
    test::WriteFileBytes(target, "OLD");
    fs::permissions(target, fs::perms(0600));
    const fs::path link = temp.Path() / "p.tqx";
    // A relative link is resolved from the folder that holds it, not from the working directory,
    // so the save has to do the same to reach the real file.
    fs::create_symlink(fs::path("real") / "p.tqx", link);
    ASSERT_EQ(SaveSmallFile(link, false), SceneResult::kOk);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real") / "p.tqx");
    // The 17 bytes of an empty project show that the content went to the file behind the link.
    EXPECT_EQ(test::ReadFileByteVector(target).size(), 17u);
    EXPECT_EQ(ModeOf(target), fs::perms(0600));
}

TEST(ProjectFileTest, SaveThroughALinkIntoAMissingFolderFailsAndKeepsTheLink) {
    test::TempFolder temp;
    const fs::path link = temp.Path() / "p.tqx";
    fs::create_symlink(fs::path("gone") / "p.tqx", link);
    EXPECT_EQ(SaveSmallFile(link, false), SceneResult::kCannotWrite);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("gone") / "p.tqx");
    // A save does not create missing folders, not even when a link points into one.
    EXPECT_FALSE(fs::exists(temp.Path() / "gone"));
}

TEST(ProjectFileTest, ASaveRemovesTheTemporariesAKilledSaveLeft) {
    test::TempFolder temp;
    const fs::path project = temp.Path() / "p.tqx";
    // A leftover counts as the project's own if its name is the project's file name, ".tmp" and
    // nothing but digits; "tmp1x" therefore stays.
    struct Entry {
        const char *name;
        bool removed;
    } entries[] = {
        {"p.tqx.tmp123456", true},    // abandoned by a killed save
        {"p.tqx.tmp1x", false},       // not one of ours
        {"other.tqx.tmp42", false},   // another project's
        {"p.tqx.tmp777", false},      // a save in progress holds it
    };
    for (const Entry &entry : entries)
        test::WriteFileBytes(temp.Path() / entry.name, "PARTIAL");
    const int live = ::open((temp.Path() / "p.tqx.tmp777").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    // An flock lock belongs to the open file description, so it conflicts with a second open of
    // the file even within the same process. That lets the test stand in for another running save.
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(SaveSmallFile(project, false), SceneResult::kOk);
    ::close(live);
    for (const Entry &entry : entries)
        EXPECT_EQ(fs::exists(temp.Path() / entry.name), !entry.removed) << entry.name;
    EXPECT_EQ(test::ReadFileByteVector(project).size(), 17u);
}

// The block holds five 4-byte integers, 20 bytes, followed by a marker outside it. Whatever is
// read inside, Finish has to leave the stream at byte 20 of the block, so that the marker comes
// next.
TEST(LayerBlockTest, NextRecordStaysAlignedWhateverTheLayerRead) {
    CMemoryStream stream;
    {
        LayerBlockWriter block(stream);
        for (int32_t i = 0; i < 5; ++i)
            stream.WriteValue(i);
        block.Finish();
    }
    stream.WriteValue(int32_t{0x7777});
    // Covers reading nothing, a part, exactly the block, and 4 bytes too many. With 24 the marker
    // itself has been consumed, so Finish must also move backwards.
    for (int32_t consumed : {0, 17, 20, 24}) {
        CMemoryStream in(stream.GetData(), stream.Tell());
        RecordReader reader(in);
        LayerBlockReader block(reader);
        EXPECT_EQ(block.Length(), 20);
        std::vector<uint8_t> sink(static_cast<size_t>(consumed));
        // Reads straight from the stream, past the RecordReader; both work on the same position.
        in.Read(sink.data(), consumed);
        block.Finish();
        EXPECT_EQ(reader.I32(), 0x7777) << consumed;
        EXPECT_FALSE(reader.Failed());
    }
}

TEST(LayerBlockTest, ImpossibleLengthsMarkTheFileDamaged) {
    // Eight bytes follow the length, so 9 is the smallest length that cannot be right. The
    // extremes would overflow if added to a position unchecked. The minimum is written as a
    // subtraction because 2147483648 does not fit an int literal.
    for (int32_t length : {-1, -2147483647 - 1, 9, 2147483647}) {
        std::vector<uint8_t> bytes(4 + 8, 0);
        std::memcpy(bytes.data(), &length, 4);
        CMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
        RecordReader reader(in);
        LayerBlockReader block(reader);
        EXPECT_TRUE(reader.Failed()) << length;
        EXPECT_EQ(block.Length(), 0);
    }
}

} // namespace
