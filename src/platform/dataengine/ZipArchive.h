#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A zip archive held in memory: entries in the archive's own order. Never
// reads outside the given bytes; a damaged archive has no entries, and one
// whose central directory is cut short has the entries before the cut.
class ZipArchiveReader {
public:
    ZipArchiveReader(const uint8_t *data, size_t length);
    ~ZipArchiveReader();
    ZipArchiveReader(const ZipArchiveReader &) = delete;
    ZipArchiveReader &operator=(const ZipArchiveReader &) = delete;

    int EntryCount() const;
    // The name entry `index` carries in the archive; empty for an index out
    // of range or a damaged entry.
    std::string EntryName(int index) const;
    // The unpacked bytes of entry `index`; false for an index out of range,
    // an entry above the size cap or one whose data or checksum is damaged.
    bool ReadEntry(int index, std::vector<uint8_t> &bytes) const;

    // Entries larger than this are refused (no start-up resource is near it).
    static constexpr uint64_t kMaxEntryBytes = 256ull << 20;

private:
    // Makes entry `index` minizip's current one.
    bool GoToEntry(int index) const;

    // Where an entry's record sits in the central directory.
    struct EntryPlace {
        uint64_t directoryOffset;
        uint64_t number;
    };
    // More entries than any archive the engine reads holds.
    static constexpr size_t kMaxEntries = size_t(1) << 20;

    struct Memory;
    Memory *m_memory;
    void *m_archive = nullptr;
    // The entries found in the central directory, in order.
    std::vector<EntryPlace> m_entries;
};

// Builds a zip archive in memory, entries in the order they are added
// (deflated).
class ZipArchiveWriter {
public:
    ZipArchiveWriter();
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter &) = delete;
    ZipArchiveWriter &operator=(const ZipArchiveWriter &) = delete;

    bool AddEntry(const std::string &name, const uint8_t *data, size_t length);
    // Closes the archive and hands its bytes over; false when writing failed.
    bool Finish(std::vector<uint8_t> &archive);

private:
    struct Memory;
    Memory *m_memory;
    void *m_archive = nullptr;
    bool m_failed = false;
};
