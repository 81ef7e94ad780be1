/*
 * Reads and writes the bytes of a project file: a plain four-byte version, then the password, the
 * rest of the header, the tree and the start-up id. Saving stores the bytes after the version
 * complemented, and DecodeVersion undoes that in place for versions that use it, so it has to run
 * before anything else is parsed. The read functions share ReadInto, which leaves the choice of
 * memory to its caller. FileBytes draws its memory from a spare block and gives it back, so that
 * successive loads and saves can reuse the same pages.
 */
#include "scene/ProjectFile.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "platform/file/FileReplacement.h"
#include "platform/memory/ReservedBlock.h"
#include "platform/memory/SpareBlock.h"
#include "platform/text/Utf16.h"
#include "scene/ResPacker.h"

namespace fs = std::filesystem;

namespace ProjectFormat {

// Looks at the last four characters only and ignores case: "Map.TQX" gives the tail ".TQX" and the
// extension "tqx". "a.tq" has its dot in the tail too, but leaves "tq" and is refused.
bool HasProjectExtension(const std::wstring &name) {
    if (name.size() < 4)
        return false;
    const std::wstring tail = name.substr(name.size() - 4);
    const size_t dot = tail.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    std::wstring extension = tail.substr(dot + 1);
    for (wchar_t &c : extension)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return extension == L"tqx";
}

} // namespace ProjectFormat

namespace {

// Its own inverse: 0x41 becomes 0xBE and a second pass gives 0x41 again, so one operation both
// encodes and decodes.
void Complement(uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

void ComplementInto(uint8_t *target, const uint8_t *source, size_t count) {
    for (size_t i = 0; i < count; ++i)
        target[i] = static_cast<uint8_t>(~source[i]);
}

// Encoded bytes go to the file a piece at a time through a buffer that stays
// in the cache; the stream is read once and keeps its bytes.
constexpr size_t kEncodedPiece = 256 * 1024;

struct FileCloser {
    void operator()(FILE *file) const {
        if (file != nullptr)
            std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

} // namespace

// ReadPassword and ReadHeaderRest take these fields back in exactly this order. No field carries a
// tag, so a change here needs the same change there, tied to a version.
void ProjectFile::WriteHeader(CMemoryStream &stream, const ProjectHeader &header) {
    stream.WriteValue(header.version);
    stream.WriteWString(header.password);
    if (ProjectFormat::HasXmlInfo(header.version))
        stream.WriteWString(header.xmlInfo);
    const uint8_t terrainFlag = header.hasTerrain ? 1 : 0;
    stream.WriteValue(terrainFlag);
    if (header.hasTerrain) {
        stream.WriteWString(header.terrainPath);
        stream.WriteWString(header.terrainPassword);
        stream.WriteValue(header.showDem);
        stream.WriteValue(header.domLayer);
    }
}

void ProjectFile::WriteStartUpObjectId(CMemoryStream &stream, const std::wstring &id) {
    stream.WriteWString(id);
}

long ProjectFile::WriteToFile(const std::wstring &path, CMemoryStream &stream, bool ownerOnly) {
    // The write position counts as the length, so the stream must still stand at its end; a stream
    // moved back would be saved cut short.
    const int32_t length = stream.Tell();
    if (path.empty() || length < 4)
        return SceneResult::kCannotWrite;
    platform::FileReplacement file(path, platform::FileReplacement::Links::FollowToTarget,
                                   ownerOnly ? 0600 : 0666);
    if (!file.IsOpen())
        return SceneResult::kCannotWrite;
    const uint8_t *const bytes = stream.GetData();
    const auto total = static_cast<size_t>(length);
    std::vector<uint8_t> piece(std::min(kEncodedPiece, total));
    bool written = file.Write(bytes, 4);
    // The version has gone out plain, so encoding starts at byte 4. A stream of 614400 bytes is
    // written as 4, 262144, 262144 and 90108 bytes.
    for (size_t done = 4; written && done < total;) {
        const size_t count = std::min(kEncodedPiece, total - done);
        ComplementInto(piece.data(), bytes + done, count);
        written = file.Write(piece.data(), count);
        done += count;
    }
    // Commit is reached only when every piece was written; after a failed write the replacement is
    // left uncommitted.
    return written && file.Commit() ? SceneResult::kOk : SceneResult::kCannotWrite;
}

namespace {

// What a block made for a file reserves: room for any stream too, so the
// block serves a later save as the kept block (address space only).
constexpr size_t kFileBlockCapacity = static_cast<size_t>(std::numeric_limits<int32_t>::max());

} // namespace

FileBytes::FileBytes() = default;

FileBytes::~FileBytes() {
    platform::KeepSpareBlock(std::move(m_block));
}

// Gives up the old contents first, so the block just handed back may be the one taken again. Size
// stays 0 until ReadWholeFile knows how much was read. A capacity of 0 succeeds with null data.
bool FileBytes::Allocate(size_t capacity) {
    platform::KeepSpareBlock(std::move(m_block));
    m_block.reset();
    m_data = nullptr;
    m_size = 0;
    if (capacity == 0)
        return true;
    // The block of an earlier load or save, when kept, has its pages in place.
    std::unique_ptr<platform::ReservedBlock> block = platform::TakeSpareBlock(capacity);
    if (!block)
        block = std::make_unique<platform::ReservedBlock>(std::max(capacity, kFileBlockCapacity));
    // On failure the new block is still local and ends here, which leaves the object empty.
    if (!block->Commit(capacity))
        return false;
    m_block = std::move(block);
    m_data = m_block->Data();
    return true;
}

// Calls allocate once with the file's size and reads into the pointer it answers. bytesRead is 0
// on each failure, so callers can size their buffer by it without looking at the result.
template <class Allocate>
long ProjectFile::ReadInto(const fs::path &source, Allocate &&allocate, size_t &bytesRead) {
    bytesRead = 0;
    if (source.empty())
        return SceneResult::kNothingToRead;
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        return SceneResult::kNothingToRead;
    FilePtr file(std::fopen(source.c_str(), "rb"));
    if (!file)
        return SceneResult::kNothingToRead;
    // Measured after opening; bytes added to the file later are not read, because the read asks
    // for this size at most.
    const uintmax_t size = fs::file_size(source, ec);
    if (ec)
        return SceneResult::kNothingToRead;
    if (size > ProjectFormat::kMaxFileSize)
        return SceneResult::kCannotWrite;
    // An empty file may get a null pointer, as an empty vector can give, and still counts as read.
    uint8_t *const target = allocate(static_cast<size_t>(size));
    if (target == nullptr && size != 0)
        return SceneResult::kNothingToRead;
    // A file that shrank while being read is taken as far as it went.
    bytesRead = size == 0 ? 0 : std::fread(target, 1, static_cast<size_t>(size), file.get());
    return SceneResult::kOk;
}

long ProjectFile::ReadWholeFile(const std::wstring &path, std::vector<uint8_t> &bytes) {
    bytes.clear();
    size_t got = 0;
    const long result = ReadInto(
        ResourcePath::FsPath(path),
        [&](size_t size) {
            bytes.resize(size);
            return bytes.data();
        },
        got);
    // Cuts the buffer to what was really read: 1000 bytes allocated and 900 read leave 900, and a
    // failure leaves none.
    bytes.resize(got);
    return result;
}

long ProjectFile::ReadWholeFile(const std::wstring &path, FileBytes &bytes) {
    return ReadWholeFile(ResourcePath::FsPath(path), bytes);
}

long ProjectFile::ReadWholeFile(const fs::path &path, FileBytes &bytes) {
    bytes.Allocate(0);
    size_t got = 0;
    const long result = ReadInto(
        path, [&](size_t size) { return bytes.Allocate(size) ? bytes.data() : nullptr; }, got);
    // The size is the count read, not the capacity allocated, so the unread end of the block stays
    // out of view.
    bytes.m_size = result == SceneResult::kOk ? got : 0;
    return result;
}

long ProjectFile::DecodeVersion(std::vector<uint8_t> &bytes, uint32_t &version) {
    return DecodeVersion(bytes.data(), bytes.size(), version);
}

long ProjectFile::DecodeVersion(FileBytes &bytes, uint32_t &version) {
    return DecodeVersion(bytes.data(), bytes.size(), version);
}

// Run it once for each buffer: a second call would complement the plain bytes again. A refused
// version leaves the buffer as it was read.
long ProjectFile::DecodeVersion(uint8_t *bytes, size_t size, uint32_t &version) {
    version = 0xFFFFFFFFu;
    CMemoryStream stream(bytes, static_cast<int32_t>(size));
    stream.ReadValue(version);
    if (version > ProjectFormat::kCurrentVersion)
        return SceneResult::kUnsupportedVersion;
    if (ProjectFormat::IsComplemented(version))
        Complement(bytes + 4, size - 4);
    return SceneResult::kOk;
}

bool ProjectFile::ConstantTimeEquals(const std::wstring &a, const std::wstring &b) {
    // Lengths are public (the file stores the count in front); the text is
    // compared without an early exit so timing tells nothing about it.
    if (a.size() != b.size())
        return false;
    // Differing bits are gathered with OR and never cleared: 'a' against 'b' leaves 0x61 ^ 0x62 =
    // 3, whatever follows.
    uint32_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<uint32_t>(a[i]) ^ static_cast<uint32_t>(b[i]);
    return difference == 0;
}

PasswordCheck ProjectFile::ReadPassword(RecordReader &reader, const std::wstring &given,
                                        std::wstring *stored) {
    // The stored count is read on its own and the position put back, because WStr needs to start
    // at the count again.
    const int32_t position = reader.Stream().Tell();
    const int32_t count = reader.I32();
    reader.Stream().Seek(position);
    const std::wstring text = reader.WStr();
    if (stored != nullptr)
        *stored = text;
    // The file counts UTF-16 units, so the given password is measured in them too: where wchar_t
    // has 32 bits, a character above U+FFFF is one wchar_t but two units.
    const std::u16string givenUnits = platform::WideToUtf16(given);
    if (reader.Failed())
        return PasswordCheck::Damaged;
    // Tested after Failed, so that a cut-off file is reported as damaged and not as a wrong
    // password. A negative count compares as 0.
    if (std::max(count, 0) != static_cast<int32_t>(givenUnits.size()))
        return PasswordCheck::WrongLength;
    return ConstantTimeEquals(text, given) ? PasswordCheck::Match : PasswordCheck::WrongText;
}

// The reader must stand just behind the password and header.version must be set. On failure some
// fields may already be filled, so the header is usable only when this answers true or the reader
// reports no failure.
bool ProjectFile::ReadHeaderRest(RecordReader &reader, ProjectHeader &header) {
    if (ProjectFormat::HasXmlInfo(header.version))
        header.xmlInfo = reader.WStr();
    header.hasTerrain = reader.U8() != 0;
    if (header.hasTerrain) {
        header.terrainPath = reader.WStr();
        header.terrainPassword = reader.WStr();
        header.showDem = reader.U8();
        header.domLayer = reader.U8();
    }
    return !reader.Failed();
}

// Versions without the id answer an empty string and leave the reader where it was; Load then
// skips the start-up object.
std::wstring ProjectFile::ReadStartUpObjectId(RecordReader &reader, uint32_t version) {
    if (!ProjectFormat::HasStartUpObjectId(version))
        return {};
    return reader.WStr();
}
