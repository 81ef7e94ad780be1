/*
 * Writes frames into an AVI file through the AviFile layer and lets several threads share one
 * writer. A begin checks the size, opens the file under a temporary name, then makes the stream,
 * the compressed stream and its format; only when all of that has worked does m_open turn true,
 * and frames are refused until then. Ending closes the file before renaming it. The free functions
 * at the end take one mutex and forward to the shared instance.
 */
#include "viewer/AviWriter.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/LogFile.h"
#include "platform/avifile/AviFile.h"
#include "platform/file/File.h"

using platform::avifile::AviFile;
using platform::avifile::BitmapInfoHeader;
using platform::avifile::CompressOptions;
using platform::avifile::FourCC;
using platform::avifile::StreamInfo;

namespace {

constexpr size_t kParameterBlockSize = 64;

// Copies the bytes in the machine's own order, at any alignment. The vector does not check the
// range, so offset + 4 must stay within the block.
void PutU32(std::vector<uint8_t> &block, size_t offset, uint32_t value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

// The compression options of a codec type; false for an unknown type. The
// parameter block is the codec's own (colour mode of Cinepak, the Indeo
// settings, the quality byte of Video 1).
bool BuildOptions(int32_t codecType, std::vector<uint8_t> &block, CompressOptions &options) {
    block.assign(kParameterBlockSize, 0);
    uint32_t parameterBytes = 0;
    switch (codecType) {
    case 1:
        options.handler = FourCC("DIB ");
        options.quality = 0;
        break;
    case 2:
        options.handler = FourCC("cvid");
        options.quality = 10000;
        parameterBytes = 4;
        std::memcpy(block.data(), "colr", 4);
        break;
    case 3:
    case 4:
        options.handler = FourCC(codecType == 3 ? "iv50" : "iv41");
        options.quality = 8500;
        parameterBytes = codecType == 3 ? 48 : 56;
        PutU32(block, 0, 0x12345678u);
        block[16] = 1;
        if (codecType == 4)
            block[36] = 2;
        break;
    case 5:
        options.handler = FourCC("msvc");
        options.quality = 7500;
        parameterBytes = 4;
        block[0] = 75;
        break;
    default:
        return false;
    }
    options.flags = CompressOptions::kValid;
    options.interleaveEvery = 1;
    // Just the front part the codec uses is handed on: 4 of the 64 bytes for type 2, none for type
    // 1.
    options.parameters.assign(block.begin(), block.begin() + parameterBytes);
    return true;
}

// Indeo wants whole 4 × 4 blocks: a width that is not a multiple of 4 needs
// a height that is.
bool SizeAccepted(int32_t width, int32_t height, int32_t codecType) {
    // Outside Indeo height4 equals height, so the codec rule accepts each size. For Indeo, 642 by
    // 480 passes because 480 is a multiple of 4, while 482 rounds up to 484 and 642 by 482 is
    // refused.
    const bool indeo = codecType == 3 || codecType == 4;
    const int32_t height4 = indeo ? (height + 3) / 4 * 4 : height;
    return width % 4 == 0 || height == height4;
}

} // namespace

AviWriter::AviWriter() = default;

AviWriter::~AviWriter() {
    if (m_open)
        EndExportingAvi();
}

AviWriter &AviWriter::Instance() {
    static AviWriter writer;
    return writer;
}

bool AviWriter::BeginExportingAvi(const std::wstring &fileName, int32_t framesPerSecond,
                                  int32_t width, int32_t height, int32_t codecType) {
    if (m_open)
        EndExportingAvi();
    // Beyond the codec's rule, a frame must have pixels and its byte count
    // must fit the 32-bit lengths frames are handed over with.
    if (!SizeAccepted(width, height, codecType) || width <= 0 || height <= 0 ||
        int64_t(width) * height * 3 > INT32_MAX) {
        g_reportLog.Error(L"sizeInvalid! width=%d height=%d", width, height);
        return false;
    }
    m_width = width;
    m_height = height;
    m_frameSize = width * height * 3;

    platform::DeleteFileW(fileName);
    m_fileName = fileName + L".avi";
    m_file = AviFile::Open(m_fileName);
    if (!m_file) {
        g_reportLog.Error(L"cannot Open File! fileName:%s", m_fileName.c_str());
        return AbandonFile();
    }
    StreamInfo stream;
    // The frame rate is rate divided by scale, so 25 over 1 plays 25 frames a second.
    stream.scale = 1;
    stream.rate = uint32_t(framesPerSecond);
    stream.suggestedBufferSize = uint32_t(m_frameSize);
    stream.right = width;
    stream.bottom = height;
    stream.name = L"tzo_avi_video_stream";
    // The rate is tested first, so a zero or negative one, already cast to unsigned above, never
    // reaches CreateStream.
    if (framesPerSecond <= 0 || !m_file->CreateStream(stream)) {
        g_reportLog.Error(L"cannot MakeStream! fps:%d", framesPerSecond);
        return AbandonFile();
    }
    CompressOptions options;
    if (!BuildOptions(codecType, m_codecParameters, options)) {
        g_reportLog.Error(L"cannot buildOpt!");
        return AbandonFile();
    }
    BitmapInfoHeader format;
    format.width = width;
    format.height = height;
    format.imageSize = uint32_t(m_frameSize);
    if (!m_file->MakeCompressedStream(options) || !m_file->SetFormat(format)) {
        g_reportLog.Error(L"cannot makeCompressedStream!");
        return AbandonFile();
    }
    m_open = true;
    m_nextFrame = 0;
    g_reportLog.Info(L"BeginExportingAvi Success!");
    return true;
}

bool AviWriter::AddAviFrame(const uint8_t *pixels, int32_t length) {
    // A longer buffer is accepted, but just the first m_frameSize bytes are written.
    if (!m_open || !pixels || length < m_frameSize)
        return false;
    if (!m_file->Write(m_nextFrame, pixels, size_t(m_frameSize)))
        return false;
    // Advancing only after a successful write keeps the frame numbers free of gaps: the next frame
    // reuses a refused index.
    ++m_nextFrame;
    return true;
}

bool AviWriter::EndExportingAvi() {
    // Read before ReleaseFile clears the flag; without an open export nothing may be renamed.
    const bool wasOpen = m_open;
    ReleaseFile();
    // The file written under the name with ".avi" takes the caller's name.
    if (wasOpen && m_fileName.size() >= 4)
        platform::MoveFileReplacing(m_fileName, m_fileName.substr(0, m_fileName.size() - 4));
    return true;
}

// m_fileName still carries the added ".avi" here, so the delete hits the half-made file.
bool AviWriter::AbandonFile() {
    ReleaseFile();
    platform::DeleteFileW(m_fileName);
    return false;
}

// Works without a file too. m_fileName is kept, since both callers need it after the file is
// closed.
void AviWriter::ReleaseFile() {
    if (m_file)
        m_file->Close();
    m_file.reset();
    m_codecParameters.clear();
    m_open = false;
}

namespace {

std::mutex &WriterLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

bool BeginExportingAvi(const std::wstring &fileName, int32_t framesPerSecond, int32_t width,
                       int32_t height, int32_t codecType) {
    // The mutex is not recursive. The member called here ends an open export through the member
    // EndExportingAvi, which takes no lock; the free function of that name would lock a second
    // time.
    std::lock_guard<std::mutex> lock(WriterLock());
    return AviWriter::Instance().BeginExportingAvi(fileName, framesPerSecond, width, height,
                                                   codecType);
}

bool AddAviFrame(const uint8_t *pixels, int32_t length) {
    std::lock_guard<std::mutex> lock(WriterLock());
    return AviWriter::Instance().AddAviFrame(pixels, length);
}

bool EndExportingAvi() {
    std::lock_guard<std::mutex> lock(WriterLock());
    return AviWriter::Instance().EndExportingAvi();
}

bool IsExportingAvi() {
    std::lock_guard<std::mutex> lock(WriterLock());
    return AviWriter::Instance().IsOpen();
}
