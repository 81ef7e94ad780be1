/*
 * Turns input files into store blobs and writes them in one batch. Manifest text goes through
 * ParseManifest into a list of entries, which ConfineToFolder can then hold to one folder; Import
 * reads each file, converts it with BuildBlob and hands the result to the writer through Put.
 * Failures come back as false with an error text, and the first one ends the run. Import does not
 * call ConfineToFolder itself, so a caller that wants the restriction runs it beforehand. The
 * importer keeps no state but the writer reference, which must outlive it.
 */
#include "platform/dataengine/StoreImporter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "platform/file/File.h"
#include "platform/quintor/CQuintor.h"
#include "platform/text/Utf16.h"

namespace {

std::string Describe(const ImportEntry &entry) {
    std::string text = entry.path;
    if (entry.line)
        text = "line " + std::to_string(entry.line) + " (" + entry.path + ")";
    return text;
}

bool IsPowerOfTwo(int side) {
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8. Zero
    // would pass that test too, hence the check for a positive side.
    return side > 0 && (side & (side - 1)) == 0;
}

constexpr int kMaxTextureSide = 4096;

// Texture sides the loaders take: powers of two the texture key can hold.
bool CheckSides(const ImportEntry &entry, int width, int height, std::string &error) {
    // The limit itself is excluded, so the largest side accepted is 2048. Width and height are
    // tested separately and need not be equal.
    if (IsPowerOfTwo(width) && IsPowerOfTwo(height) && width < kMaxTextureSide &&
        height < kMaxTextureSide)
        return true;
    error = Describe(entry) + ": texture sides must be powers of two below 4096, not " +
            std::to_string(width) + " x " + std::to_string(height);
    return false;
}

bool BuildTexture(const ImportEntry &entry, const std::vector<uint8_t> &file,
                  std::vector<uint8_t> &blob, std::string &error) {
    const CQuintor &decoder = CQuintor::Instance();
    int width = 0, height = 0;
    // The size test comes first so that memcmp never reads past a file shorter than the four-byte
    // magic. Whatever lacks the magic is tried as a compressed image below.
    if (file.size() >= 4 && std::memcmp(file.data(), "DDS ", 4) == 0) {
        uint32_t glFormat = 0;
        if (file.size() > kMaxBlobUnpackedBytes) {
            error = Describe(entry) + ": DDS file larger than 20 MB";
            return false;
        }
        if (!decoder.GetDDSDataInfo(file.data(), file.size(), glFormat, width, height, true)) {
            error = Describe(entry) + ": damaged or truncated DDS file, or a layout without a "
                                      "GL format";
            return false;
        }
        // A header that parses is not enough: the decoder can report other GL formats, and only
        // these three go into a blob.
        if (glFormat != CQuintor::kDXT1 && glFormat != CQuintor::kDXT3 &&
            glFormat != CQuintor::kDXT5) {
            error = Describe(entry) + ": DDS textures must be DXT1 (without alpha), DXT3 or DXT5";
            return false;
        }
        if (!CheckSides(entry, width, height, error))
            return false;
        blob = TextureBlob::MakeDDS(file.data(), file.size());
        return true;
    }
    int channels = 0;
    if (!decoder.GetCompressDataInfo(file.data(), file.size(), channels, width, height, false)) {
        error = Describe(entry) + ": neither a DDS file nor an image this tool reads";
        return false;
    }
    if (!CheckSides(entry, width, height, error))
        return false;
    // The blob keeps the image file's own bytes together with the size it will have once converted
    // to DXT, so the 20 MB limit is applied to that later size and not to the file. Four channels
    // select DXT5, any other count DXT1. The limit also keeps the cast to 32 bits below lossless.
    const size_t converted = CQuintor::ConvertedSize(
        width, height, channels == 4 ? CQuintor::kOutputDXT5 : CQuintor::kOutputDXT1);
    if (converted == 0 || converted > kMaxBlobUnpackedBytes) {
        error = Describe(entry) + ": converted texture larger than 20 MB";
        return false;
    }
    blob = TextureBlob::MakeImage(file.data(), file.size(), uint32_t(converted));
    return true;
}

} // namespace

bool StoreImporter::ReadInput(const std::string &path, std::vector<uint8_t> &bytes,
                              std::string *why) {
    std::string text;
    const platform::ReadRefusal refusal =
        platform::ReadRegularFile(platform::Utf8ToWide(path), kMaxInputBytes, text);
    // On a refusal `bytes` keeps its former content, so callers must look at the return value
    // before using it.
    if (refusal != platform::ReadRefusal::None) {
        if (why)
            *why = refusal == platform::ReadRefusal::NotRegular ? "not a regular file"
                   : refusal == platform::ReadRefusal::TooLarge
                       ? "larger than " + std::to_string(kMaxInputBytes >> 20) + " MB"
                       : "missing or unreadable";
        return false;
    }
    bytes.assign(text.begin(), text.end());
    return true;
}

bool StoreImporter::ConfineToFolder(const std::vector<ImportEntry> &entries,
                                    const std::string &folder, std::string &error) {
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path root = fs::weakly_canonical(folder.empty() ? "." : folder, failed);
    if (failed) {
        error = "cannot resolve the folder " + folder;
        return false;
    }
    for (const ImportEntry &entry : entries) {
        // Only the part of the path that exists has its links resolved; the rest is normalized as
        // text. A missing file inside the folder therefore passes here and is refused later by
        // ReadInput.
        const fs::path file = fs::weakly_canonical(entry.path, failed);
        // Paths are compared component by component, not as strings: with root /data/set,
        // /data/set/a.dds matches the whole root and has a component left over, while
        // /data/settings/a.dds differs at the second name. A file path equal to the root has
        // nothing left over and is refused.
        const auto [rootEnd, fileAt] =
            std::mismatch(root.begin(), root.end(), file.begin(), file.end());
        if (failed || rootEnd != root.end() || fileAt == file.end()) {
            error = Describe(entry) + ": outside the manifest's folder " + root.string();
            return false;
        }
    }
    return true;
}

bool StoreImporter::ParseId(const std::string &text, uint64_t &value) {
    // stoull accepts a leading minus and wraps the value around, so "-1" would turn into the
    // largest 64-bit id without this test.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    try {
        size_t used = 0;
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        value = std::stoull(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
        // stoull stops quietly at the first character it cannot use, so the count must cover all
        // the digits: "12x" uses 2 of 3 and fails, "0x10" uses both characters after the prefix
        // and gives 16. The base is fixed, so "010" is 10 and not octal.
        return used == (hex ? text.size() - 2 : text.size());
    } catch (const std::exception &) {
        // Text without digits and numbers beyond 64 bits both arrive here as exceptions.
        return false;
    }
}

bool StoreImporter::ParseManifest(const std::string &text, const std::string &baseFolder,
                                  std::vector<ImportEntry> &entries, std::string &error) {
    entries.clear();
    std::istringstream lines(text);
    std::string line;
    size_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Files with CRLF line ends leave a '\r' behind. The blank-line test below skips only
        // spaces and tabs, so an empty line would otherwise be taken for an unknown kind.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::istringstream fields(line);
        std::string kind, first, second, third, extra;
        fields >> kind >> first >> second;
        const bool twoIds = kind == "index" || kind == "block";
        if (twoIds)
            fields >> third;
        // Anything after the path lands in `extra` and refuses the line. Fields split at
        // whitespace, so a file name containing a space is refused as well.
        fields >> extra;
        const std::string &path = twoIds ? third : second;
        ImportEntry entry;
        entry.line = number;
        const std::string where = "manifest line " + std::to_string(number) + ": ";
        if (kind == "texture")
            entry.kind = ImportEntry::Kind::Texture;
        else if (kind == "model")
            entry.kind = ImportEntry::Kind::Model;
        else if (kind == "route")
            entry.kind = ImportEntry::Kind::Route;
        else if (kind == "index")
            entry.kind = ImportEntry::Kind::SpatialIndex;
        else if (kind == "block")
            entry.kind = ImportEntry::Kind::FeatureBlock;
        else {
            error = where + "unknown kind \"" + kind + "\" (texture, model, route, index or block)";
            return false;
        }
        if (path.empty() || !extra.empty()) {
            error = where + (twoIds ? "expected \"" + kind + " ID ID FILE\""
                                    : "expected \"" + kind + " ID FILE\"");
            return false;
        }
        uint64_t a = 0, b = 0;
        if (!ParseId(first, a) || (twoIds && !ParseId(second, b))) {
            error = where + "ids are decimal or 0x hex numbers";
            return false;
        }
        if (entry.kind == ImportEntry::Kind::SpatialIndex) {
            if (a > 0xFFFFFFFFu || b > 0xFFFFFFFFu) {
                error = where + "scene and node ids are 32-bit";
                return false;
            }
            // Both halves were checked to fit 32 bits, so neither spills into the other: scene 2
            // and node 3 give 2 << 32 | 3 = 8589934595.
            entry.id = a << 32 | b;
        } else if (entry.kind == ImportEntry::Kind::FeatureBlock) {
            if (a > 0x7FFFFFFF) {
                error = where + "feature layer ids are 31-bit";
                return false;
            }
            entry.layer = int32_t(a);
            entry.id = b;
        } else {
            entry.id = a;
        }
        entry.path = path.front() == '/' || baseFolder.empty() ? path : baseFolder + "/" + path;
        entries.push_back(std::move(entry));
    }
    return true;
}

bool StoreImporter::BuildBlob(const ImportEntry &entry, const std::vector<uint8_t> &file,
                              std::vector<uint8_t> &blob, std::string &error) {
    if (file.empty()) {
        error = Describe(entry) + ": empty file";
        return false;
    }
    switch (entry.kind) {
    case ImportEntry::Kind::Texture:
        return BuildTexture(entry, file, blob, error);
    case ImportEntry::Kind::FeatureBlock:
        // Blocks return before the 20 MB check, so their size is bounded only by what ReadInput
        // lets through.
        blob = file;
        return true;
    default:
        break;
    }
    if (file.size() > kMaxBlobUnpackedBytes) {
        error = Describe(entry) + ": payload larger than 20 MB";
        return false;
    }
    // Textures and blocks have already returned, which leaves three kinds here. The last branch
    // takes whatever is neither route nor model, so a new Kind would silently be wrapped as a
    // spatial index unless it gets a case of its own.
    const uint8_t kind = entry.kind == ImportEntry::Kind::Route   ? BlobEnvelope::kRoute
                         : entry.kind == ImportEntry::Kind::Model ? BlobEnvelope::kModel
                                                                  : BlobEnvelope::kSpatialIndex;
    blob = BlobEnvelope::Make(kind, file.data(), file.size(), true);
    return true;
}

bool StoreImporter::Put(const ImportEntry &entry, const std::vector<uint8_t> &blob,
                        std::string &error) {
    bool done = false;
    switch (entry.kind) {
    case ImportEntry::Kind::Texture:
        done = m_writer.PutBlob(kelvoran::BlobTable::Texture, entry.id, blob.data(), blob.size());
        break;
    case ImportEntry::Kind::Model:
        done = m_writer.PutBlob(kelvoran::BlobTable::Model, entry.id, blob.data(), blob.size());
        break;
    case ImportEntry::Kind::Route:
        done = m_writer.PutBlob(kelvoran::BlobTable::Animation, entry.id, blob.data(), blob.size());
        break;
    case ImportEntry::Kind::SpatialIndex:
        done =
            m_writer.PutBlob(kelvoran::BlobTable::SpatialIndex, entry.id, blob.data(), blob.size());
        break;
    case ImportEntry::Kind::FeatureBlock:
        done = m_writer.PutFeatureData(entry.layer, entry.id, blob.data(), blob.size());
        break;
    }
    // The writer's message is copied into `error` here, before Import rolls the batch back.
    if (!done)
        error = Describe(entry) + ": the store refused it: " + m_writer.LastError();
    return done;
}

bool StoreImporter::Import(const std::vector<ImportEntry> &entries,
                           const std::function<void(size_t, size_t)> &progress,
                           std::string &error) {
    if (!m_writer.BeginBatch()) {
        error = "cannot start writing the store: " + m_writer.LastError();
        return false;
    }
    // Both buffers live outside the loop so that their memory can be reused from one entry to the
    // next.
    std::vector<uint8_t> file, blob;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ImportEntry &entry = entries[i];
        std::string why;
        if (!ReadInput(entry.path, file, &why)) {
            error = Describe(entry) + ": cannot read the file (" + why + ")";
            m_writer.RollbackBatch();
            return false;
        }
        if (!BuildBlob(entry, file, blob, error) || !Put(entry, blob, error)) {
            m_writer.RollbackBatch();
            return false;
        }
        // Progress runs before the commit, so reaching the total does not yet mean that the
        // entries are stored.
        if (progress)
            progress(i + 1, entries.size());
    }
    if (!m_writer.CommitBatch()) {
        error = "cannot commit the import: " + m_writer.LastError();
        return false;
    }
    return true;
}

std::string ProgressBar(size_t done, size_t total, size_t width) {
    // An empty job shows a full bar at 100%. Divisions round down: 1 of 3 at width 40 fills 13
    // cells and shows 33%. `done` must not exceed `total`, since the unsigned padding below is
    // width minus filled.
    const size_t filled = total ? done * width / total : width;
    const size_t percent = total ? done * 100 / total : 100;
    std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] ";
    std::string number = std::to_string(percent);
    bar += std::string(3 - std::min<size_t>(3, number.size()), ' ') + number + "% " +
           std::to_string(done) + "/" + std::to_string(total);
    return bar;
}
