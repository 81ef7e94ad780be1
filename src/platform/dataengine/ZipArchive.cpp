/*
 * Reads and builds zip archives entirely in memory by giving minizip file callbacks that work on a
 * MemoryStream instead of a disk file. The reader walks the central directory once in its
 * constructor; later lookups jump to a remembered position, check the declared sizes and then
 * unpack. The writer's callbacks grow a vector, which Finish moves out after closing the archive.
 * minizip keeps a pointer to the stream, so the stream sits on the heap and is deleted after the
 * archive handle is closed. The reader's const methods still move minizip's current entry and the
 * stream position, so calls on one reader must not overlap.
 */
#include "platform/dataengine/ZipArchive.h"

#include "platform/dataengine/BlobCodec.h"

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cstring>

namespace {

// One growable buffer behind minizip's file callbacks: read-only over the
// caller's bytes, or writing into its own vector.
struct MemoryStream {
    const uint8_t *readData = nullptr;
    // Non-null makes the stream writable; the write and seek callbacks decide by this pointer.
    std::vector<uint8_t> *writeData = nullptr;
    // Fixed for a reader; brought up to the vector's size after each write.
    size_t size = 0;
    size_t position = 0;
    bool failed = false;

    // Fetched anew for each read, because growing the vector can move its data.
    const uint8_t *Bytes() const { return writeData ? writeData->data() : readData; }
};

// The name and mode are ignored: opaque is already the stream, and returning it makes it the
// handle the other callbacks receive.
voidpf ZCALLBACK OpenStream(voidpf opaque, const void *, int) {
    auto *stream = static_cast<MemoryStream *>(opaque);
    stream->position = 0;
    return stream;
}

uLong ZCALLBACK ReadStream(voidpf, voidpf handle, void *buffer, uLong count) {
    auto *stream = static_cast<MemoryStream *>(handle);
    // A writable stream may stand past its end, so the position is clamped to keep the subtraction
    // from wrapping. With size 100 and position 90, a request for 64 bytes yields 10.
    const size_t left = stream->size - std::min(stream->position, stream->size);
    const size_t take = std::min<size_t>(count, left);
    if (take)
        std::memcpy(buffer, stream->Bytes() + stream->position, take);
    stream->position += take;
    return uLong(take);
}

uLong ZCALLBACK WriteStream(voidpf, voidpf handle, const void *buffer, uLong count) {
    auto *stream = static_cast<MemoryStream *>(handle);
    if (!stream->writeData) {
        stream->failed = true;
        return 0;
    }
    std::vector<uint8_t> &bytes = *stream->writeData;
    // A write inside the existing bytes overwrites them, which minizip needs when it goes back to
    // fill in an entry's header. With 100 bytes held and position 90, writing 30 bytes grows the
    // vector to 120.
    if (stream->position + count > bytes.size())
        bytes.resize(stream->position + count);
    std::memcpy(bytes.data() + stream->position, buffer, count);
    stream->position += count;
    stream->size = bytes.size();
    return count;
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf handle) {
    return static_cast<MemoryStream *>(handle)->position;
}

// minizip wants 0 on success.
long ZCALLBACK SeekStream(voidpf, voidpf handle, ZPOS64_T offset, int origin) {
    auto *stream = static_cast<MemoryStream *>(handle);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = stream->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = stream->size;
    const uint64_t target = base + offset;
    // The offset is unsigned, so a sum that wraps shows as a target below the base. A reader may
    // stand exactly at its end but not beyond; a writer may go beyond, and the next write fills
    // the gap with zeros.
    if (target < base || (!stream->writeData && target > stream->size))
        return -1;
    stream->position = size_t(target);
    return 0;
}

// Nothing is released here: the reader or writer owns the stream and deletes it in its destructor.
int ZCALLBACK CloseStream(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK ErrorStream(voidpf, voidpf handle) {
    return static_cast<MemoryStream *>(handle)->failed ? 1 : 0;
}

zlib_filefunc64_def Callbacks(MemoryStream *stream) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenStream;
    functions.zread_file = ReadStream;
    functions.zwrite_file = WriteStream;
    functions.ztell64_file = TellStream;
    functions.zseek64_file = SeekStream;
    functions.zclose_file = CloseStream;
    functions.zerror_file = ErrorStream;
    functions.opaque = stream;
    return functions;
}

// True when the archive's bytes can hold what an entry declares: its packed
// data within the archive, and an unpacked size that data can give (stored
// data is as long as it is packed). Checked before the unpacked size is
// allocated.
bool SizeBackedByBytes(const unz_file_info64 &info, size_t archiveBytes) {
    if (info.compressed_size > archiveBytes)
        return false;
    // Method 0 is stored data, so 500 declared bytes over 200 packed ones are refused. Every other
    // method is held to the deflate limit.
    if (info.compression_method == 0)
        return info.uncompressed_size <= info.compressed_size;
    return DeflateCanYield(info.compressed_size, info.uncompressed_size);
}

} // namespace

struct ZipArchiveReader::Memory : MemoryStream {};
// writeData points at this object's own vector, so the object must stay where it was allocated.
struct ZipArchiveWriter::Memory : MemoryStream {
    std::vector<uint8_t> bytes;
};

// The bytes are used in place, not copied, so the caller must keep them alive as long as the
// reader. Null data counts as empty and leaves m_archive null with no entries.
ZipArchiveReader::ZipArchiveReader(const uint8_t *data, size_t length) : m_memory(new Memory) {
    m_memory->readData = data;
    m_memory->size = data ? length : 0;
    zlib_filefunc64_def functions = Callbacks(m_memory);
    if (m_memory->size)
        m_archive = unzOpen2_64("memory", &functions);
    if (!m_archive)
        return;
    // The entry count the end record declares is not trusted: a 98-byte file
    // can declare a billion entries. The central directory is walked once and
    // each entry that is really there is remembered, so the count is bounded
    // by the bytes and reaching an entry costs one seek, not a walk from the
    // first.
    for (int status = unzGoToFirstFile(m_archive);
         status == UNZ_OK && m_entries.size() < kMaxEntries; status = unzGoToNextFile(m_archive)) {
        unz64_file_pos position{};
        if (unzGetFilePos64(m_archive, &position) != UNZ_OK)
            break;
        m_entries.push_back({position.pos_in_zip_directory, position.num_of_file});
    }
}

ZipArchiveReader::~ZipArchiveReader() {
    // Closing calls back into the stream, so it must come before the delete.
    if (m_archive)
        unzClose(m_archive);
    delete m_memory;
}

int ZipArchiveReader::EntryCount() const {
    return int(m_entries.size());
}

bool ZipArchiveReader::GoToEntry(int index) const {
    if (!m_archive || index < 0 || size_t(index) >= m_entries.size())
        return false;
    const unz64_file_pos position{m_entries[size_t(index)].directoryOffset,
                                  m_entries[size_t(index)].number};
    return unzGoToFilePos64(m_archive, &position) == UNZ_OK;
}

std::string ZipArchiveReader::EntryName(int index) const {
    // The first query only fetches the name's length; the second fills a string of exactly that
    // length.
    unz_file_info64 info{};
    if (!GoToEntry(index) ||
        unzGetCurrentFileInfo64(m_archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return {};
    // Zip names are at most 65535 bytes (a 16-bit field).
    std::string name(size_t(info.size_filename), '\0');
    if (unzGetCurrentFileInfo64(m_archive, &info, name.data(), uLong(name.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return {};
    return name;
}

// A refusal before the entry is opened leaves the output as it was; a failure after that clears
// it, so partial data is not handed out.
bool ZipArchiveReader::ReadEntry(int index, std::vector<uint8_t> &bytes) const {
    if (!GoToEntry(index))
        return false;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(m_archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > kMaxEntryBytes || !SizeBackedByBytes(info, m_memory->size))
        return false;
    if (unzOpenCurrentFile(m_archive) != UNZ_OK)
        return false;
    bytes.resize(size_t(info.uncompressed_size));
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        // The limit keeps the request, and the count minizip returns, within an int.
        const unsigned chunk = unsigned(std::min<size_t>(bytes.size() - done, 1u << 30));
        const int read = unzReadCurrentFile(m_archive, bytes.data() + done, chunk);
        // Zero before the declared size is reached means the data ended early; a negative value is
        // an unpacking error.
        if (read <= 0) {
            ok = false;
            break;
        }
        done += size_t(read);
    }
    // Closing checks the CRC once the whole entry was read.
    if (unzCloseCurrentFile(m_archive) != UNZ_OK)
        ok = false;
    if (!ok)
        bytes.clear();
    return ok;
}

ZipArchiveWriter::ZipArchiveWriter() : m_memory(new Memory) {
    m_memory->writeData = &m_memory->bytes;
    zlib_filefunc64_def functions = Callbacks(m_memory);
    m_archive = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    m_failed = !m_archive;
}

ZipArchiveWriter::~ZipArchiveWriter() {
    // Still set only when Finish was not called; the archive closed here is dropped with its
    // memory.
    if (m_archive)
        zipClose(m_archive, nullptr);
    delete m_memory;
}

bool ZipArchiveWriter::AddEntry(const std::string &name, const uint8_t *data, size_t length) {
    // A failure sticks: once set, later AddEntry calls and Finish return false as well.
    if (m_failed || length > ZipArchiveReader::kMaxEntryBytes)
        return m_failed = true, false;
    zip_fileinfo info{};
    if (zipOpenNewFileInZip64(m_archive, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, length >= 0xFFFFFFFFu) != ZIP_OK)
        return m_failed = true, false;
    if (length && zipWriteInFileInZip(m_archive, data, unsigned(length)) != ZIP_OK)
        m_failed = true;
    // The entry is closed even after a failed write, so that minizip is not left with an open one.
    if (zipCloseFileInZip(m_archive) != ZIP_OK)
        m_failed = true;
    return !m_failed;
}

bool ZipArchiveWriter::Finish(std::vector<uint8_t> &archive) {
    if (!m_archive)
        return false;
    // Closing writes the central directory, so the bytes are not a complete archive before this.
    const bool closed = zipClose(m_archive, nullptr) == ZIP_OK;
    // Keeps the destructor from closing the archive again and makes a second Finish return false.
    m_archive = nullptr;
    if (!closed || m_failed || m_memory->failed)
        return false;
    archive = std::move(m_memory->bytes);
    return true;
}
