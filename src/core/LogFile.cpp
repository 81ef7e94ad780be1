/*
 * Writes levelled text records to capped UTF-16LE files. Opening a log settles its level and
 * flags, then its file name, and opens the file under the lock. Each printf-style front end checks
 * the level, formats its text and passes it to WriteLine, directly or through WriteLineA, which
 * widens it first. WriteLine holds the lock while it builds the prefix, encodes the record,
 * rotates a full file and appends. A log has to be opened before it is written to, since records
 * sent to a closed one are dropped.
 */
#include "core/LogFile.h"

#include <cstdarg>
#include <cstdio>

#include "core/CLockable.h"
#include "platform/module/HostModule.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/text/CodePage.h"
#include "platform/text/Utf16.h"
#include "platform/text/WideFormat.h"
#include "platform/thread/ThreadId.h"
#include "platform/time/Clock.h"

LogFile g_reportLog;
LogFile g_errorLog;
LogFile g_crashDumpLog;

namespace {

constexpr const wchar_t *kConfigFileName = L"log.ini";
constexpr const wchar_t *kLogFolderName = L"logs";
constexpr wchar_t kSeparator = L'/';

// Tags are all five characters wide, blanks for an unknown level included, so that messages line
// up in a column.
const wchar_t *LevelTag(int32_t level) {
    switch (level) {
    case LogLevelError:
        return L"ERROR";
    case LogLevelWarn:
        return L"WARN ";
    case LogLevelInfo:
        return L"INFO ";
    case LogLevelDebug:
        return L"DEBUG";
    default:
        return L"     ";
    }
}

// Milliseconds are not padded: 7 ms prints as ",7" and 70 ms as ",70", so the last field is a
// whole number and not a decimal fraction.
std::wstring Timestamp(const platform::SystemTime &t) {
    return platform::FormatWide(L"%d-%02d-%02d %02d:%02d:%02d,%d", t.wYear, t.wMonth, t.wDay,
                                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

// Log file name: the name is split at its first dot into a base and an
// extension that replaces ".log".
std::wstring ComposeFileName(const std::wstring &folder, const wchar_t *moduleWord,
                             const wchar_t *logName, const platform::SystemTime &t,
                             bool timeInName) {
    std::wstring base = logName;
    std::wstring extension = L"log";
    // "CRASH.DMP" splits into "CRASH" and "DMP", which for the module word "Pellucor" ends in a
    // name like "Pellucor-CRASH.2011-07-22.DMP".
    if (const size_t dot = base.find(L'.'); dot != std::wstring::npos) {
        extension = base.substr(dot + 1);
        base.resize(dot);
    }
    std::wstring name = platform::FormatWide(L"%s%c%s-%s.%d-%02d-%02d", folder.c_str(), kSeparator,
                                             moduleWord, base.c_str(), t.wYear, t.wMonth, t.wDay);
    // Without the time, runs on the same day share one file and append to it; with it, a start at
    // 09:05:03 adds "-090503".
    if (timeInName)
        name += platform::FormatWide(L"-%02d%02d%02d", t.wHour, t.wMinute, t.wSecond);
    return name + L"." + extension;
}

std::wstring FormatVariadic(const wchar_t *format, va_list args) {
    std::wstring text = platform::FormatWideV(format, args);
    // The record is cut at the fixed formatting buffer, terminator included.
    if (text.size() > LogFile::kFormatBufferSize - 1)
        text.resize(LogFile::kFormatBufferSize - 1);
    return text;
}

std::string FormatVariadicA(const char *format, va_list args) {
    char buffer[LogFile::kFormatBufferSize];
    // A negative result discards the text only if the buffer is empty; otherwise whatever was
    // formatted is still logged.
    if (platform::FormatNarrowToBuffer(buffer, sizeof buffer, format, args) < 0 && !buffer[0])
        return std::string();
    return buffer;
}

} // namespace

// The result of opening is not reported here, so callers that care must ask IsOpen.
LogFile::LogFile(const wchar_t *moduleWord, const wchar_t *logName, int32_t deleteFirst,
                 int32_t formatFlags, int32_t timeInName) {
    OpenLogFile(moduleWord, logName, deleteFirst, formatFlags, timeInName);
}

LogFile::~LogFile() {
    Close();
}

std::wstring LogFile::GetLogDirectory(bool moduleFolderOnly) {
    const std::wstring moduleFolder = platform::GetHostModuleDirectory();
    if (moduleFolderOnly)
        return moduleFolder;
    std::wstring folder = moduleFolder + kSeparator + kLogFolderName;
    // The result is ignored: if the folder cannot be made, the failure shows when the log file
    // does not open.
    platform::CreateDirectoryOneLevel(folder);
    return folder;
}

int32_t LogFile::ReadLevel(const wchar_t *moduleWord, const wchar_t *logName) {
    // Set first so that a null name still leaves the log at the default level and not at an
    // earlier one.
    m_level = kDefaultLevel;
    if (!moduleWord || !logName)
        return kDefaultLevel;
    // The flag puts the configuration beside the host module, outside the log folder, and avoids
    // creating that folder just to read a level.
    const std::wstring config = GetLogDirectory(true) + kSeparator + kConfigFileName;
    const int32_t level =
        platform::GetPrivateProfileInt(moduleWord, logName, kDefaultLevel, config);
    m_level = level;
    // Writing the value back leaves every log name used in the file, so that a
    // user finds the keys to edit after the first run.
    platform::WritePrivateProfileString(moduleWord, logName,
                                        platform::FormatWide(L"%d", level).c_str(), config);
    return level;
}

bool LogFile::OpenLogFile(const wchar_t *moduleWord, const wchar_t *logName, int32_t deleteFirst,
                          int32_t formatFlags, int32_t timeInName) {
    if (!moduleWord || !logName)
        return false;
    // Flags and level take effect even if the log turns out to be open already.
    m_formatFlags = formatFlags;
    ReadLevel(moduleWord, logName);
    const platform::SystemTime now = platform::GetLocalTime();
    const std::wstring fileName =
        ComposeFileName(GetLogDirectory(), moduleWord, logName, now, timeInName != 0);

    // The configuration is read and the name composed before locking, so threads writing records
    // wait only while the file itself is switched.
    ScopedLock guard(&m_lock);
    m_fileName = fileName;
    if (deleteFirst) {
        // A fresh file was asked for: do not keep writing into an unlinked one.
        m_file.Close();
        platform::DeleteFileW(m_fileName);
    }
    if (!m_file.IsOpen())
        OpenCurrentFileLocked();
    return m_file.IsOpen();
}

bool LogFile::OpenAt(const std::wstring &fileName, int32_t formatFlags, int32_t level) {
    m_formatFlags = formatFlags;
    m_level = level;
    ScopedLock guard(&m_lock);
    // The name is replaced only while the file is closed, because RotateIfFullLocked compares the
    // open file with m_fileName and would otherwise move to the new one.
    if (!m_file.IsOpen()) {
        m_fileName = fileName;
        OpenCurrentFileLocked();
    }
    return m_file.IsOpen();
}

// The caller must hold m_lock. The byte order mark is written only to a file just created; in an
// existing one it would land in the middle of the text. On failure the log stays closed.
void LogFile::OpenCurrentFileLocked() {
    bool created = false;
    // Logs name the projects and data a user opened: readable by the owner
    // only, like the crash report's files.
    if (m_file.Open(m_fileName, platform::File::Mode::OpenOrCreate, true, true, &created, 0600) &&
        created)
        m_file.Write(platform::kUtf16LeBom, sizeof platform::kUtf16LeBom);
}

std::wstring LogFile::GetBackupFileName() const {
    // RotateIfFullLocked calls this with m_lock already held, so the lock must allow the same
    // thread to enter again.
    ScopedLock guard(&m_lock);
    const size_t dot = m_fileName.rfind(L'.');
    const size_t separator = m_fileName.rfind(kSeparator);
    // A dot before the last separator belongs to a folder: "v1.2/log" becomes "v1.2/log.1",
    // whereas "logs/a.log" becomes "logs/a.1.log".
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return m_fileName + L".1";
    return m_fileName.substr(0, dot) + L".1" + m_fileName.substr(dot);
}

// The caller must hold m_lock, and incoming is counted in encoded bytes.
void LogFile::RotateIfFullLocked(size_t incoming) {
    // Another log object on the same file may have moved it aside: records
    // continue in the file under the name, never in the backup.
    if (!m_file.IsSameFileAs(m_fileName)) {
        m_file.Close();
        OpenCurrentFileLocked();
    }
    // With a cap of 100 and 90 bytes present, a record of 10 still fits and one of 11 rotates. An
    // unknown size skips rotation, and a record larger than the cap is still written whole.
    const int64_t size = m_file.Size();
    if (size < 0 || static_cast<uint64_t>(size) + incoming <= m_sizeCap.load())
        return;
    // After the move the open handle still refers to the backup, so it must be closed and reopened
    // by name. If the move fails, the reopened file is the old one and simply grows past the cap.
    platform::MoveFileReplacing(m_fileName, GetBackupFileName());
    m_file.Close();
    OpenCurrentFileLocked();
}

void LogFile::Close() {
    ScopedLock guard(&m_lock);
    m_file.Close();
}

bool LogFile::IsOpen() const {
    ScopedLock guard(&m_lock);
    return m_file.IsOpen();
}

std::wstring LogFile::GetFileName() const {
    // The name is copied under the lock because another thread may be assigning it in an open
    // call.
    ScopedLock guard(&m_lock);
    return m_fileName;
}

std::wstring LogFile::FormatTimestamp() const {
    return Timestamp(platform::GetLocalTime());
}

std::wstring LogFile::BuildPrefix(int32_t level) const {
    // Read once, so that a change of flags on another thread cannot mix two layouts in one prefix.
    // Time and level unquoted give "2011-07-22 09:05:03,7 [ERROR] ".
    const int32_t flags = m_formatFlags.load();
    const bool quoted = (flags & LogFormatQuoted) != 0;
    std::wstring prefix;
    if (flags & LogFormatTime) {
        const std::wstring time = FormatTimestamp();
        prefix += platform::FormatWide(quoted ? L"\"%s\"," : L"%s ", time.c_str());
    }
    if (flags & LogFormatLevel)
        prefix += platform::FormatWide(quoted ? L"\"%-5s\"" : L"[%-5s] ", LevelTag(level));
    if (flags & LogFormatThreadId)
        prefix += platform::FormatWide(quoted ? L"\"%d\"" : L"[%d] ",
                                       static_cast<int>(platform::GetCurrentThreadId()));
    return prefix;
}

// No level check happens here: direct callers get their record written whatever its level. The
// timestamp is taken under the lock, so it is read in the order in which records are written.
void LogFile::WriteLine(const wchar_t *message, int32_t level, bool prefix) {
    if (!message)
        return;
    ScopedLock guard(&m_lock);
    if (!m_file.IsOpen())
        return;
    const bool quoted = prefix && (m_formatFlags.load() & LogFormatQuoted) != 0;
    std::wstring record = prefix ? BuildPrefix(level) : std::wstring();
    const std::wstring body =
        quoted ? L"\"" + std::wstring(message) + L"\"\r\n" : std::wstring(message) + L"\r\n";
    record += body;
    // One write per record: the file is opened for appending, so records of
    // other handles on the same file land after it rather than over it.
    const std::string bytes = platform::EncodeUtf16Le(record);
    // Must come before the write, and needs the encoded size: "ab" with its line end is four
    // characters but eight bytes.
    RotateIfFullLocked(bytes.size());
    m_file.Write(bytes.data(), bytes.size());
    // The echo carries the message without its prefix, and quoted records are not echoed.
    if (m_consoleEcho.load() && !quoted) {
        const std::string text = platform::WideToUtf8(body);
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

void LogFile::WriteLineA(const char *message, int32_t level, bool prefix) {
    if (!message)
        return;
    std::wstring wide;
    // Text that cannot be converted is dropped without a record or an error.
    if (!platform::MultiByteToWide(platform::CP_ACP, message, wide))
        return;
    WriteLine(wide.c_str(), level, prefix);
}

LogFile &LogFile::Info(const wchar_t *format, ...) {
    // The level is checked before formatting, so a suppressed record costs almost nothing. At
    // level 1 an Info record (2) is refused unless console echo is on, which admits every level to
    // the file as well.
    if (!format || !Admits(LogLevelInfo))
        return *this;
    va_list args;
    va_start(args, format);
    const std::wstring text = FormatVariadic(format, args);
    va_end(args);
    WriteLine(text.c_str(), LogLevelInfo, true);
    return *this;
}

LogFile &LogFile::Error(const wchar_t *format, ...) {
    // Error is level 0, so only a negative configured level suppresses it.
    if (!format || !Admits(LogLevelError))
        return *this;
    va_list args;
    va_start(args, format);
    const std::wstring text = FormatVariadic(format, args);
    va_end(args);
    WriteLine(text.c_str(), LogLevelError, true);
    return *this;
}

LogFile &LogFile::InfoA(const char *format, ...) {
    if (!format || !Admits(LogLevelInfo))
        return *this;
    va_list args;
    va_start(args, format);
    // The narrow text is cut to the fixed buffer in bytes, before it is widened, so multi-byte
    // characters leave room for fewer of them.
    const std::string text = FormatVariadicA(format, args);
    va_end(args);
    WriteLineA(text.c_str(), LogLevelInfo, true);
    return *this;
}

LogFile &LogFile::ErrorA(const char *format, ...) {
    if (!format || !Admits(LogLevelError))
        return *this;
    va_list args;
    va_start(args, format);
    const std::string text = FormatVariadicA(format, args);
    va_end(args);
    // The finished text is passed on as a message and not as a format, so a percent sign in an
    // argument is printed as it is.
    WriteLineA(text.c_str(), LogLevelError, true);
    return *this;
}

LogFile &LogFile::WarnA(const char *format, ...) {
    // Written at configured levels 1 and above; a log set to 0 keeps errors only.
    if (!format || !Admits(LogLevelWarn))
        return *this;
    va_list args;
    va_start(args, format);
    const std::string text = FormatVariadicA(format, args);
    va_end(args);
    WriteLineA(text.c_str(), LogLevelWarn, true);
    return *this;
}

LogFile &LogFile::Debug(const char *format, ...) {
    // The default level 2 is below 3, so these records need the level raised in the configuration,
    // or console echo.
    if (!format || !Admits(LogLevelDebug))
        return *this;
    va_list args;
    va_start(args, format);
    const std::string text = FormatVariadicA(format, args);
    va_end(args);
    WriteLineA(text.c_str(), LogLevelDebug, true);
    return *this;
}

LogFile &LogFile::Debug(const wchar_t *format, ...) {
    if (!format || !Admits(LogLevelDebug))
        return *this;
    va_list args;
    va_start(args, format);
    const std::wstring text = FormatVariadic(format, args);
    va_end(args);
    WriteLine(text.c_str(), LogLevelDebug, true);
    return *this;
}
