#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KelvoranWriter;

// One blob to put into a store: what it is, under which id, from which file.
struct ImportEntry {
    enum class Kind { Texture, Model, Route, SpatialIndex, FeatureBlock };
    Kind kind = Kind::Texture;
    // Blob id; for a spatial index scene id << 32 | node id; for a feature
    // block the block id.
    uint64_t id = 0;
    // The feature layer of a block.
    int32_t layer = 0;
    std::string path;
    // Manifest line (0 for entries from the command line).
    size_t line = 0;
};

// Turns input files into the blobs the loaders read and puts them into a
// store; what the store tool runs. Every input is checked before it is
// written: a refused input names itself and why.
class StoreImporter {
public:
    // Manifest lines: "texture ID FILE", "model ID FILE", "route ID FILE",
    // "index SCENE NODE FILE", "block LAYER BLOCK FILE"; blank lines and
    // lines starting with '#' are skipped. Ids in decimal or 0x hex. Relative
    // file paths are taken from `baseFolder`.
    static bool ParseManifest(const std::string &text, const std::string &baseFolder,
                              std::vector<ImportEntry> &entries, std::string &error);
    // Inputs larger than this are refused before they are read.
    static constexpr size_t kMaxInputBytes = size_t(256) << 20;
    // The bytes of an input file (a UTF-8 path): a regular file of at most
    // kMaxInputBytes; `why` (optional) says why another is refused.
    static bool ReadInput(const std::string &path, std::vector<uint8_t> &bytes,
                          std::string *why = nullptr);
    // Refuses entries whose files lie outside `folder` (links followed): a
    // manifest names only files beside it unless its user asks otherwise.
    static bool ConfineToFolder(const std::vector<ImportEntry> &entries, const std::string &folder,
                                std::string &error);
    // A number in decimal or 0x hex that fits 64 bits.
    static bool ParseId(const std::string &text, uint64_t &value);

    // The blob of an entry from its file's bytes: textures become texture
    // blobs (a DDS file kind 1, a JPEG or PNG image kind 2), models, routes
    // and spatial indexes a zlib envelope, feature blocks stay as they are.
    static bool BuildBlob(const ImportEntry &entry, const std::vector<uint8_t> &file,
                          std::vector<uint8_t> &blob, std::string &error);

    explicit StoreImporter(KelvoranWriter &writer) : m_writer(writer) {}
    bool Put(const ImportEntry &entry, const std::vector<uint8_t> &blob, std::string &error);
    // Reads, checks and puts every entry in one transaction: all or nothing.
    // `progress` gets (done, total) after each entry.
    bool Import(const std::vector<ImportEntry> &entries,
                const std::function<void(size_t, size_t)> &progress, std::string &error);

private:
    KelvoranWriter &m_writer;
};

// A one-line progress bar for a terminal: "[#####     ]  50% 5000/10000".
std::string ProgressBar(size_t done, size_t total, size_t width = 40);
