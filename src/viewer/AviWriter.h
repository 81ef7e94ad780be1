#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::avifile {
class AviFile;
}

// Writes a recorded camera flight into an AVI file, one 24-bit frame (rows
// bottom-up, blue-green-red) at a time, every frame a key frame. While the
// export runs the file carries an extra ".avi" on its name; ending the export
// gives it the name the caller chose.
//
// Codec types: 1 uncompressed ("DIB "), 2 Cinepak ("cvid"), 3 Indeo 5
// ("iv50"), 4 Indeo 4 ("iv41"), 5 Microsoft Video 1 ("msvc"). No Indeo
// encoder exists here, so types 3 and 4 fail when the compressed stream is
// made, and the route recorder falls back to type 5.
class AviWriter {
public:
    AviWriter();
    // Ends an export still open.
    ~AviWriter();
    AviWriter(const AviWriter &) = delete;
    AviWriter &operator=(const AviWriter &) = delete;

    // The writer behind the free functions below.
    static AviWriter &Instance();

    // Ends an open export first. False (logged) for a size the codec cannot
    // take, a file that cannot be made, or an unknown or unavailable codec;
    // the writer is then closed.
    bool BeginExportingAvi(const std::wstring &fileName, int32_t framesPerSecond, int32_t width,
                           int32_t height, int32_t codecType);
    // False without an open export, for a buffer shorter than one frame or
    // when the file refuses the frame; the frame index then stays.
    bool AddAviFrame(const uint8_t *pixels, int32_t length);
    // Closes the file and renames it to the caller's name. Always true.
    bool EndExportingAvi();
// Whether an export is open.
bool IsExportingAvi();

    bool IsOpen() const { return m_open; }
    int32_t GetFrameIndex() const { return m_nextFrame; }

private:
    void ReleaseFile();
    // A failed start: the half-made file goes too. Returns false.
    bool AbandonFile();

    bool m_open = false;
    std::wstring m_fileName; // with ".avi" while open
    std::unique_ptr<platform::avifile::AviFile> m_file;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_frameSize = 0;
    std::vector<uint8_t> m_codecParameters; // the codec's 64-byte block
    int32_t m_nextFrame = 0;
};

// The process's writer. Calls are serialised, so the render threads of
// several windows never touch its state at once; it holds one export at a
// time (a new begin ends the one open).
bool BeginExportingAvi(const std::wstring &fileName, int32_t framesPerSecond, int32_t width,
                       int32_t height, int32_t codecType);
bool AddAviFrame(const uint8_t *pixels, int32_t length);
bool EndExportingAvi();
// Whether an export is open.
bool IsExportingAvi();
