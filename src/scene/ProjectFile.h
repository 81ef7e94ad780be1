#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scene/CMemoryStream.h"
#include "scene/RecordReader.h"
#include "scene/SceneTypes.h"

// Version gates of the project and group file ("tqx"). One place, used by
// the writer and the reader alike.
namespace ProjectFormat {
inline constexpr uint32_t kCurrentVersion = 10;
// Larger files are refused before anything is allocated for them.
inline constexpr uint64_t kMaxFileSize = 1ull << 30;
inline bool IsComplemented(uint32_t version) {
    return version >= 10;
}
inline bool HasStartUpObjectId(uint32_t version) {
    return version > 8;
}
inline bool HasXmlInfo(uint32_t version) {
    return version > 7;
}
// True when the text after the dot in the last four characters is "tqx" in
// any case.
bool HasProjectExtension(const std::wstring &name);
} // namespace ProjectFormat

namespace platform {
class ReservedBlock;
}

// The fields in front of the tree: password, XML information and the
// terrain block.
struct ProjectHeader {
    uint32_t version = ProjectFormat::kCurrentVersion;
    std::wstring password;
    std::wstring xmlInfo;
    bool hasTerrain = false;
    std::wstring terrainPath;
    std::wstring terrainPassword;
    uint8_t showDem = 0;
    uint8_t domLayer = 0;
};

// A whole file's bytes, read into a reserved block (platform::ReservedBlock):
// a project of tens of megabytes is neither zero-filled before the read nor
// faulted in a small page at a time.
class FileBytes {
public:
    FileBytes();
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    uint8_t *data() { return m_data; }
    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    friend class ProjectFile;
    // Room for `capacity` bytes, the old ones dropped; false when no memory
    // can be had.
    bool Allocate(size_t capacity);

    std::unique_ptr<platform::ReservedBlock> m_block;
    uint8_t *m_data = nullptr;
    size_t m_size = 0;
};

// Damaged: the file ends inside the stored password.
enum class PasswordCheck { Match, WrongLength, WrongText, Damaged };

// The byte layer of project and group files: the header, the complement
// encoding, the start-up object id and safe whole-file input and output. The
// tree between header and start-up id is the business of the record visitors.
class ProjectFile {
public:
    // Version, password, XML information (when the version has it) and the
    // terrain flag with its block.
    static void WriteHeader(CMemoryStream &stream, const ProjectHeader &header);
    static void WriteStartUpObjectId(CMemoryStream &stream, const std::wstring &id);

    // Complements every byte after the version and writes the written part of
    // the stream to a temporary file beside path, which replaces path only
    // once every byte is on disk. Anything less leaves the old file as it was
    // and answers kCannotWrite. An existing file keeps its permission bits,
    // and a path that is a symbolic link has the link's target replaced. A
    // new file is readable by its owner only when `ownerOnly` (a project with
    // a password), else it takes the user's default mode.
    static long WriteToFile(const std::wstring &path, CMemoryStream &stream,
                            bool ownerOnly = false);

    // Reads a whole file: kNothingToRead when it cannot be opened, kCannotWrite
    // (file too large) above the size limit.
    static long ReadWholeFile(const std::wstring &path, std::vector<uint8_t> &bytes);
    static long ReadWholeFile(const std::wstring &path, FileBytes &bytes);
    static long ReadWholeFile(const std::filesystem::path &path, FileBytes &bytes);
    // Reads the version and, for complemented versions, decodes the rest of
    // the buffer in place. A file shorter than four bytes reads as a huge
    // version: kUnsupportedVersion, as for every version above the current.
    static long DecodeVersion(std::vector<uint8_t> &bytes, uint32_t &version);
    static long DecodeVersion(FileBytes &bytes, uint32_t &version);

    // Reads the stored password and compares it with the given one; the text
    // comparison takes the same time wherever the first difference lies.
    static PasswordCheck ReadPassword(RecordReader &reader, const std::wstring &given,
                                      std::wstring *stored = nullptr);
    // XML information (when the version has it) and the terrain block into
    // header; false when the file ends or is damaged inside them.
    static bool ReadHeaderRest(RecordReader &reader, ProjectHeader &header);
    static std::wstring ReadStartUpObjectId(RecordReader &reader, uint32_t version);

    static bool ConstantTimeEquals(const std::wstring &a, const std::wstring &b);

private:
    // Reads the file into the buffer `allocate(size)` gives (null: no memory);
    // `bytesRead` is what arrived.
    template <class Allocate>
    static long ReadInto(const std::filesystem::path &path, Allocate &&allocate, size_t &bytesRead);
    static long DecodeVersion(uint8_t *bytes, size_t size, uint32_t &version);
};
