#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/file/File.h"
#include "platform/sync/CriticalSection.h"

// Levels of log records; a record is written when the log's configured level
// is at least the record's level.
enum LogLevel : int32_t {
    LogLevelError = 0,
    LogLevelWarn = 1,
    LogLevelInfo = 2,
    LogLevelDebug = 3,
};

// Bits of a log's format flags: which prefix fields a record carries.
enum LogFormatFlags : int32_t {
    LogFormatPlain = 0x01, // no prefix; any value without the bits below
    LogFormatTime = 0x02,
    LogFormatLevel = 0x04,
    LogFormatThreadId = 0x40,
    LogFormatQuoted = 0x80,
};

// The module word every log of the engine is filed under, in file names and
// as the section of "log.ini".
inline constexpr const wchar_t *kLogModuleWord = L"Pellucor";

// A UTF-16LE text log in the "logs" folder beside the host module, appended to
// across runs of the same day. Its level comes from "log.ini". Any thread may
// write; records of one object never interleave.
class LogFile {
public:
    static constexpr size_t kFormatBufferSize = 4096; // characters, terminator included
    static constexpr int32_t kDefaultLevel = LogLevelInfo;
    // A log that reaches this size is moved aside to its backup name (".1"
    // before the extension, replacing an older backup) and started afresh
    // under its own name, so one log never holds more than twice this.
    static constexpr uint64_t kDefaultSizeCap = 16u << 20;

    // Built closed: no file, level 2; OpenLogFile opens it later.
    LogFile() = default;
    // Opens at once (OpenLogFile); a null module word or log name leaves it closed.
    LogFile(const wchar_t *moduleWord, const wchar_t *logName, int32_t deleteFirst,
            int32_t formatFlags, int32_t timeInName);
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // True when the file is open afterwards. A log already open keeps its file.
    bool OpenLogFile(const wchar_t *moduleWord, const wchar_t *logName, int32_t deleteFirst,
                     int32_t formatFlags, int32_t timeInName);
    // A log under a fixed file name (a third-party library's log in the
    // engine's folder): owner-only, capped and rotated like the others, at
    // the given level. A log already open keeps its file.
    bool OpenAt(const std::wstring &fileName, int32_t formatFlags, int32_t level);
    void Close();
    bool IsOpen() const;

    // The log folder (created one level deep when missing), or with the flag
    // the host module's folder itself (nothing created).
    static std::wstring GetLogDirectory(bool moduleFolderOnly = false);
    // Reads the level of `logName` from "log.ini" (default 2) and writes it back.
    int32_t ReadLevel(const wchar_t *moduleWord, const wchar_t *logName);

    // One record; nothing when the log is closed or the message is null.
    void WriteLine(const wchar_t *message, int32_t level, bool prefix);
    // The message is 8-bit text in the ANSI code page.
    void WriteLineA(const char *message, int32_t level, bool prefix);

    // Current local time as records print it: "2011-07-22 09:05:03,7".
    std::wstring FormatTimestamp() const;

    // printf-style front ends (wide formats read %s as a wide string).
    LogFile &Info(const wchar_t *format, ...);
    LogFile &InfoA(const char *format, ...);
    LogFile &Error(const wchar_t *format, ...);
    LogFile &ErrorA(const char *format, ...);
    LogFile &WarnA(const char *format, ...);
    // Per-record detail (each object read or written): off at the default level.
    LogFile &Debug(const char *format, ...);
    LogFile &Debug(const wchar_t *format, ...);

    std::wstring GetFileName() const;
    // The file a full log is moved to.
    std::wstring GetBackupFileName() const;
    void SetSizeCap(uint64_t bytes) { m_sizeCap = bytes; }
    int32_t GetLevel() const { return m_level.load(); }
    int32_t GetFormatFlags() const { return m_formatFlags.load(); }
    // No part of the engine switches echo on; it is there for developers.
    void SetConsoleEcho(bool on) { m_consoleEcho = on; }

private:
    bool Admits(int32_t recordLevel) const {
        return m_consoleEcho.load() || m_level.load() >= recordLevel;
    }
    std::wstring BuildPrefix(int32_t level) const;
    // Opens (or creates, owner-only, with its BOM) the file under m_fileName.
    void OpenCurrentFileLocked();
    // Moves a full file aside before a record of `incoming` bytes is written.
    void RotateIfFullLocked(size_t incoming);

    platform::File m_file;
    std::wstring m_fileName;
    std::atomic<int32_t> m_level{kDefaultLevel};
    std::atomic<int32_t> m_formatFlags{0};
    std::atomic<bool> m_consoleEcho{false};
    std::atomic<uint64_t> m_sizeCap{kDefaultSizeCap};
    mutable platform::CriticalSection m_lock;
};

// Process-wide logs, built closed when the library loads. "Report" is the
// main log (opened by the viewer with flags LogFormatTime); "ERROR" and
// "CRASH.DMP" are the crash report's.
extern LogFile g_reportLog;
extern LogFile g_errorLog;
extern LogFile g_crashDumpLog;

inline constexpr const wchar_t *kReportLogName = L"Report";
inline constexpr const wchar_t *kErrorLogName = L"ERROR";
inline constexpr const wchar_t *kCrashDumpLogName = L"CRASH.DMP";
